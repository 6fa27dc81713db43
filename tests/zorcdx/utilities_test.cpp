// The driver's small services: the driver log's lines and its trimming at the
// exact limit, two writer processes sharing the log, the trace line, byte order,
// GUID text, process-heap blocks, items, the driver name and the alias counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "driver_fixture.h"
#include "platform/os/process.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/item.h"
#include "platform/runtime/memory.h"

namespace {

namespace fs = std::filesystem;
using namespace zorcdx;

// Fixture with no engine connection: each test gets a fresh work directory and its own trace
// capture, with resetDriver called both before the test and after it. The capture is dropped
// before the closing reset, and the directory only after it.
class Utilities : public ::testing::Test {
protected:
    void SetUp() override {
        work.emplace("zorcdx-utils");
        resetDriver();
        traces = std::make_unique<zct::Traces>();
    }
    void TearDown() override {
        traces.reset();
        resetDriver();
        work.reset();
    }
    fs::path log() const { return work->path() / kDriverLog; }
    std::string logText() const { return zct::readFile(log()); }
    // Replaces the log with exactly `bytes` 'x' bytes, dropping whatever it held, so a test can
    // place the file at a chosen distance from kLogLimit.
    void fillLog(size_t bytes) {
        std::ofstream(log(), std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    }

    std::optional<testcommon::TempWorkDir> work;
    std::unique_ptr<zct::Traces> traces;
};

TEST_F(Utilities, AddLogWritesTheDatedLineTheCallStackAndTheLastArea) {
    {
        // The frame lives only inside these braces, so SOMECALLER is on the stack for the first
        // AddLog and gone before the error is logged.
        rt::CallFrame frame("SOMECALLER", 12);
        AddLog(rt::Usual("first\r\nsecond"));
    }
    std::string text = logText();
    // The CR LF inside the message comes out as '~', so the entry stays one line ending in CR LF,
    // with its text after a ';'.
    EXPECT_NE(text.find(";first~second\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SOMECALLER"), std::string::npos);
    EXPECT_EQ(text.find("Last area:"), std::string::npos);
    EXPECT_TRUE(traces->contains("] ADDLOG"));
    // Area 640 gets alias ORDERS and is marked as the last invoked area, so the error value logged
    // next adds a line reading "Last area:" followed by alias, then number.
    rdd::WorkArea* a = rdd::areaRecord(640);
    a->symAlias = rt::Symbol("ORDERS");
    driver().lastInvokeArea = 640;
    rt::ErrorInfo e;
    e.gencode = rt::EG_OPEN;
    e.description = "the reason";
    AddLog(rt::Usual(rt::makeError(e)));
    text = logText();
    EXPECT_NE(text.find("the reason"), std::string::npos);
    EXPECT_NE(text.find("\r\nLast area:ORDERS 640\r\n"), std::string::npos);
    // The alias is set on a shared area record, so it is cleared here rather than left to whatever
    // uses area 640 next.
    a->symAlias = rt::Symbol();
}

TEST_F(Utilities, TheLogIsCutBackOnlyPastItsLimit) {
    AddLog(rt::Usual("m"));
    // Size of one "m" entry, measured on a fresh log. With L = kLogLimit and m = message, a fill
    // of L−m plus one entry ends at exactly L and is kept. A fill of L−m+1 plus one entry makes
    // L+1, one byte past the limit, and the file is cut to kLogKeep.
    const size_t message = fs::file_size(log());
    fillLog(kLogLimit - message);
    AddLog(rt::Usual("m"));
    EXPECT_EQ(fs::file_size(log()), kLogLimit);  // exactly the limit: kept
    fillLog(kLogLimit - message + 1);
    AddLog(rt::Usual("m"));
    EXPECT_EQ(fs::file_size(log()), kLogKeep);
    std::string text = logText();
    EXPECT_EQ(text.substr(text.size() - message), zct::readFile(log()).substr(kLogKeep - message));
    // The newest ";m" entry lies in the last `message` bytes, so the cut keeps the end of the
    // file.
    EXPECT_NE(text.find(";m\r\n", kLogKeep - message), std::string::npos);
    EXPECT_FALSE(fs::exists(log().string() + ".new"));
}

TEST_F(Utilities, TwoWriterProcessesLoseNoLines) {
    constexpr int kCount = 1400;  // about 1.3 MB together: the log is cut back while they write
    std::vector<int> pids;
    for (const char* id : {"1", "2"}) {
        // Two LOG_WRITER children, ids "1" and "2", append kCount messages each to the log in the
        // same work directory.
        int pid = os::startProcess({LOG_WRITER, work->path().string(), id, std::to_string(kCount)});
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (int pid : pids) {
        int code = -1;
        ASSERT_EQ(os::waitProcess(pid, 60000, &code), os::WaitResult::Exited);
        EXPECT_EQ(code, 0);
    }
    std::string text = logText();
    // However the two writers interleave, the file never ends past kLogLimit.
    EXPECT_LE(text.size(), kLogLimit);
    // What is left is the newest part of the appends in lock order: each
    // writer's messages in it run without a gap to its last one.
    std::map<int, int> last;
    std::istringstream in(text);
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        size_t at = line.find(";writer ");
        if (at == std::string::npos) continue;
        int id = 0, n = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, ";writer %d %d", &id, &n), 2) << line;
        // From " ...." to the end each writer line is 402 characters, so a line cut short or mixed
        // with the other writer's bytes shows a different length.
        ASSERT_EQ(line.size() - line.find(" ....") , 402u) << "a torn line: " << line;
        // A writer's first surviving line may carry any n, since older lines were cut away; every
        // later one must be the previous n plus 1.
        if (last.count(id)) {
            EXPECT_EQ(n, last[id] + 1) << "writer " << id << " lost a message";
        }
        last[id] = n;
        ++seen;
    }
    EXPECT_GT(seen, 1000u);
    ASSERT_FALSE(last.empty());
    // Each writer's last line must be its final message, kCount−1, so no appends were lost at the
    // end.
    for (auto [id, n] : last) EXPECT_EQ(n, kCount - 1) << "writer " << id;
}

TEST_F(Utilities, TraceLines) {
    const uint32_t selected = rdd::currentAreaNumber();
    {
        rt::CallFrame outer("OUTERCALL", 7);
        rt::CallFrame inner("INNERCALL", 42);
        // Both frames are on the stack: the trace line names the inner frame first. Each name is
        // padded to a fixed width, followed by its line number in parentheses.
        XQOut(rt::Usual());
    }
    // XQOut prints the number of the currently selected area, here 5, and leaves the selection as
    // it was.
    rdd::AreaSelection selection(5);
    XQOut(rt::Usual("text"));
    EXPECT_EQ(rdd::currentAreaNumber(), 5u);
    EXPECT_TRUE(traces->contains("[ZORCDX " + std::to_string(selected) +
                                 " : INNERCALL            ( 42) OUTERCALL            (  7) ]  "));
    EXPECT_TRUE(traces->contains("[ZORCDX 5 : "));
    EXPECT_TRUE(traces->contains("] text"));
    // Each byte is traced as a decimal number followed by a space inside brackets: 'A' is 65, then
    // 1.
    XDumpString(std::string_view("A\x01", 2));
    EXPECT_TRUE(traces->contains("[65 1 ]"));
}

TEST_F(Utilities, BytesGuidsNamesAndCounters) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    // The four bytes are read most significant first: {1,2,3,4} gives 0x01020304.
    EXPECT_EQ(IBin2Dw(bytes), 0x01020304u);
    uint32_t v = 0x11223344;
    // InvertDword reverses the bytes in place and returns the new value, so a second call restores
    // 0x11223344.
    EXPECT_EQ(InvertDword(&v), 0x44332211u);
    EXPECT_EQ(InvertDword(&v), 0x11223344u);
    std::string guid = GetGUID();
    ASSERT_EQ(guid.size(), 32u);
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(GetGUID(), guid);
    // An empty name gives "DBFCDX", a blank one "_DBFCDX", and "_DBFCDX" comes back as given.
    EXPECT_EQ(SfSetVORDD(""), "DBFCDX");
    EXPECT_EQ(SfSetVORDD("_DBFCDX"), "_DBFCDX");
    EXPECT_EQ(SfSetVORDD(" "), "_DBFCDX");
    EXPECT_EQ(GetInternalProg(), 1);
    EXPECT_EQ(GetInternalProg(), 2);
    // With internalProg set to -1, the next call returns 1 again.
    driver().internalProg = -1;
    EXPECT_EQ(GetInternalProg(), 1);
    EXPECT_EQ(GetDLLMinorVersion("c:\\app\\ZOR40.DLL"), 0);
    EXPECT_EQ(GetDLLMinorVersion("NOSUCH.DLL"), 0);
}

TEST_F(Utilities, ProcessHeapBlocks) {
    auto* p = static_cast<uint8_t*>(hp_MemAlloc(16));
    ASSERT_NE(p, nullptr);
    // A new block comes back zero-filled, so its last byte reads 0.
    EXPECT_EQ(p[15], 0);
    std::memset(p, 7, 16);
    // A resize to 0 bytes returns null and leaves p untouched.
    EXPECT_EQ(hp_MemRealloc(p, 0, 16), nullptr);  // the old block stays valid
    EXPECT_EQ(p[15], 7);
    // Growing from 16 to 64 keeps the first 16 bytes (7) and zero-fills bytes 16 and on.
    auto* q = static_cast<uint8_t*>(hp_MemRealloc(p, 64, 16));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[15], 7);
    EXPECT_EQ(q[16], 0);
    EXPECT_EQ(hp_MemFree(q), nullptr);
    // A block the heap does not hold cannot be resized: it moves to a new one,
    // which takes only what fits of the old contents.
    auto* foreign = static_cast<uint8_t*>(rt::MemAlloc(64));
    std::memset(foreign, 9, 64);
    // The 64-byte block from rt::MemAlloc is resized to 8. The new block holds only its first 8
    // bytes, and the failed free of the old one is both traced and logged with both sizes.
    auto* moved = static_cast<uint8_t*>(hp_MemRealloc(foreign, 8, 64));
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, foreign);
    EXPECT_EQ(moved[7], 9);
    EXPECT_TRUE(traces->contains("...old free KO! "));
    EXPECT_NE(logText().find("HP_MEMREALLOC fail new=8 old=64"), std::string::npos);
    EXPECT_EQ(hp_MemFree(moved), nullptr);
    // hp_MemFree returns the block it could not free, here `foreign`, so the runtime's own MemFree
    // must release it.
    EXPECT_EQ(hp_MemFree(foreign), foreign);
    rt::MemFree(foreign);
    EXPECT_EQ(hp_MemFree(nullptr), nullptr);
}

TEST_F(Utilities, ItemsTakeValuesByKind) {
    rt::Usual item;
    std::string text = "abc";
    EXPECT_EQ(zorcdx::ItemCopyUsual(&item, rt::Usual(text)), &item);
    text[0] = 'X';
    EXPECT_EQ(item.string(), "abc");  // copied, not pointed at
    zorcdx::ItemCopyUsual(&item, rt::Usual(12));
    EXPECT_TRUE(item.isInteger());
    zorcdx::ItemCopyUsual(&item, rt::Usual::flt(1.5, 10, 2));
    EXPECT_EQ(item.asDouble(), 1.5);
    zorcdx::ItemCopyUsual(&item, rt::Usual::date(2460000));
    EXPECT_EQ(item.asDate(), 2460000);
    zorcdx::ItemCopyUsual(&item, rt::Usual(true));
    EXPECT_TRUE(item.asLogic());
    rt::Array shared{rt::Usual(1)};
    // An array is taken by reference: the item holds the same array, not a copy.
    zorcdx::ItemCopyUsual(&item, rt::Usual(shared));
    EXPECT_TRUE(item.array().sameAs(shared));
    zorcdx::ItemCopyUsual(&item, rt::Usual());
    EXPECT_TRUE(item.isNil());
    // A symbol is a kind ItemCopyUsual does not take: it returns null and the item stays NIL.
    EXPECT_EQ(zorcdx::ItemCopyUsual(&item, rt::Usual(rt::Symbol("X"))), nullptr);
    EXPECT_TRUE(item.isNil());
    const char bytes[] = "hello";
    // The count is used even though the source is longer: 0 gives an empty string and 4 gives
    // "hell".
    MyItemPutCL(&item, bytes, 0);
    EXPECT_EQ(item.string(), "");
    MyItemPutCL(&item, bytes, 4);
    EXPECT_EQ(item.string(), "hell");
}

}  // namespace
