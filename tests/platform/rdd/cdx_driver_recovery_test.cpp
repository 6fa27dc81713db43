// Updates that never finished: the writer's mark in the bag header (its bytes
// pinned), a marked bag built again from the table when a process opens it
// alone or finds it under the lock, and rounds of three processes sharing a
// table while one of them is killed at a random moment.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/os/process.h"
#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/trace.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

std::unique_ptr<cdx::Bag> openBagFile(const std::string& path, cdx::FdPageFile::Mode mode) {
    auto bag = cdx::Bag::open(std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(path, mode)));
    if (cdx::Tag* id = bag->tag("ID")) id->setKeyType(cdx::KeyType::Numeric);
    return bag;
}

std::string keyText(const rt::Usual& v) { return v.isString() ? v.string() : std::to_string(v.asDouble()); }

std::string headerMarkBytes(const std::string& path) { return rddtest::readFile(path).substr(16, 8); }

// Lines the trace channel writes while it lives.
class TraceLines {
public:
    TraceLines() {
        previous_ = rt::setTraceSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~TraceLines() { rt::setTraceSink(previous_); }
    size_t count(std::string_view part) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    rt::TraceSink previous_;
};

class Recovery : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        path = dir / "t.dbf";
        bagPath = dir / "t.cdx";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 12, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
        for (int i = 1; i <= 40; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual("n" + std::to_string(i * 7 % 13)));
            if (i % 9 == 2) {
                ASSERT_TRUE(DbDelete());
            }
        }
        ASSERT_TRUE(cdxdriver::createSharedWorkTags());
        ASSERT_TRUE(DbCloseAll());
    }
    // The process id of a program that ran and ended.
    int endedProcess() {
        int pid = startChild({"none"});
        EXPECT_EQ(finishChild(pid, 60000), 100);
        return pid;
    }
    // What a writer killed half way through an update leaves: its mark, and
    // tags that no longer match the table.
    void leaveUnfinishedUpdate(const cdx::WriterMark& mark) {
        auto bag = openBagFile(bagPath, cdx::FdPageFile::Mode::ReadWrite);
        bag->markUpdate(mark);
        cdx::Tag& name = *bag->tag("NAME");
        auto entries = name.entries();
        name.remove(entries[3].first, entries[3].second);
        name.insert(cdx::encodeCharacter("STALE", 12), 7);
        bag->tag("ID")->remove(cdx::encodeNumber(5), 5);
        bag->flush();
    }
    void expectEveryTagRebuilt() {
        for (const char* tag : {"NAME", "ID", "LIVE"}) {
            OrdSetFocus(rt::Usual(tag));
            EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
        }
    }
    std::string path, bagPath;
};

TEST(WriterMark, SitsInTheBagHeadersOwnBytes) {
    cdxtest::TempDir dir;
    const std::string file = dir.file("m.cdx");
    auto bag = cdx::Bag::create(std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(file, cdx::FdPageFile::Mode::Create)));
    bag->markUpdate({0x123456, 0xABCDEF});
    EXPECT_EQ(headerMarkBytes(file), std::string("\x5A\xC3\x56\x34\x12\xEF\xCD\xAB", 8));
    EXPECT_EQ(openBagFile(file, cdx::FdPageFile::Mode::ReadOnly)->interruptedBy(), (cdx::WriterMark{0x123456, 0xABCDEF}));
    bag->endUpdate();
    EXPECT_EQ(headerMarkBytes(file), std::string(8, '\0'));
    EXPECT_FALSE(openBagFile(file, cdx::FdPageFile::Mode::ReadOnly)->interruptedBy());
    // Another writer's own values there are no mark of ours.
    auto fixture = cdxtest::openFixtureBag(cdxtest::fixturePath("customer.cdx"), cdxtest::manifestTable("CUSTOMER"));
    EXPECT_NE(headerMarkBytes(cdxtest::fixturePath("customer.cdx")), std::string(8, '\0'));
    EXPECT_FALSE(fixture->interruptedBy());
}

TEST_F(Recovery, AnUnfinishedUpdateIsRebuiltWhenTheTableOpensAlone) {
    int dead = endedProcess();
    leaveUnfinishedUpdate({uint32_t(dead), 1});
    TraceLines trace;
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_NE(trace.lines[0].find("an update by process " + std::to_string(dead) + " (ended) never finished"),
              std::string::npos)
        << trace.lines[0];
    EXPECT_NE(trace.lines[0].find("t.cdx"), std::string::npos);
    expectEveryTagRebuilt();
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
    ASSERT_TRUE(DbCloseAll());
    EXPECT_NO_THROW(openBagFile(bagPath, cdx::FdPageFile::Mode::ReadOnly)->verify());
}

// A table open in this process when another one's update breaks off: the
// next use under the lock rebuilds before it reads.
TEST_F(Recovery, AMarkFoundUnderTheLockIsRebuiltBeforeTheNextRead) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
    OrdSetFocus(rt::Usual("ID"));
    ASSERT_TRUE(DbSeek(rt::Usual(5)));
    leaveUnfinishedUpdate({uint32_t(endedProcess()), 1});
    TraceLines trace;
    EXPECT_TRUE(DbSeek(rt::Usual(5)));
    EXPECT_EQ(RecNo(), 5u);
    EXPECT_EQ(OrdName(), "ID") << "the controlling order stays";
    EXPECT_EQ(trace.count("never finished; index rebuilt"), 1u);
    expectEveryTagRebuilt();
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
}

// After the rebuild each order is the one of its own tag, whichever order
// controls and whatever the freed orders' memory now holds: the walks and the
// ends stay in the controlling order and its scopes.
TEST_F(Recovery, EveryOrderKeepsItsTagAndScopesThroughARebuild) {
    for (const char* tag : {"NAME", "ID", "LIVE"}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
        OrdSetFocus(rt::Usual(tag));
        const std::vector<uint32_t> all = cdxdriver::rebuiltOrder(tag);
        // Scoped to the keys of the records a quarter and three quarters down the order.
        DbGoto(rt::Usual(int32_t(all[all.size() / 4])));
        rt::Usual low = rt::Eval(rt::MacroCompile(OrdKey()));
        DbGoto(rt::Usual(int32_t(all[all.size() * 3 / 4])));
        rt::Usual high = rt::Eval(rt::MacroCompile(OrdKey()));
        OrdScope(0, low);
        OrdScope(1, high);
        const std::vector<uint32_t> scoped = cdxdriver::walkForward();
        ASSERT_LT(scoped.size(), all.size());
        const int dead = endedProcess();
        // Several rebuilds: each frees the orders that the next one makes anew.
        for (int round = 0; round < 4; ++round) {
            leaveUnfinishedUpdate({uint32_t(dead), uint32_t(round + 1)});
            DbGoBottom();
            EXPECT_EQ(RecNo(), scoped.back());
            leaveUnfinishedUpdate({uint32_t(dead), uint32_t(round + 1)});
            DbGoTop();
            EXPECT_EQ(RecNo(), scoped.front());
            leaveUnfinishedUpdate({uint32_t(dead), uint32_t(round + 1)});
            EXPECT_EQ(cdxdriver::walkForward(), scoped);
        }
        EXPECT_EQ(OrdName(), tag);
        ASSERT_TRUE(DbCloseAll());
    }
}

// An append that another's file lock refuses, under an error block that
// BREAKs out of the driver: the bags are left as they were, unmarked, for
// this area and every other.
TEST_F(Recovery, AnAppendThatBreaksOffLeavesNoMark) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
    const uint32_t mine = DbGetSelect();
    OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "OTHER", true));
    ASSERT_TRUE(FLock());
    DbSetSelect(mine);
    rt::Usual breaker(rt::makeBlock([](rt::Args a) -> rt::Usual { rt::Break(rt::arg(a, 0)); }, 1));
    rt::Usual saved = rt::ErrorBlock(breaker);
    bool appended = true;
    rt::Usual recovered;
    EXPECT_FALSE(rt::Sequence([&] { appended = DbAppend(); }, &recovered));
    rt::ErrorBlock(saved);
    EXPECT_TRUE(recovered.isObject()) << "the append lock error broke off the append";
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
    TraceLines trace;
    expectEveryTagRebuilt();
    EXPECT_EQ(trace.count("never finished"), 0u);
    ASSERT_TRUE(DbCloseAll());
}

// Marks on an exclusive table last from the first change to the flush; on a
// shared one they never outlast a write.
TEST_F(Recovery, WritersClearTheirMarksWhenTheirChangesAreOnFile) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
    DbGoto(rt::Usual(3));
    FieldPut(2, rt::Usual("changed"));
    DbSkip(1);
    EXPECT_NE(headerMarkBytes(bagPath), std::string(8, '\0'));
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual("closed"));
    ASSERT_TRUE(DbCloseAll());
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));

    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
    ASSERT_TRUE(DbAppend());
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
    OrdSetFocus(rt::Usual("NAME"));
    EXPECT_TRUE(DbSeek(rt::Usual(std::string(12, ' ')))) << "the blank record has its keys at once";
    DbGoto(rt::Usual(42));
    FieldPut(2, rt::Usual("shared"));
    ASSERT_TRUE(DbUnlock());
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
    expectEveryTagRebuilt();
}

TEST_F(Recovery, AReadOnlyOpenCannotRebuildAndLeavesTheIndexClosed) {
    leaveUnfinishedUpdate({uint32_t(endedProcess()), 1});
    TraceLines trace;
    rddtest::ErrorCapture errors;  // the open says so; answered, it goes on without the bag
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false, true));
    EXPECT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
    EXPECT_EQ(trace.count("open the table for writing to rebuild its index"), 1u);
    EXPECT_EQ(RecCount(), 40u);
    ASSERT_TRUE(DbCloseAll());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
    expectEveryTagRebuilt();
}

// Three processes append and edit one shared table; one of them is killed
// with SIGKILL at a random moment of its work. Whatever it left half written,
// the tags equal a fresh build afterwards, every record's own key finds it,
// and the bag passes the deep check.
TEST_F(Recovery, AWriterKilledAtRandomLeavesNoWrongTag) {
    constexpr int kRounds = 6;
    std::mt19937 rng(cdxtest::testSeed(20250117));
    const std::string traceFile = dir / "children.trace";
    ::setenv("ZOR_TRACE", traceFile.c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("ZOR_TRACE"); }
    } unset;
    int recoveredRounds = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string ready = dir / ("ready" + std::to_string(round));
        // The children number their records from seed * 100000 in an N(8) field.
        const uint32_t mixed = cdxtest::testSeed(uint32_t(round * 10));
        const int seed = mixed == uint32_t(round * 10) ? round * 10 : int(mixed % 300) * 3;
        int victim = startChild({"cdxwork", path, "5000", std::to_string(seed), ready});
        int first = startChild({"cdxwork", path, "150", std::to_string(seed + 1)});
        int second = startChild({"cdxwork", path, "150", std::to_string(seed + 2)});
        for (int i = 0; i < 20000 && !ostest::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        ASSERT_EQ(::kill(victim, SIGKILL), 0);
        EXPECT_EQ(finishChild(victim, 60000), 128 + SIGKILL);
        EXPECT_EQ(finishChild(first, 120000), 0);
        EXPECT_EQ(finishChild(second, 120000), 0);

        TraceLines trace;
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
        ASSERT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 3) << (trace.lines.empty() ? "" : trace.lines.back());
        for (const char* tag : {"NAME", "ID", "LIVE"}) {
            OrdSetFocus(rt::Usual(tag));
            ASSERT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
            rt::Usual key = rt::MacroCompile(OrdKey());
            rt::Usual cond = OrdFor().empty() ? rt::Usual() : rt::MacroCompile(OrdFor());
            for (uint32_t r = 1; r <= RecCount(); ++r) {
                DbGoto(rt::Usual(int32_t(r)));
                if (!cond.isNil() && !rt::Eval(cond).asLogic()) continue;
                rt::Usual value = rt::Eval(key);
                ASSERT_TRUE(DbSeek(value)) << tag << " record " << r;
                while (!Eof() && RecNo() != r && keyText(rt::Eval(key)) == keyText(value)) DbSkip(1);
                ASSERT_EQ(RecNo(), r) << tag << " record " << r;
            }
        }
        ASSERT_TRUE(DbCloseAll());
        EXPECT_NO_THROW(openBagFile(bagPath, cdx::FdPageFile::Mode::ReadOnly)->verify());
        if (trace.count("never finished") > 0) ++recoveredRounds;
    }
    std::string childTrace = ostest::exists(traceFile) ? rddtest::readFile(traceFile) : std::string();
    size_t childRecoveries = 0;
    for (size_t at = 0; (at = childTrace.find("never finished", at)) != std::string::npos; ++at) ++childRecoveries;
    RecordProperty("rounds", kRounds);
    RecordProperty("rebuilt_on_open", recoveredRounds);
    RecordProperty("rebuilt_by_survivors", int(childRecoveries));
    std::printf("[ kill rounds ] %d rounds; bag left marked and rebuilt: %d at the next open, %zu by a survivor\n",
                kRounds, recoveredRounds, childRecoveries);
}

}  // namespace
