// Processes sharing one indexed table: three processes append and edit at
// once, each keeping the production bag's tags up to date under the bag's
// lock; afterwards every tag equals a fresh build and the bag passes the deep
// check. A change flushed by one process is seen by the next look-up of
// another, also by an area standing on the record whose key changed. A crowd
// of processes and threads reading and writing side by side loses nothing and
// never reads keys out of order.
#include <fstream>
#include <thread>

#include "cdx_driver_support.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/rdd/cdx/bag.h"
#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/rdd/cdxdriver/bag_lock.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/area_owner.h"
#include "rdd_test_support.h"
#include "tests/platform/rdd/cdx_crowd_work.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

class CdxSharing : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        path = dir / "s.dbf";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 12, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", false));
        for (const char* n : {"start", "middle", "end"}) {
            ASSERT_TRUE(DbAppend());
            FieldPut(2, rt::Usual(n));
        }
        ASSERT_TRUE(cdxdriver::createSharedWorkTags());
        ASSERT_TRUE(DbCloseAll());
    }
    int start(std::vector<std::string> args) { return startChild(std::move(args)); }
    int finish(int pid) { return finishChild(pid, 120000); }
    std::string path;
};

TEST_F(CdxSharing, ThreeProcessesUpdatingKeepEveryTagEqualToARebuild) {
    int first = start({"cdxwork", path, "250", "1"});
    int second = start({"cdxwork", path, "250", "2"});
    int third = start({"cdxwork", path, "250", "3"});
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(finish(second), 0);
    EXPECT_EQ(finish(third), 0);

    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", false));
    EXPECT_GT(RecCount(), 150u);
    for (const char* tag : {"NAME", "ID", "LIVE"}) {
        OrdSetFocus(rt::Usual(tag));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
    }
    OrdSetFocus(rt::Usual("ID"));
    EXPECT_EQ(OrdKeyCount().toInt64(), int64_t(RecCount())) << "no record lost its key, none got two";
    ASSERT_TRUE(DbCloseAll());
    auto bag = cdx::Bag::open(
        std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(dir / "s.cdx", cdx::FdPageFile::Mode::ReadOnly)));
    bag->tag("ID")->setKeyType(cdx::KeyType::Numeric);
    EXPECT_NO_THROW(bag->verify());
}

TEST_F(CdxSharing, AnotherProcessesChangesAreSeenByTheNextLookUp) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", true));
    OrdSetFocus(rt::Usual("NAME"));
    EXPECT_FALSE(DbSeek(rt::Usual("ZZZ")));
    ASSERT_EQ(finish(start({"cdxwork", path, "40", "7"})), 0);
    uint32_t count = RecCount();
    EXPECT_GT(count, 3u);
    EXPECT_EQ(OrdKeyCount().toInt64(), int64_t(count));
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
    // And ours are seen by the other process: it edits on top of them.
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    ASSERT_TRUE(RLock());
    FieldPut(2, rt::Usual("ZZZ first"));
    ASSERT_TRUE(DbUnlock());
    ASSERT_EQ(finish(start({"cdxwork", path, "40", "8"})), 0);
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
}

TEST_F(CdxSharing, AWriterWaitingForTheBagKeepsNewReadersOut) {
    using namespace rdd::cdxdrv;
    const std::string bag = dir / "s.cdx";
    const int mode = os::FO_READWRITE | os::FO_SHARED;
    int reader = os::FOpen(bag, mode), writer = os::FOpen(bag, mode), late = os::FOpen(bag, mode),
        probe = os::FOpen(bag, mode);
    ASSERT_TRUE(reader > 0 && writer > 0 && late > 0 && probe > 0);
    ASSERT_TRUE(lockBagFile(reader, true));
    std::atomic<int> turn{0};
    int writerTurn = 0, lateTurn = 0;
    std::thread w([&] {
        if (lockBagFile(writer, false)) {
            writerTurn = ++turn;
            os::FFUnLock(writer, kBagLockOffset, kBagLockLength);
        }
    });
    // The writer waits for the reader, holding the turnstile.
    for (int i = 0; i < 5000 && os::FFLock(probe, kBagTurnstileOffset, 1); ++i) {
        os::FFUnLock(probe, kBagTurnstileOffset, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::thread r([&] {
        if (lockBagFile(late, true)) {
            lateTurn = ++turn;
            os::FFUnLock(late, kBagLockOffset, kBagLockLength);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(turn.load(), 0);  // the late reader waits behind the writer, beside a reader in
    os::FFUnLock(reader, kBagLockOffset, kBagLockLength);
    w.join();
    r.join();
    EXPECT_EQ(writerTurn, 1);
    EXPECT_EQ(lateTurn, 2);
    for (int h : {reader, writer, late, probe}) os::FClose(h);
}

// A waiting writer holds the turnstile; a writer that finds the bag itself
// free has no reader to wait for and goes in at once.
TEST_F(CdxSharing, AWriterThatFindsTheBagFreeGoesInBesideAWriterAtTheTurnstile) {
    using namespace rdd::cdxdrv;
    const std::string bag = dir / "s.cdx";
    const int mode = os::FO_READWRITE | os::FO_SHARED;
    int waiting = os::FOpen(bag, mode), writer = os::FOpen(bag, mode);
    ASSERT_TRUE(waiting > 0 && writer > 0);
    ASSERT_TRUE(os::FFLock(waiting, kBagTurnstileOffset, 1));
    std::atomic<bool> in{false};
    std::thread w([&] { in = lockBagFile(writer, false); });
    for (int i = 0; i < 2000 && !in; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(in.load());
    os::FFUnLock(waiting, kBagTurnstileOffset, 1);  // lets a writer stuck at the turnstile finish
    w.join();
    EXPECT_FALSE(os::FFLock(waiting, kBagLockOffset, kBagLockLength));
    os::FFUnLock(writer, kBagLockOffset, kBagLockLength);
    for (int h : {waiting, writer}) os::FClose(h);
}

// Whether another handle on the bag could take its lock now, for a change
// (free) or for a read.
bool bagLockFree(int probe) {
    using namespace rdd::cdxdrv;
    if (!os::FFLock(probe, kBagLockOffset, kBagLockLength)) return false;
    os::FFUnLock(probe, kBagLockOffset, kBagLockLength);
    return true;
}

bool bagReadable(int probe) {
    using namespace rdd::cdxdrv;
    if (!os::lockRegionShared(probe, kBagLockOffset, kBagLockLength, 0)) return false;
    os::FFUnLock(probe, kBagLockOffset, kBagLockLength);
    return true;
}

// Under KeepChangedBags a change's lock stays, shared: other handles may read
// the bag but not change it, and the next read takes the lock over and keeps
// it so until the object goes. Without the object, in natural order, or with
// a second bag open, a change lets go at once.
TEST_F(CdxSharing, AChangesLockIsKeptSharedForTheReadsAfterIt) {
    using namespace rdd::cdxdrv;
    int probe = os::FOpen(dir / "s.cdx", os::FO_READWRITE | os::FO_SHARED);
    ASSERT_GT(probe, 0);
    auto bagFree = [&] { return bagLockFree(probe); };
    auto readable = [&] { return bagReadable(probe); };
    auto rename = [](uint32_t recno, const char* name) {
        ASSERT_TRUE(DbGoto(rt::Usual(int32_t(recno))));
        ASSERT_TRUE(RLock());
        FieldPut(2, rt::Usual(name));
        ASSERT_TRUE(DbCommit());
    };
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", true));
    WorkArea* area = areaRecord(Select());
    OrdSetFocus(rt::Usual("NAME"));
    rename(1, "Kept");
    EXPECT_TRUE(bagFree());
    {
        KeepChangedBags keep(area);
        rename(2, "Also kept");
        EXPECT_FALSE(bagFree());
        EXPECT_TRUE(readable());
        {
            BagHold hold(area);
            EXPECT_TRUE(DbSeek(rt::Usual("ALSO KEPT")));
            EXPECT_EQ(RecNo(), 2u);
            EXPECT_EQ(OrdKeyNo().toInt64(), 1);
        }
        // The hold took the lock over, and keeps it for the reads after it.
        EXPECT_FALSE(bagFree());
        EXPECT_TRUE(readable());
        rename(3, "Third");
        rename(3, "Third again");  // a change after a kept one
        EXPECT_FALSE(bagFree());
    }
    EXPECT_TRUE(bagFree());
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
    ASSERT_TRUE(DbUnlock());

    // In natural order nothing reads the bag after a change: nothing is kept.
    OrdSetFocus(rt::Usual(0));
    {
        KeepChangedBags keep(area);
        rename(1, "Natural");
        EXPECT_TRUE(bagFree());
    }
    ASSERT_TRUE(DbUnlock());

    // A second bag: nothing is kept. (The exclusive open needs the bag to
    // itself: the probe lets it go meanwhile.)
    ASSERT_TRUE(DbCloseAll());
    os::FClose(probe);
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", false));
    ASSERT_TRUE(OrdCreate(rt::Usual("extra"), rt::Usual("ID2"), rt::Usual("ID")));
    ASSERT_TRUE(DbCloseAll());
    probe = os::FOpen(dir / "s.cdx", os::FO_READWRITE | os::FO_SHARED);
    ASSERT_GT(probe, 0);
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", true));
    ASSERT_TRUE(OrdListAdd(rt::Usual("extra")));
    area = areaRecord(Select());
    {
        KeepChangedBags keep(area);
        rename(1, "Two bags");
        EXPECT_TRUE(bagFree());
    }
    ASSERT_TRUE(DbCloseAll());
    os::FClose(probe);
}

// A commit that moves no key only reads the bag, under its shared lock; under
// KeepChangedBags that lock stays for the reads after it (a server's reply),
// as a change's does.
TEST_F(CdxSharing, ACommitThatMovesNoKeyKeepsItsReadLock) {
    using namespace rdd::cdxdrv;
    const std::string notes = dir / "k.dbf";
    ASSERT_TRUE(DbCreate(notes, rddtest::structure({{"NAME", "C", 12, 0}, {"NOTE", "C", 10, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", notes, "K", false));
    for (const char* n : {"one", "two", "three"}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(n));
    }
    ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("UPPER(NAME)")));
    ASSERT_TRUE(DbCloseAll());
    const int probe = os::FOpen(dir / "k.cdx", os::FO_READWRITE | os::FO_SHARED);
    ASSERT_GT(probe, 0);
    auto bagFree = [&] { return bagLockFree(probe); };
    auto readable = [&] { return bagReadable(probe); };
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", notes, "K", true));
    WorkArea* area = areaRecord(Select());
    OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    ASSERT_TRUE(RLock());
    EXPECT_TRUE(bagFree());
    {
        KeepChangedBags keep(area);
        FieldPut(2, rt::Usual("noted"));
        ASSERT_TRUE(DbCommit());
        EXPECT_FALSE(bagFree());
        EXPECT_TRUE(readable());
        EXPECT_TRUE(DbSeek(rt::Usual("TWO")));
        EXPECT_EQ(RecNo(), 2u);
        EXPECT_EQ(rt::trimView(FieldGet(2).str()), "noted");
    }
    EXPECT_TRUE(bagFree());
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
    ASSERT_TRUE(DbCloseAll());
    os::FClose(probe);
}

// A kept lock never stands in a wait: the thread that keeps it and then
// waits for a lock (here a change of the same bag through another area, as a
// trigger could make) lets it go first, and the change goes through.
TEST_F(CdxSharing, AKeptLockIsLetGoBeforeItsThreadWaitsForALock) {
    // A wait that would never end ends at once.
    struct Scaled {
        Scaled() { os::setClockScale(100.0); }
        ~Scaled() { os::setClockScale(1.0); }
    } scaled;
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "A", true));
    WorkArea* a = areaRecord(Select());
    OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "B", true));
    const uint32_t b = Select();
    DbSetSelect(a->uiArea);
    {
        KeepChangedBags keep(a);
        ASSERT_TRUE(DbGoto(rt::Usual(1)));
        ASSERT_TRUE(RLock());
        FieldPut(2, rt::Usual("Aaa by A"));
        ASSERT_TRUE(DbCommit());
        DbSetSelect(b);
        ASSERT_TRUE(DbGoto(rt::Usual(2)));
        ASSERT_TRUE(RLock());
        FieldPut(2, rt::Usual("Bbb by B"));
        EXPECT_TRUE(DbCommit());
        EXPECT_TRUE(DbUnlock());
        DbSetSelect(a->uiArea);
        EXPECT_TRUE(DbSeek(rt::Usual("BBB BY B")));
        EXPECT_EQ(RecNo(), 2u);
    }
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
}

TEST_F(CdxSharing, TwoAreasOfOneProcessSeeEachOthersKeys) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "A", true));
    uint32_t a = Select();
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "B", true));
    uint32_t b = Select();
    OrdSetFocus(rt::Usual("NAME"));
    DbSetSelect(a);
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    ASSERT_TRUE(RLock());
    FieldPut(2, rt::Usual("Aaa new"));
    ASSERT_TRUE(DbUnlock());
    DbSetSelect(b);
    EXPECT_TRUE(DbSeek(rt::Usual("AAA NEW")));
    EXPECT_EQ(RecNo(), 1u);
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual("Bbb"));
    ASSERT_TRUE(DbUnlock());
    DbSetSelect(a);
    OrdSetFocus(rt::Usual("NAME"));
    EXPECT_TRUE(DbSeek(rt::Usual("BBB")));
    EXPECT_EQ(RecNo(), 4u);
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
}

// Reads under a hold (nested too) see the bags as they stood when it began,
// the same as without one; what another area changes after the hold is seen
// by the next reads, held or not.
TEST_F(CdxSharing, ReadsUnderAHoldEqualReadsWithoutAndLaterChangesAreSeen) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "A", true));
    uint32_t a = Select();
    OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "B", true));
    uint32_t b = Select();
    DbSetSelect(a);
    const std::vector<uint32_t> plain = cdxdriver::walkForward();
    {
        BagHold hold(areaRecord(a));
        BagHold nested(areaRecord(a));
        EXPECT_EQ(cdxdriver::walkForward(), plain);
        EXPECT_TRUE(DbSeek(rt::Usual("MIDDLE")));
        EXPECT_EQ(RecNo(), 2u);
        EXPECT_EQ(OrdKeyNo().toInt64(), 2);
        EXPECT_EQ(OrdKeyCount().toInt64(), 3);
    }
    DbSetSelect(b);
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    ASSERT_TRUE(RLock());
    FieldPut(2, rt::Usual("Aaa"));
    ASSERT_TRUE(DbUnlock());
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual("Ccc"));
    ASSERT_TRUE(DbUnlock());
    DbSetSelect(a);
    {
        BagHold hold(areaRecord(a));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
        EXPECT_EQ(OrdKeyCount().toInt64(), 4);
    }
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME"));
}

TEST_F(CdxSharing, AnAreaOnARecordWhoseKeyAnotherMovedSkipsFromItsNewPlace) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "A", true));
    uint32_t a = Select();
    OrdSetFocus(rt::Usual("NAME"));
    ASSERT_TRUE(DbGoTop());
    ASSERT_EQ(RecNo(), 3u);  // "end", then "middle", "start"
    ASSERT_TRUE(DbSkip(1));
    ASSERT_TRUE(DbSkip(-1));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "B", true));
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    ASSERT_TRUE(RLock());
    FieldPut(2, rt::Usual("zz end"));
    ASSERT_TRUE(DbUnlock());
    DbSetSelect(a);
    ASSERT_TRUE(DbSkip(0));
    ASSERT_TRUE(DbSkip(1));
    EXPECT_TRUE(Eof()) << RecNo();
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    ASSERT_TRUE(DbSkip(-1));
    EXPECT_EQ(RecNo(), 1u);
}

// Processes and threads of this one (each thread in an area and on a handle
// of its own, as a server's sessions) at once on one table, far more steps
// than any wait or queue of the bags' locks is made for: reads under shared
// locks beside increments that move no entry, and changes that move entries
// between them. Every run of look-ups saw its keys in order, every increment
// is on disk, and every tag equals a fresh build.
TEST_F(CdxSharing, ACrowdOfProcessesAndThreadsLosesNothingAndReadsInOrder) {
    const std::string crowd = dir / "crowd.dbf";
    ASSERT_TRUE(
        DbCreate(crowd, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 12, 0}, {"AMT", "N", 10, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", crowd, "C", false));
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(i));
        FieldPut(2, rt::Usual("rec " + std::to_string(i)));
        FieldPut(3, rt::Usual(0));
    }
    ASSERT_TRUE(cdxdriver::createSharedWorkTags());
    ASSERT_TRUE(DbCloseAll());

    constexpr int kProcesses = 3, kThreads = 4, kSteps = 2000;
    std::vector<int> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(start({"crowd", crowd, std::to_string(kSteps), std::to_string(11 + p),
                                  dir / ("increments" + std::to_string(p))}));
    std::vector<int> failedAt(kThreads, -1);
    std::vector<uint64_t> threadIncrements(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            rdd::OwnerScope owner(uint64_t(1000 + t));
            rdd::AreaSelection area(uint32_t(20 + t));
            if (!DbUseArea(false, "DBFCDX", crowd, "T" + std::to_string(t), true)) return;
            OrdSetFocus(rt::Usual("NAME"));
            failedAt[size_t(t)] = rddtest::crowdWork(kSteps, uint32_t(21 + t), threadIncrements[size_t(t)]);
            DbCloseArea();
        });
    for (auto& t : threads) t.join();
    uint64_t increments = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failedAt[size_t(t)], 0) << "thread " << t;
        increments += threadIncrements[size_t(t)];
    }
    for (int p = 0; p < kProcesses; ++p) {
        EXPECT_EQ(finish(children[size_t(p)]), 0) << "process " << p;
        uint64_t made = 0;
        std::ifstream(dir / ("increments" + std::to_string(p))) >> made;
        increments += made;
    }
    EXPECT_GT(increments, uint64_t(kSteps));

    ASSERT_TRUE(DbUseArea(true, "DBFCDX", crowd, "C", true));
    uint64_t onDisk = 0;
    for (uint32_t r = 1; r <= RecCount(); ++r) {
        ASSERT_TRUE(DbGoto(rt::Usual(int32_t(r))));
        onDisk += uint64_t(FieldGet(3).toInt64());
    }
    EXPECT_EQ(onDisk, increments) << "every increment landed, once";
    for (const char* tag : {"NAME", "ID", "LIVE"}) {
        OrdSetFocus(rt::Usual(tag));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
    }
    OrdSetFocus(rt::Usual("ID"));
    EXPECT_EQ(OrdKeyCount().toInt64(), int64_t(RecCount()));
    ASSERT_TRUE(DbCloseAll());
    auto bag = cdx::Bag::open(
        std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(dir / "crowd.cdx", cdx::FdPageFile::Mode::ReadOnly)));
    bag->tag("ID")->setKeyType(cdx::KeyType::Numeric);
    EXPECT_NO_THROW(bag->verify());
}

}  // namespace
