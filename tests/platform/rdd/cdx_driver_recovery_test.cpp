// Updates that never finished: the writer's mark in the bag header (its bytes
// pinned), a marked bag built again from the table when a process opens it
// alone or finds it under the lock, and rounds of three processes sharing a
// table while one of them is killed at a random moment.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/os/process.h"
#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/core/area_owner.h"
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

// A read-only open, exclusive or shared, walks tags built from the table in a
// private file (nothing of it left in the temporary folder) and leaves the
// bag's file as it found it, for the next read-write open to rebuild.
TEST_F(Recovery, AReadOnlyOpenWalksAPrivateBuildAndLeavesTheBagAsItWas) {
    const std::string temp = dir / "tmp";
    std::filesystem::create_directories(temp);
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string saved = oldTemp ? oldTemp : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    struct Restore {
        const std::string& saved;
        bool had;
        ~Restore() { had ? (void)::setenv("TMPDIR", saved.c_str(), 1) : (void)::unsetenv("TMPDIR"); }
    } restore{saved, oldTemp != nullptr};
    leaveUnfinishedUpdate({uint32_t(endedProcess()), 1});
    const std::string left = rddtest::readFile(bagPath);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        TraceLines trace;
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", shared, true));
        EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 3);
        EXPECT_EQ(trace.count("never finished; index built from the table in a private file for a read-only open"), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(temp));
        expectEveryTagRebuilt();
        OrdSetFocus(rt::Usual("ID"));
        EXPECT_TRUE(DbSeek(rt::Usual(5)));
        EXPECT_EQ(RecNo(), 5u);
        EXPECT_EQ(RecCount(), 40u);
        ASSERT_TRUE(DbCloseAll());
        EXPECT_EQ(rddtest::readFile(bagPath), left);
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", false));
    expectEveryTagRebuilt();
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0'));
}

// A shared read-only area reads its private build only while the bag's file
// stays as it found it: once a writer rebuilt the bag it reads the bag again
// and sees the writer's changes, and a later update that never finished is
// built again from the table as it is then.
TEST_F(Recovery, ASharedReadOnlyAreaFollowsTheBagOnceAWriterRebuiltIt) {
    const int dead = endedProcess();
    leaveUnfinishedUpdate({uint32_t(dead), 1});
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R", true, true));
    const uint32_t reader = DbGetSelect();
    OrdSetFocus(rt::Usual("NAME"));
    // A scope that must stay through the changes of the bag under it.
    OrdScope(0, rt::Usual("N1"));
    OrdScope(1, rt::Usual("N9"));
    const std::vector<uint32_t> before = cdxdriver::walkForward();
    EXPECT_EQ(before, cdxdriver::rebuiltOrder("UPPER(NAME)", "UPPER(NAME) >= 'N1' .AND. UPPER(NAME) <= 'N9'", false, false, 12));

    TraceLines trace;
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "W", true));
    EXPECT_EQ(trace.count("never finished; index rebuilt from the table"), 1u);
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual(41));
    FieldPut(2, rt::Usual("n5 added"));
    DbGoto(rt::Usual(2));
    ASSERT_TRUE(RLock());
    FieldPut(2, rt::Usual("n4 moved"));
    ASSERT_TRUE(DbUnlock());
    const uint32_t writer = DbGetSelect();

    DbSetSelect(reader);
    EXPECT_EQ(OrdName(), "NAME");
    EXPECT_EQ(cdxdriver::walkForward(),
              cdxdriver::rebuiltOrder("UPPER(NAME)", "UPPER(NAME) >= 'N1' .AND. UPPER(NAME) <= 'N9'", false, false, 12));
    for (const char* tag : {"ID", "LIVE"}) {
        OrdSetFocus(rt::Usual(tag));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
    }

    // Another update that never finished, after more records came.
    DbSetSelect(writer);
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual(42));
    FieldPut(2, rt::Usual("n6 later"));
    ASSERT_TRUE(DbUnlock());
    leaveUnfinishedUpdate({uint32_t(dead), 2});
    DbSetSelect(reader);
    TraceLines again;
    OrdSetFocus(rt::Usual("ID"));
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("ID"));
    EXPECT_EQ(again.count("index built from the table in a private file"), 1u);
    EXPECT_NE(headerMarkBytes(bagPath), std::string(8, '\0')) << "the reader left the bag as it was";
    EXPECT_TRUE(DbSeek(rt::Usual(42)));
    EXPECT_EQ(RecNo(), 42u);
}

// After a writer was killed at a random moment, processes open the shared
// table at once, read-write and read-only, beside this one, and walk an order
// while the first of them to find the bag marked rebuilds it (the read-only
// ones read a private build until then): no walk meets a rebuild half way
// (keys go up, every record once).
TEST_F(Recovery, WalkersOfTheTableNeverMeetARebuildHalfWay) {
    std::mt19937 rng(cdxtest::testSeed(20250744));
    int marked = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string ready = dir / ("ready" + std::to_string(round));
        const std::string go = dir / ("go" + std::to_string(round));
        const std::string stop = dir / ("stop" + std::to_string(round));
        int victim = startChild({"cdxwork", path, "5000", std::to_string(round * 7), ready});
        for (int i = 0; i < 20000 && !ostest::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ASSERT_EQ(::kill(victim, SIGKILL), 0);
        EXPECT_EQ(finishChild(victim, 60000), 128 + SIGKILL);
        marked += headerMarkBytes(bagPath) != std::string(8, '\0');
        std::vector<int> walkers;
        for (const char* readOnly : {"1", "0", "1", "0"}) walkers.push_back(startChild({"walks", path, readOnly, go, stop}));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        rddtest::writeFile(go, "go");
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true));
        OrdSetFocus(rt::Usual("NAME"));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        rddtest::writeFile(stop, "stop");
        for (int walker : walkers) EXPECT_EQ(finishChild(walker, 120000), 0);
        ASSERT_TRUE(DbCloseAll());
    }
    std::printf("[ walkers ] 3 rounds, bag left marked %d times\n", marked);
}

// Threads of one process, as an engine's sessions: three open the table
// read-only while the bag is marked and walk every tag again and again, one
// opens it read-write and rebuilds the bag under them.
TEST_F(Recovery, ReadOnlyThreadsBesideARebuildingThreadWalkEveryTagRight) {
    leaveUnfinishedUpdate({uint32_t(endedProcess()), 1});
    std::map<std::string, std::vector<uint32_t>> expected;
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", true, true));
    for (const char* tag : {"NAME", "ID", "LIVE"}) {
        OrdSetFocus(rt::Usual(tag));
        expected[tag] = cdxdriver::rebuiltOrder(tag);
    }
    ASSERT_TRUE(DbCloseAll());
    constexpr int kReaders = 3, kWalks = 30;
    std::atomic<int> walked{0};
    std::vector<int> wrong(kReaders + 1, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t <= kReaders; ++t)
        threads.emplace_back([&, t] {
            rdd::OwnerScope owner(uint64_t(2000 + t));
            rdd::AreaSelection area(uint32_t(30 + t));
            const bool writer = t == kReaders;
            // The writer comes once the readers are walking.
            while (writer && walked.load() < kReaders) std::this_thread::yield();
            if (!DbUseArea(false, "DBFCDX", path, "T" + std::to_string(t), true, !writer)) {
                wrong[size_t(t)] = -1;
                return;
            }
            for (int i = 0; i < (writer ? 1 : kWalks); ++i)
                for (const char* tag : {"NAME", "ID", "LIVE"}) {
                    OrdSetFocus(rt::Usual(tag));
                    if (cdxdriver::walkForward() != expected[tag]) ++wrong[size_t(t)];
                    if (!writer) ++walked;
                }
            DbCloseArea();
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t <= kReaders; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(headerMarkBytes(bagPath), std::string(8, '\0')) << "the writer rebuilt the bag";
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
