// The heap family over the runtime's allocator, the last error and its texts.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "os_test_support.h"
#include "platform/os/file_handles.h"
#include "platform/os/heap.h"
#include "platform/os/last_error.h"

using namespace os;

namespace {

// Tests that n bytes from p are all zero. The HEAP_ZERO_MEMORY checks below use it.
bool allZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

// With HEAP_ZERO_MEMORY, the block shrinks from 100 to 10 bytes and grows to 5000. The first 10
// 'x' bytes stay, and the other 4990 are zero, even where 'x' was once written past byte 10.
TEST(Heap, BlocksAreZeroFilledResizedAndFreedOnce) {
    HANDLE heap = GetProcessHeap();
    auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 100));
    EXPECT_EQ(HeapSize(heap, 0, p), 100u);
    EXPECT_TRUE(HeapValidate(heap, 0, p));
    std::memset(p, 'x', 100);

    // Shrinking then growing again never shows the old bytes.
    p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 10));
    ASSERT_NE(p, nullptr);
    p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 10), std::string(10, 'x'));
    EXPECT_TRUE(allZero(p + 10, 4990));
    EXPECT_EQ(HeapSize(heap, 0, p), 5000u);

    HeapCompact(heap, 0);  // gives free memory back; live blocks keep their bytes
    EXPECT_EQ(std::string(p, 10), std::string(10, 'x'));
    EXPECT_TRUE(HeapFree(heap, 0, p));
    // A block freed already, or never handed out, fails without harm.
    SetLastError(0);
    EXPECT_FALSE(HeapFree(heap, 0, p));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int local = 0;
    EXPECT_FALSE(HeapFree(heap, 0, &local));
    EXPECT_FALSE(HeapValidate(heap, 0, &local));
    EXPECT_EQ(HeapReAlloc(heap, 0, &local, 10), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 10), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, &local), size_t(-1));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
    EXPECT_FALSE(HeapDestroy(heap));  // the process heap stays
}

TEST(Heap, PrivateHeapsKeepTheirBlocksAndTheirLimit) {
    // Heap a has a limit of 1000 bytes. After a 600-byte block, HeapCompact returns 400, so a
    // 401-byte block fails with ERROR_NOT_ENOUGH_MEMORY, while exactly 400 bytes then fit. A zero
    // limit, as for b, lets b take a 1 MiB block.
    HANDLE a = HeapCreate(0, 0, 1000);
    HANDLE b = HeapCreate(0, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    void* p = HeapAlloc(a, 0, 600);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapCompact(a, 0), 400u);
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(a, 0, 401), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HeapReAlloc(a, 0, p, 1001), nullptr);
    EXPECT_TRUE(HeapValidate(a, 0, p));  // the failed resize left it as it was
    void* q = HeapAlloc(a, 0, 400);
    ASSERT_NE(q, nullptr);
    // HeapCompact returns 0 for a full heap yet still sets the last error to ERROR_SUCCESS.
    SetLastError(7);
    EXPECT_EQ(HeapCompact(a, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // A block belongs to its own heap only.
    EXPECT_FALSE(HeapFree(b, 0, p));
    EXPECT_FALSE(HeapValidate(b, 0, p));
    // HEAP_REALLOC_IN_PLACE_ONLY fails here, since 1 MiB lies past a's limit.
    EXPECT_EQ(HeapReAlloc(a, HEAP_REALLOC_IN_PLACE_ONLY, q, 1 << 20), nullptr);

    void* r = HeapAlloc(b, 0, 1 << 20);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(HeapDestroy(a));  // frees p and q
    EXPECT_TRUE(HeapDestroy(b));
    // A destroyed or foreign handle is invalid.
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(a, 0, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(HeapDestroy(a));
    EXPECT_FALSE(HeapValidate(reinterpret_cast<HANDLE>(uintptr_t(12345)), 0, nullptr));
    // A limit of 5, below the initial size of 10, is refused.
    EXPECT_EQ(HeapCreate(0, 10, 5), nullptr);
}

// Four threads at once each allocate 200 blocks of 16 to 215 bytes on the process heap, and every
// free must succeed.
TEST(Heap, ThreadsShareTheProcessHeap) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            std::vector<void*> blocks;
            for (int i = 0; i < 200; ++i) blocks.push_back(HeapAlloc(GetProcessHeap(), 0, size_t(16 + i)));
            for (void* p : blocks) EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
        });
    for (auto& t : threads) t.join();
}

// A failed FOpen also sets the Windows-style last error, 2 for a missing file. A new thread starts
// with 0, since the last error is per thread. A code without a text comes out as "Unknown error"
// followed by the number.
TEST(LastError, IsPerThreadFollowsFileFailuresAndHasTexts) {
    SetLastError(0);
    ostest::TempFolder t;
    EXPECT_EQ(FOpen(t / "missing.txt"), F_ERROR);
    EXPECT_EQ(GetLastError(), 2u);
    std::thread([] { EXPECT_EQ(GetLastError(), 0u); }).join();

    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        {0, "No error"},         {2, "File not found"},        {3, "Path not found"},
        {5, "Access denied"},    {32, "Sharing violation"},    {33, "Lock violation"},
        {80, "File already exists"}, {112, "Disk full"},       {99999, "Unknown error 99999"},
    };
    for (const Case& c : cases) EXPECT_EQ(DosErrString(c.code), c.text);
}
