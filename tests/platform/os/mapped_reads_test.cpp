// Positional reads of a handle served from a mapping of its file: whatever
// else writes, grows or cuts the file (another descriptor, another process),
// a read answers what a pread answers, and a copy that meets a cut-off end
// fails instead of bringing the process down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "os_test_support.h"
#include "platform/os/file_handles.h"
#include "platform/os/mapped_reads.h"
#include "platform/os/region_lock.h"

using namespace os;
using ostest::TempFolder;

namespace {

constexpr size_t kPage = 4096;

// Reads enough through the handle for it to map its file.
void makeHot(int h) {
    char b[8];
    for (int i = 0; i < 100; ++i) FReadAt(h, 0, b, 1);
}

// Whether the process has the file mapped, as /proc tells.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    return false;
}

std::string patterned(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + size_t(seed)) % 26);
    return s;
}

// What a pread of the file answers.
std::string oracle(int fd, int64_t offset, size_t n) {
    std::string s(n, '\0');
    ssize_t got = ::pread(fd, s.data(), n, offset);
    s.resize(got < 0 ? 0 : size_t(got));
    return s;
}

std::string readAt(int h, int64_t offset, size_t n) {
    std::string s(n, '\0');
    s.resize(FReadAt(h, offset, s.data(), n));
    return s;
}

}  // namespace

TEST(MappedReads, CopyThatMeetsACutOffEndFailsAndTheProcessGoesOn) {
    TempFolder t;
    std::string p = t / "cut.bin";
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string data = patterned(4 * kPage, 1);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), ssize_t(data.size()));
    void* m = ::mmap(nullptr, 8 * kPage, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(m, MAP_FAILED);
    const char* base = static_cast<const char*>(m);
    char buf[64];
    EXPECT_TRUE(copyFromMapping(buf, base + 2 * kPage, sizeof buf));
    EXPECT_EQ(std::string(buf, sizeof buf), data.substr(2 * kPage, sizeof buf));
    ASSERT_EQ(::ftruncate(fd, kPage), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(copyFromMapping(buf, base + 2 * kPage, sizeof buf));
    EXPECT_FALSE(copyFromMapping(buf, base + kPage - 8, 16));  // across the end
    EXPECT_TRUE(copyFromMapping(buf, base + 16, 32));
    EXPECT_EQ(std::string(buf, 32), data.substr(16, 32));
    ::munmap(m, 8 * kPage);
    ::close(fd);
}

namespace {

void runAgainstPread(uint32_t seed) {
    TempFolder t;
    std::string p = t / "table.bin";
    ASSERT_EQ(FClose(FCreate(p)), true);
    int h = FOpen(p, FO_READWRITE | FO_SHARED);
    ASSERT_GT(h, 0);
    std::string first = patterned(3 * kPage + 100, 0);
    ASSERT_EQ(FWriteAt(h, 0, first.data(), first.size()), first.size());
    FMapReads(h);
    EXPECT_FALSE(mapped(p));  // not for a handle that reads a header and goes
    makeHot(h);
    // Test folders are on the machine's own disk.
    ASSERT_TRUE(mapped(p));
    int other = ::open(p.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    int second = 0;
    std::mt19937 rng(seed);
    // Another writer cut the file since the handle last set its size: only
    // then may a read past the end find zeros.
    bool cutByOther = false;
    auto size = [&] { return int64_t(::lseek(other, 0, SEEK_END)); };
    for (int step = 0; step < 4000; ++step) {
        const int op = int(rng() % 100);
        const int64_t sz = size();
        if (op < 15) {
            // Another writer changes or appends bytes.
            std::string bytes = patterned(1 + rng() % 300, step);
            int64_t at = int64_t(rng() % uint64_t(sz + 200));
            ASSERT_EQ(::pwrite(other, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
        } else if (op < 20) {
            std::string bytes = patterned(1 + rng() % 300, step + 1);
            int64_t at = int64_t(rng() % uint64_t(sz + 200));
            ASSERT_EQ(FWriteAt(h, at, bytes.data(), bytes.size()), bytes.size());
        } else if (op < 23) {
            // Another writer cuts the file; sometimes to nothing.
            const off_t to = rng() % 4 == 0 ? 0 : off_t(rng() % uint64_t(sz + 1));
            ASSERT_EQ(::ftruncate(other, to), 0);
            cutByOther = cutByOther || to < sz;
        } else if (op < 25) {
            const int64_t to = int64_t(rng() % uint64_t(sz + 5000));
            ASSERT_EQ(FChSize(h, to), to);
            cutByOther = false;
        } else if (op < 27) {
            if (second) {
                FClose(second);
                second = 0;
            } else {
                second = FOpen(p, FO_READWRITE | FO_SHARED);
                ASSERT_GT(second, 0);
                FMapReads(second);
            }
        } else {
            const int reader = second && rng() % 2 ? second : h;
            const int64_t at = int64_t(rng() % uint64_t(sz + 300));
            const size_t n = 1 + rng() % 600;
            const std::string want = oracle(other, at, n);
            const std::string got = readAt(reader, at, n);
            if (got != want) {
                // Only a read past the end, inside the file's last page, may differ: by zeros.
                ASSERT_TRUE(cutByOther) << "seed " << seed << " step " << step << " at " << at << " n " << n << " want " << want.size() << " got " << got.size() << " size " << size() << " same prefix " << (got.substr(0, want.size()) == want);
                const int64_t lastPageEnd = (size() + int64_t(kPage) - 1) / int64_t(kPage) * int64_t(kPage);
                ASSERT_EQ(got.substr(0, want.size()), want) << "seed " << seed << " step " << step << " at " << at << " n " << n;
                ASSERT_LE(at + int64_t(got.size()), lastPageEnd) << "seed " << seed << " step " << step << " at " << at << " n " << n;
                ASSERT_EQ(got.find_first_not_of('\0', want.size()), std::string::npos) << "seed " << seed << " step " << step;
            }
        }
    }
    if (second) FClose(second);
    FClose(h);
    EXPECT_FALSE(mapped(p));  // gone with the last handle
    ::close(other);
}

}  // namespace

TEST(MappedReads, AHotHandleReadsWhatOtherWritersLeaveAsAPreadWould) {

    // One random run against the file itself: another descriptor writes, grows
    // and cuts the file, the handle writes and cuts it, a second handle of the
    // process opens and closes; every read of the hot handles must be the
    // pread's answer (inside the last page of a file cut by another, zeros
    // where the pread stops short: the mapping cannot tell that end).
    // ZORMAP_SEEDS=A-B runs other seeds.
    uint32_t first = 1, last = 20;
    if (const char* v = std::getenv("ZORMAP_SEEDS")) std::sscanf(v, "%u-%u", &first, &last);
    for (uint32_t seed = first; seed <= last && !HasFatalFailure(); ++seed) runAgainstPread(seed);
}

TEST(MappedReads, AnotherProcessWritesAndAppendsAreReadAtOnce) {
    TempFolder t;
    std::string p = t / "shared.bin";
    int h = FCreate(p);
    ASSERT_GT(h, 0);
    std::string data = patterned(2 * kPage, 3);
    ASSERT_EQ(FWriteAt(h, 0, data.data(), data.size()), data.size());
    FMapReads(h);
    makeHot(h);
    EXPECT_EQ(readAt(h, 100, 50), data.substr(100, 50));
    for (int round = 0; round < 20; ++round) {
        const std::string change = "round " + std::to_string(round) + " of the child";
        const int64_t at = round % 2 ? 100 : int64_t(2 * kPage + size_t(round) * 64);  // in place, then appended
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int fd = ::open(p.c_str(), O_RDWR);
            _exit(fd >= 0 && ::pwrite(fd, change.data(), change.size(), at) == ssize_t(change.size()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(readAt(h, at, change.size()), change) << "round " << round;
    }
    FClose(h);
}

TEST(MappedReads, ReadersOnSeveralHandlesFollowAFileThatGrowsPastItsMapping) {
    // Records of 64 bytes, each written once: readers on handles of their own
    // (one mapping between them) read records as soon as they are written,
    // also one written past the first mapping's reach (a sparse jump).
    TempFolder t;
    std::string p = t / "growing.bin";
    constexpr size_t kRecord = 64;
    constexpr uint32_t kFar = 1'200'000;  // 76.8 MB in: past the first mapping
    auto record = [](uint32_t i) {
        char number[16];
        std::snprintf(number, sizeof number, "%08u", i);
        return patterned(kRecord - 8, int(i % 1000)) + number;
    };
    int writer = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(writer, 0);
    auto put = [&](uint32_t i) {
        std::string r = record(i);
        return ::pwrite(writer, r.data(), r.size(), off_t(i) * off_t(kRecord)) == ssize_t(r.size());
    };
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(put(i));
    std::atomic<uint32_t> written{1000};
    std::atomic<bool> farWritten{false}, stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 4; ++k)
        readers.emplace_back([&, k] {
            int h = FOpen(p, FO_READ | FO_SHARED);
            if (h <= 0) {
                ++wrong;
                return;
            }
            FMapReads(h);
            std::mt19937 rng{uint32_t(k)};
            while (!stop.load()) {
                const uint32_t n = written.load();
                const uint32_t i = farWritten.load() && rng() % 50 == 0 ? kFar : uint32_t(rng() % n);
                const std::string want = record(i);
                if (readAt(h, int64_t(i) * int64_t(kRecord), want.size()) != want) ++wrong;
            }
            FClose(h);
        });
    for (uint32_t i = 1000; i < 3000; ++i) {
        ASSERT_TRUE(put(i));
        written.store(i + 1);
        if (i == 2000) {
            ASSERT_TRUE(put(kFar));
            farWritten.store(true);
        }
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    ::close(writer);
}

TEST(MappedReads, AFileTooLargeToMapIsReadByCallsAndNothingHangs) {
    // 17 GiB, sparse: more than a view may reach, so the mapping the hot
    // handle asks for is refused; reads go on as system calls.
    TempFolder t;
    std::string p = t / "huge.bin";
    const std::string head = patterned(300, 5), tail = patterned(100, 6);
    const int64_t far = (int64_t(17) << 30) - 100;
    {
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), far), ssize_t(tail.size()));
        ::close(fd);
    }
    // In a child, so that a hang ends in a kill and a failure here.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int h = FOpen(p, FO_READ | FO_SHARED);
        if (h <= 0) _exit(2);
        FMapReads(h);
        makeHot(h);
        bool same = readAt(h, 10, 200) == head.substr(10, 200) && readAt(h, far, 100) == tail;
        FClose(h);
        _exit(same ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the reads hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The mapping that a file's handles share never keeps a closed handle's
// locks: the handle whose reads made it can lock a record and close without
// unlocking, and another handle, reading from the same mapping, then takes
// the record at once, as it would without mapped reads.
TEST(MappedReads, AHandleThatMadeTheSharedMappingDropsItsLocksWhenItCloses) {
    TempFolder t;
    std::string p = t / "locked.bin";
    {
        std::ofstream f(p, std::ios::binary);
        f << patterned(16 * kPage, 3);
    }
    int first = FOpen(p, FO_READWRITE | FO_SHARED);
    int second = FOpen(p, FO_READWRITE | FO_SHARED);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    FMapReads(first);
    FMapReads(second);
    makeHot(first);
    ASSERT_TRUE(mapped(p));
    makeHot(second);
    ASSERT_TRUE(FFLock(first, 1000, 10));
    EXPECT_FALSE(FFLock(second, 1000, 10));
    FClose(first);
    EXPECT_EQ(readAt(second, 0, 16), patterned(16 * kPage, 3).substr(0, 16));
    EXPECT_TRUE(FFLock(second, 1000, 10));
    FClose(second);
}
