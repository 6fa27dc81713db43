// The transaction journal: nesting, what reads and writes do inside a
// transaction, commit (with a second process holding a lock, with a failed
// write), rollback, close inside a transaction, two areas of one table; the
// log blobs of _TLOGStore and _TLOGRead.
#include <functional>
#include <thread>

#include "driver_test_support.h"
#include "lumcdx/driver/journal.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/tlog.h"
#include "lumcdx/driver/transaction.h"
#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/object.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/wallclock.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

// NAME C 8 (bytes 1-8), QTY N 5 (9-13), __ROW_INS (14-21), __ROW_UPD (22-29), __ROW_UID (30-37).
class Transactions : public LumTest {
protected:
    // Every Transactions test starts with T.DBF created and open shared in the current area with
    // three committed, unlocked rows. A test that needs another table closes it or opens the other
    // in a new area.
    void SetUp() override {
        LumTest::SetUp();
        tableWithRows(file);
    }
    // Three rows "one", "two", "three" with quantities 1 to 3, open shared in a new area.
    void tableWithRows(const std::string& name, std::string_view alias = {}) {
        // With the driver's own columns __ROW_INS, __ROW_UPD and __ROW_UID (8 bytes each), a
        // record is 1 deletion byte + 8 + 5 + 24 = 38 bytes, the size checked for an appended row.
        create(name, structure({{"NAME", "C", 8, 0}, {"QTY", "N", 5, 0}}));
        ASSERT_TRUE(open(name, true, alias));
        const char* names[] = {"one", "two", "three"};
        for (int i = 0; i < 3; ++i) {
            appendRow({rt::Usual(names[i]), rt::Usual(i + 1)});
            // Each appended row is committed on its own, so the three rows are on disk before any
            // test reads raw bytes.
            ASSERT_TRUE(rdd::DbCommit());
        }
        // Releases the locks the appends left, so the contention tests count only locks they take
        // themselves.
        ASSERT_TRUE(rdd::DbUnlock());
    }
    // NAME of a record as stored.
    static std::string stored(const std::string& table, uint32_t recno) { return rawRecord(table, recno).substr(1, 8); }
    // The stored deletion mark, read past the area and any journal. A blank byte 0 means live.
    static bool deletedOnDisk(const std::string& table, uint32_t recno) { return rawRecord(table, recno)[0] == '*'; }
    // Takes no lock. Inside a transaction the value goes to the journal; outside it follows the
    // area's usual write rules.
    static void put(uint32_t recno, uint32_t field, const rt::Usual& value) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
        rdd::FieldPut(field, value);
    }
    // The nesting depth of whichever journal is current: the process's own, or one bound by
    // JournalBinding.
    static int32_t level() { return transactionLevel(); }
    // Counts journal entries whose area is not 0. The Closing tests expect the count to drop when
    // an area is closed at a deeper level.
    static size_t liveEntries() {
        size_t n = 0;
        for (const JournalEntry& e : currentJournal().entries) n += e.area != 0;
        return n;
    }
    // Each test has its own directory through path(), so this name does not clash between tests.
    const std::string file = path("T.DBF");
};

TEST_F(Transactions, BeginsNestAndOnlyTheOutermostCommitWrites) {
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(_TBegin());
    EXPECT_EQ(level(), 2);
    put(1, 1, rt::Usual("changed"));
    // DbCommit inside a transaction only flushes the area. The value stays in the journal, as the
    // unchanged disk below shows.
    ASSERT_TRUE(rdd::DbCommit());
    // The inner _TCommit only lowers the level from 2 to 1. Nothing reaches the disk until the
    // level goes from 1 to 0.
    EXPECT_TRUE(_TCommit());
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(stored(file, 1), "one     ") << "nothing written by the inner commit";
    EXPECT_EQ(rdd::FieldGet(1).string(), "changed ") << "reads come from the journal";
    EXPECT_EQ(rdd::FieldGet(2).toInt64(), 1) << "a field not changed reads from the table";
    EXPECT_TRUE(_TCommit());
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(stored(file, 1), "changed ");
    // At level 0, _TCommit answers TRUE and does nothing, while _TRollBack answers FALSE.
    EXPECT_TRUE(_TCommit()) << "no transaction: nothing to do";
    EXPECT_FALSE(_TRollBack()) << "no transaction to roll back";
}

TEST_F(Transactions, ARowChangedTwiceHasOneEntryWithTheLaterValues) {
    ASSERT_TRUE(_TBegin());
    put(2, 1, rt::Usual("first"));
    put(2, 2, rt::Usual(20));
    put(2, 1, rt::Usual("second"));
    // Three puts to one record, on two fields, make one entry, not three.
    ASSERT_EQ(liveEntries(), 1u);
    // With the area on record 2, which has a journal entry, _CheckTransRec is expected to answer
    // 1.
    EXPECT_EQ(_CheckTransRec(area(), false), 1);
    EXPECT_EQ(currentJournal().entries[0].recno, 2u);
    EXPECT_EQ(rdd::FieldGet(1).string(), "second  ");
    ASSERT_TRUE(_TCommit());
    EXPECT_EQ(stored(file, 2), "second  ");
    // QTY is bytes 9 to 13, right-aligned in N 5: 20 is stored as three blanks then "20".
    EXPECT_EQ(rawRecord(file, 2).substr(9, 5), "   20");
}

TEST_F(Transactions, DeletesAndRecallsWaitForCommit) {
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    // Outside the transaction a shared delete takes an explicit lock first. Inside, record 1's
    // delete and recall go to the journal.
    ASSERT_TRUE(rdd::RLock());
    ASSERT_TRUE(rdd::DbDelete());
    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::DbDelete());
    EXPECT_TRUE(rdd::Deleted());
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_FALSE(rdd::Deleted());
    // Record 1 was the first journalled row, so its entry is entries[0]. A delete followed by a
    // recall leaves its flag FALSE rather than removing the entry.
    EXPECT_FALSE(currentJournal().entries[0].deleted) << "delete then recall leaves the flag FALSE";
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    EXPECT_TRUE(rdd::Deleted());
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_FALSE(rdd::Deleted());
    // The recall of the row deleted before the transaction is only journalled so far, so the disk
    // still shows '*'.
    EXPECT_TRUE(deletedOnDisk(file, 2));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    ASSERT_TRUE(rdd::DbDelete());
    // A delete inside the transaction also waits; the '*' appears only at commit.
    EXPECT_FALSE(deletedOnDisk(file, 3));
    ASSERT_TRUE(_TCommit());
    EXPECT_FALSE(deletedOnDisk(file, 1));
    EXPECT_FALSE(deletedOnDisk(file, 2)) << "recalled on disk at commit";
    EXPECT_TRUE(deletedOnDisk(file, 3));
}

TEST_F(Transactions, AnAppendedRowIsWrittenAtOnceAndItsDeleteAtCommit) {
    ASSERT_TRUE(_TBegin());
    // An append is not deferred. The row is written at once as record 4, and the header counter
    // moves from 3 to 4.
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 4u);
    EXPECT_EQ(rdd::RecCount(), 4u);
    rdd::FieldPut(1, rt::Usual("new"));
    // Field 5 is __ROW_UID: NAME 1, QTY 2, __ROW_INS 3, __ROW_UPD 4, __ROW_UID 5.
    EXPECT_EQ(rdd::FieldGet(5).toInt64(), 4) << "the row id comes from the journal";
    EXPECT_EQ(headerCounter(file), 4u) << "the counter advanced at once";
    const std::string onDisk = rawRecord(file, 4);
    ASSERT_EQ(onDisk.size(), 38u) << "the row is on disk";
    EXPECT_EQ(onDisk.substr(1, 8), std::string(8, ' '));
    // Bytes 30 to 37 hold __ROW_UID, so the id 4 is right-aligned in 8 characters.
    EXPECT_EQ(onDisk.substr(30, 8), "       4") << "its id is on disk at once (and journalled)";
    // The row is stored deleted, so a process that dies before commit leaves a deleted row behind
    // (see the sharing tests). Inside the transaction the area still reads it as live.
    EXPECT_EQ(onDisk[0], '*') << "stored deleted until commit";
    EXPECT_FALSE(rdd::Deleted()) << "a live row inside the transaction";
    ASSERT_TRUE(rdd::DbDelete());
    EXPECT_TRUE(currentJournal().entries[0].appended);
    ASSERT_TRUE(_TCommit());
    // The journalled delete of the appended row holds at commit. The row stays deleted, but its
    // NAME is still written.
    EXPECT_TRUE(deletedOnDisk(file, 4));
    EXPECT_EQ(stored(file, 4), "new     ");
    EXPECT_EQ(rawRecord(file, 4).substr(30, 8), "       4");
}

TEST_F(Transactions, JournalledValuesReadBackAsTheFieldsType) {
    const std::string typed = path("TYPED.DBF");
    create(typed, structure({{"C", "C", 5, 0}, {"I", "N", 4, 0}, {"F", "N", 7, 2}, {"D", "D", 8, 0}, {"L", "L", 1, 0}}));
    // Opened exclusive in a new area. The T.DBF area from SetUp stays open beside it.
    ASSERT_TRUE(open(typed));
    appendRow({rt::Usual("abc")});
    const int32_t day = rt::julianFromYmd(2024, 2, 29);
    struct Case {
        uint32_t field;
        rt::Usual journalled;
        rt::Usual read;
    } cases[] = {
        {1, rt::Usual("12"), rt::Usual("12   ")},
        {1, rt::Usual("toolongtext"), rt::Usual("toolo")},
        {2, rt::Usual(7.9), rt::Usual(7)},
        {3, rt::Usual(3), rt::Usual(3.0)},
        {4, rt::Usual::date(day), rt::Usual::date(day)},
        {4, rt::Usual("2024-02-29"), rt::Usual::date(0)},
        {5, rt::Usual(true), rt::Usual(true)},
        {5, rt::Usual(1), rt::Usual(false)},
    };
    // Every value here lives only in the journal, and the rollback at the end leaves the table as
    // appendRow wrote it.
    ASSERT_TRUE(_TBegin());
    for (const auto& c : cases) {
        rdd::FieldPut(c.field, c.journalled);
        const rt::Usual v = rdd::FieldGet(c.field);
        EXPECT_EQ(int(v.kind()), int(c.read.kind())) << c.field << " " << rt::asStringText(c.journalled);
        EXPECT_TRUE(rt::exactEquals(v, c.read)) << c.field << " " << rt::asStringText(v);
    }
    ASSERT_TRUE(_TRollBack());
}

// What a transaction leaves behind, case by case: the row checked afterwards
// as stored and as read.
TEST_F(Transactions, WhatTheDiskAndTheAreaHoldAfterwards) {
    // For changes outside any transaction. The shared area needs the lock before FieldPut.
    auto lockedPut = [](uint32_t recno, uint32_t field, const rt::Usual& value) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
        ASSERT_TRUE(rdd::RLock());
        rdd::FieldPut(field, value);
    };
    // The stored record with its first bytes (deletion mark, NAME) replaced, put back whole.
    auto putImage = [](const std::string& table, uint32_t recno, const std::string& head) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
        std::string image = rawRecord(table, recno);
        image.replace(0, head.size(), head);
        ASSERT_TRUE(rdd::DbPutRec(image));
    };
    // before runs ahead of _TBegin, inside runs within the transaction, and after runs once it has
    // ended. commit picks _TCommit or _TRollBack. The other fields are what the row's disk bytes
    // and area reads must show.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> before, inside, after;
        bool commit;
        uint32_t recno;
        const char* stored;
        bool deletedOnDisk;
        const char* read;
        bool deleted;
    } cases[] = {
        {"a change made before the transaction",
         [&](const std::string&) { lockedPut(1, 1, rt::Usual("before")); },
         [](const std::string&) { ASSERT_TRUE(rdd::DbSkip(1)); }, nullptr, true, 1, "before  ", false, "before  ",
         false},
        {"a rolled-back record put",
         nullptr,
         [&](const std::string& table) {
             // DbPutRec inside the transaction is journalled like FieldPut, so the area reads the
             // image while the disk keeps "one".
             putImage(table, 1, " image   ");
             EXPECT_EQ(rdd::FieldGet(1).string(), "image   ") << "read from the journal";
         },
         [&](const std::string&) {
             // A later ordinary write of QTY to the same row must not carry the rolled-back NAME
             // to disk: the stored NAME stays "one".
             lockedPut(1, 2, rt::Usual(7));
             ASSERT_TRUE(rdd::DbCommit());
         },
         false, 1, "one     ", false, "one     ", false},
        {"a committed record put",
         nullptr,
         [&](const std::string& table) { putImage(table, 3, "*image   "); },
         nullptr, true, 3, "image   ", true, "image   ", true},
        {"a rolled-back delete",
         nullptr,
         [](const std::string&) {
             ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
             // Only journalled, so rolling back leaves the row live on disk and in the area.
             ASSERT_TRUE(rdd::DbDelete());
             EXPECT_TRUE(rdd::Deleted());
         },
         nullptr, false, 2, "two     ", false, "two     ", false},
        {"NIL after a value",
         nullptr,
         [](const std::string&) {
             ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
             rdd::FieldPut(1, rt::Usual("x"));
             // NIL after a value stores blanks, both inside the transaction and at commit. It does
             // not bring back the value from before.
             rdd::FieldPut(1, rt::Usual());
             EXPECT_EQ(rdd::FieldGet(1).string(), "        ") << "inside the transaction";
         },
         nullptr, true, 3, "        ", false, "        ", false},
    };
    // Each case builds its own C<n>.DBF, so the SetUp table is closed first and each case's table
    // is closed after it.
    rdd::DbCloseAll();
    int n = 0;
    for (const auto& c : cases) {
        const std::string table = path("C" + std::to_string(++n) + ".DBF");
        tableWithRows(table);
        // Only the first case uses before. An edit made before _TBegin is not taken into the
        // journal and is on disk afterwards.
        if (c.before) c.before(table);
        ASSERT_TRUE(_TBegin());
        c.inside(table);
        if (c.commit) {
            EXPECT_TRUE(_TCommit()) << c.what;
        } else {
            EXPECT_TRUE(_TRollBack()) << c.what;
        }
        if (c.after) c.after(table);
        // The record is reread through the area after the transaction ends, so journal reads no
        // longer apply.
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(c.recno))));
        EXPECT_EQ(stored(table, c.recno), c.stored) << c.what;
        EXPECT_EQ(deletedOnDisk(table, c.recno), c.deletedOnDisk) << c.what;
        EXPECT_EQ(rdd::FieldGet(1).string(), c.read) << c.what;
        EXPECT_EQ(rdd::Deleted(), c.deleted) << c.what;
        rdd::DbCloseAll();
    }
}

TEST_F(Transactions, TheDriversOwnColumnsIgnoreWritesInsideATransactionToo) {
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    // __ROW_INS sits at bytes 14 to 21. It is kept so the test can check that the insert stamp
    // survives the commit.
    const std::string stamps = rawRecord(file, 3).substr(14, 8);
    // Writes to field 5 (__ROW_UID) and field 3 (__ROW_INS) are dropped, inside a transaction as
    // outside. Only the NAME change reaches the disk.
    rdd::FieldPut(5, rt::Usual(1));
    rdd::FieldPut(3, rt::Usual("12345678"));
    rdd::FieldPut(1, rt::Usual("three-x"));
    EXPECT_EQ(rdd::FieldGet(5).toInt64(), 3);
    ASSERT_TRUE(_TCommit());
    EXPECT_EQ(stored(file, 3), "three-x ");
    EXPECT_EQ(rawRecord(file, 3).substr(30, 8), "       3") << "the row keeps its id";
    EXPECT_EQ(rawRecord(file, 3).substr(14, 8), stamps) << "and its insert stamp";
    EXPECT_EQ(rawRecord(file, 1).substr(30, 8), "       1");
}

TEST_F(Transactions, PackAndZapAreRefusedInsideATransaction) {
    rdd::DbCloseAll();
    const std::string own = path("OWN.DBF");
    // Opened exclusive, so PACK and ZAP would be allowed but for the transaction.
    create(own, structure({{"NAME", "C", 8, 0}}));
    ASSERT_TRUE(open(own));
    for (const char* name : {"one", "two", "three", "four"}) appendRow({rt::Usual(name)});
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    ASSERT_TRUE(rdd::DbDelete());
    // Record 2 is deleted before the transaction so that the PACK afterwards has one row to
    // remove, taking the table from 4 rows to 3.
    ASSERT_TRUE(rdd::DbCommit());

    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    rdd::FieldPut(1, rt::Usual("three-x"));
    // PACK and ZAP are tried the same way. Each must fail with exactly one EG_UNSUPPORTED error
    // and leave all four rows.
    for (auto [what, refused] : {std::pair<const char*, bool (*)()>{"PACK", rdd::DbPack}, {"ZAP", rdd::DbZap}}) {
        ErrorCapture errors;
        EXPECT_FALSE(refused()) << what;
        ASSERT_EQ(errors.errors().size(), 1u) << what;
        EXPECT_EQ(errors.errors()[0].gencode, rt::EG_UNSUPPORTED) << what;
        EXPECT_EQ(errors.errors()[0].description, "not allowed inside a transaction") << what;
        EXPECT_EQ(rdd::RecCount(), 4u) << what;
    }
    ASSERT_TRUE(_TCommit());
    // The exclusive area may hold the committed record in its buffer, so it is flushed before the
    // raw bytes are read.
    rdd::DbCommit();
    EXPECT_EQ(stored(own, 3), "three-x ");
    EXPECT_EQ(stored(own, 4), "four    ");
    EXPECT_TRUE(deletedOnDisk(own, 2));
    EXPECT_TRUE(rdd::DbPack()) << "outside a transaction";
    EXPECT_EQ(rdd::RecCount(), 3u);
}

TEST_F(Transactions, AJournalBoundToAThreadIsThatThreadsOwn) {
    // A journal of its own that the process's journal does not see. JournalBinding makes it
    // current for the thread while the binding lives.
    Journal session;
    {
        JournalBinding bound(session);
        ASSERT_TRUE(_TBegin());
        put(1, 1, rt::Usual("session"));
        EXPECT_EQ(rdd::FieldGet(1).string(), "session ");
    }
    // Once the binding ends, the session keeps its level and its entry, and reads fall back to the
    // process's journal.
    EXPECT_EQ(session.level, 1);
    EXPECT_EQ(session.entries.size(), 1u);
    EXPECT_EQ(level(), 0) << "the process's journal stays out of it";
    EXPECT_EQ(rdd::FieldGet(1).string(), "one     ");
    // Another thread that binds the same session sees its level of 1. The journal belongs to the
    // binding, not to the thread that began it.
    std::thread other([&] {
        JournalBinding bound(session);
        EXPECT_EQ(transactionLevel(), 1);
    });
    other.join();
    // Binds the session again so the rollback empties it, not the process's journal.
    JournalBinding bound(session);
    EXPECT_TRUE(_TRollBack());
    EXPECT_EQ(session.level, 0);
}

// A second process holds record 2 until it is told to let go.
class Contention : public Transactions {
protected:
    // Writes the release file even if a test never called release(), so a holder that still runs
    // can end. It waits only while holder_ is set.
    void TearDown() override {
        rddtest::writeFile(path("release"), "");
        if (holder_ > 0) finishChild(holder_, 20000);
        Transactions::TearDown();
    }
    void holdRow(uint32_t recno) {
        // The child locks the record, creates "ready" and holds the lock until "release" appears.
        holder_ = startChild({"hold", file, std::to_string(recno), path("ready"), path("release")});
        ASSERT_TRUE(waitForFile(path("ready")));
    }
    int release() {
        rddtest::writeFile(path("release"), "");
        int code = finishChild(holder_, 20000);
        // Cleared so TearDown does not wait a second time for a child that has already ended.
        holder_ = 0;
        return code;
    }
    // Whether the file lets another handle of this process (the area OTHER)
    // lock the record now; the lock is let go again.
    bool lockableElsewhere(uint32_t recno) {
        // Goes through parent<> on the OTHER area rather than rdd::RLock. DBLM_MULTIPLE adds the
        // record lock without dropping others, and a lock that is got is let go again at once.
        rdd::WorkArea* other = rdd::areaRecord(rdd::Select(rt::Usual("OTHER")));
        rdd::DbLockInfo info;
        info.itmRecID = rt::Usual(int32_t(recno));
        info.uiMethod = rdd::DBLM_MULTIPLE;
        EXPECT_EQ(parent<rdd::Slot::Lock>(other, &info), rdd::SUCCESS);
        if (info.fResult) parent<rdd::Slot::Unlock>(other, rt::Usual(int32_t(recno)));
        return info.fResult;
    }
    int holder_ = 0;
};

TEST_F(Contention, CommitFailsWhileARowIsLockedAndKeepsTheCallersLocks) {
    // The area number opened by SetUp, to come back to after OTHER is opened.
    const uint32_t mine = rdd::Select();
    ASSERT_TRUE(open(file, true, "OTHER"));
    rdd::DbSelectArea(rt::Usual(int32_t(mine)));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::RLock()) << "the caller's lock from before the transaction";
    holdRow(2);

    ASSERT_TRUE(_TBegin());
    put(1, 1, rt::Usual("mine"));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    // The child holds record 2, so a lock inside the transaction fails just as one outside would.
    // The put to record 2 still goes to the journal.
    EXPECT_FALSE(rdd::DbRLock(rt::Usual(2))) << "refused inside a transaction as outside one";
    rdd::FieldPut(1, rt::Usual("blocked"));
    put(3, 1, rt::Usual("third"));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));

    // Commit needs a lock on every journalled row before writing. Record 2 cannot be locked, so
    // nothing is written and records 1 and 3 stay as stored.
    EXPECT_FALSE(_TCommit());
    EXPECT_EQ(level(), 1) << "the transaction stays open";
    EXPECT_EQ(liveEntries(), 3u) << "with its journal";
    EXPECT_EQ(rdd::RecNo(), 3u) << "the area goes back where it was";
    EXPECT_EQ(stored(file, 1), "one     ");
    EXPECT_EQ(stored(file, 3), "three   ");
    EXPECT_NE(log().find("commit cannot lock record 2 of "), std::string::npos);
    EXPECT_FALSE(lockableElsewhere(1)) << "the caller's earlier lock is kept";
    // Commit let go of the lock it took on record 3 for the failed attempt, but kept the caller's
    // lock on record 1.
    EXPECT_TRUE(lockableElsewhere(3)) << "the lock commit took is released";
    EXPECT_FALSE(rdd::isRecordLocked(area(), 2));

    ASSERT_EQ(release(), 0);
    // Once the child lets go, the same journal commits all three rows.
    EXPECT_TRUE(_TCommit());
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(stored(file, 1), "mine    ");
    EXPECT_EQ(stored(file, 2), "blocked ");
    EXPECT_EQ(stored(file, 3), "third   ");
    EXPECT_FALSE(lockableElsewhere(1)) << "still the caller's";
    EXPECT_TRUE(lockableElsewhere(2));
    EXPECT_TRUE(rdd::isRecordLocked(area(), 1));
    // Only the caller's lock on record 1 remains. Commit's own locks are gone.
    EXPECT_EQ(area()->ulRlockCount, 1u);
}

TEST_F(Contention, AFailedCommitKeepsTheLocksTakenInsideTheTransaction) {
    const uint32_t mine = rdd::Select();
    ASSERT_TRUE(open(file, true, "OTHER"));
    rdd::DbSelectArea(rt::Usual(int32_t(mine)));
    holdRow(2);
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    // The lock is taken inside the transaction, so a failed commit must keep it. Only the
    // transaction's end lets it go.
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(1, rt::Usual("mine"));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    rdd::FieldPut(1, rt::Usual("blocked"));
    EXPECT_FALSE(_TCommit());
    EXPECT_EQ(level(), 1);
    EXPECT_FALSE(lockableElsewhere(3)) << "the transaction still holds its lock";
    ASSERT_EQ(release(), 0);
    EXPECT_TRUE(_TCommit());
    EXPECT_TRUE(lockableElsewhere(3));
    EXPECT_EQ(stored(file, 3), "mine    ");
}

TEST_F(Contention, LocksTakenInsideATransactionKeepOthersOutUntilItEnds) {
    const uint32_t mine = rdd::Select();
    ASSERT_TRUE(open(file, true, "OTHER"));
    rdd::DbSelectArea(rt::Usual(int32_t(mine)));
    // Runs once ending in commit and once in rollback. In both, the locks must outlast any unlock
    // inside the transaction.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_TRUE(_TBegin());
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
        ASSERT_TRUE(rdd::RLock());
        EXPECT_FALSE(lockableElsewhere(2)) << "the lock is taken for real";
        rdd::FieldPut(1, rt::Usual(commit ? "kept" : "dropped"));
        // Neither a record unlock nor DbUnlock inside the transaction lets record 2 go; the OTHER
        // area still cannot lock it.
        ASSERT_TRUE(rdd::DbRUnlock(rt::Usual(2)));
        ASSERT_TRUE(rdd::DbUnlock());
        EXPECT_FALSE(lockableElsewhere(2)) << "an unlock inside the transaction keeps it";
        EXPECT_TRUE(lockableElsewhere(3));
        // A file lock taken inside the transaction is held the same way, so record 3 can no longer
        // be locked elsewhere.
        ASSERT_TRUE(rdd::FLock());
        EXPECT_FALSE(lockableElsewhere(3)) << "so is the file lock";
        EXPECT_TRUE(commit ? _TCommit() : _TRollBack());
        EXPECT_TRUE(lockableElsewhere(2)) << "the transaction's end lets go";
        EXPECT_TRUE(lockableElsewhere(3));
        // The transaction's end also drops the file lock.
        EXPECT_FALSE(area()->fFLocked);
    }
    // Only the commit pass reaches the disk. The rollback pass's "dropped" leaves "kept" in place.
    EXPECT_EQ(stored(file, 2), "kept    ");
}

TEST_F(Contention, RowsAppendedInsideATransactionAreFreeOnceItEnds) {
    const uint32_t mine = rdd::Select();
    ASSERT_TRUE(open(file, true, "OTHER"));
    rdd::DbSelectArea(rt::Usual(int32_t(mine)));
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(rdd::DbAppend());
    // Rows appended in the transaction are locked by it, so OTHER cannot lock record 4.
    EXPECT_FALSE(lockableElsewhere(4)) << "the transaction's own";
    ASSERT_TRUE(_TCommit());
    EXPECT_TRUE(lockableElsewhere(4));
    EXPECT_TRUE(lockableElsewhere(5));
    EXPECT_EQ(area()->ulRlockCount, 0u);
    // At commit the appended row's deletion mark is cleared.
    EXPECT_FALSE(deletedOnDisk(file, 4)) << "live once committed";

    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(_TRollBack());
    EXPECT_TRUE(lockableElsewhere(6));
    EXPECT_EQ(area()->ulRlockCount, 0u);
    // A rolled-back append stays on disk as deleted, and its lock is let go.
    EXPECT_TRUE(deletedOnDisk(file, 6));
}

TEST_F(Transactions, AFailedWriteIsLoggedAndTheRestIsWritten) {
    ASSERT_TRUE(_TBegin());
    // QTY is numeric, so this value cannot be written at commit.
    put(1, 2, rt::Usual("not a number"));
    put(1, 1, rt::Usual("kept"));
    put(2, 1, rt::Usual("written"));
    {
        ErrorCapture errors;
        // A failed write ends the transaction even though _TCommit answers FALSE, unlike a failed
        // lock, which leaves it open. The rest of the journal is still written.
        EXPECT_FALSE(_TCommit());
    }
    EXPECT_EQ(level(), 0);
    EXPECT_TRUE(currentJournal().entries.empty());
    // The message names the field, the record and the table; only the start is matched.
    EXPECT_NE(log().find("commit cannot write field 2 of record 1 of "), std::string::npos);
    EXPECT_EQ(stored(file, 1), "kept    ") << "the entry's other fields are written";
    EXPECT_EQ(stored(file, 2), "written ");
    EXPECT_EQ(area()->ulRlockCount, 0u) << "the transaction's locks are released";
}

TEST_F(Transactions, CommitStampsUnlessStampingWasOff) {
    const int32_t day = rt::julianFromYmd(2025, 6, 7);
    // The clock is fixed, so the stamp written at commit can be compared with one built from the
    // same day and 60.
    rt::LocalClock old = rt::setLocalClock([=] { return rt::LocalTime{day, 60 * 1000}; });
    ASSERT_TRUE(_TBegin());
    put(1, 1, rt::Usual("stamped"));
    ASSERT_TRUE(_TCommit());
    // __ROW_UPD is bytes 22 to 29.
    EXPECT_EQ(rawRecord(file, 1).substr(22, 8), __MakeDateTime(rt::Usual::date(day), rt::Usual(60)));

    const std::string before = rawRecord(file, 2).substr(22, 8);
    // After this DbInfo call stamping is off: commit writes NAME but leaves __ROW_UPD as before,
    // and leaves LAUTOUPDATEFIELDS as it found it.
    EXPECT_FALSE(rdd::DbInfo(2202, rt::Usual(false)).asLogic());
    ASSERT_TRUE(_TBegin());
    put(2, 1, rt::Usual("plain"));
    ASSERT_TRUE(_TCommit());
    EXPECT_EQ(stored(file, 2), "plain   ");
    EXPECT_EQ(rawRecord(file, 2).substr(22, 8), before);
    EXPECT_FALSE(state()->LAUTOUPDATEFIELDS) << "as commit found it";
    // Puts the previous clock back, so later tests see the real time.
    rt::setLocalClock(old);
}

TEST_F(Transactions, AKeyedTableCommitsEnciphered) {
    setKey("tx key");
    const std::string keyed = path("KEYED.DBF");
    // With a key set, the table is created enciphered and opened shared.
    createAndOpen(keyed, structure({{"NAME", "C", 8, 0}}), true);
    appendRow({rt::Usual("old")});
    ASSERT_TRUE(rdd::DbCommit());
    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(_TBegin());
    put(1, 1, rt::Usual("changed"));
    ASSERT_TRUE(rdd::DbAppend());
    rdd::FieldPut(1, rt::Usual("added"));
    EXPECT_EQ(rdd::FieldGet(1).string(), "added   ");
    ASSERT_TRUE(_TCommit());
    // Both layers are XOR streams: enciphering the stored bytes again gives the clear record.
    for (const auto& [recno, name] : {std::pair<uint32_t, const char*>{1, "changed "}, {2, "added   "}}) {
        const std::string raw = rawRecord(keyed, recno);
        EXPECT_NE(raw.substr(1, 8), name) << "stored enciphered";
        // The row is deciphered with its record number, which is also its id here.
        EXPECT_EQ(encipher(raw, "tx key", recno).substr(1, 8), name);
        // Without QTY the id is at bytes 25 to 32, and it reads in the clear from the stored
        // bytes.
        EXPECT_EQ(raw.substr(25, 8), "       " + std::to_string(recno));
    }
    rdd::DbCloseAll();
    // Reopening with the same key deciphers both rows as committed.
    ASSERT_TRUE(open(keyed));
    EXPECT_EQ(rdd::FieldGet(1).string(), "changed ");
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    EXPECT_EQ(rdd::FieldGet(1).string(), "added   ");
}

// A process that ends inside the transaction leaves on disk what the appends
// wrote: enciphered as every other row of the table, under the row's own id.
TEST_F(Transactions, RowsAppendedInsideATransactionAreStoredEnciphered) {
    setKey("tx key");
    const std::string keyed = path("KEYAPP.DBF");
    // NAME C 8 (bytes 1-8), __ROW_INS (9-16), __ROW_UPD (17-24), __ROW_UID (25-32).
    createAndOpen(keyed, structure({{"NAME", "C", 8, 0}}), true);
    appendRow({rt::Usual("before")});
    ASSERT_TRUE(rdd::DbCommit());
    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(_TBegin());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual("inside"));
    }
    // DbCommit inside a transaction only flushes. The transaction stays open, so the rows below
    // are still stored deleted with blank values.
    ASSERT_TRUE(rdd::DbCommit());
    for (uint32_t recno = 2; recno <= 4; ++recno) {
        SCOPED_TRACE(recno);
        const std::string raw = rawRecord(keyed, recno);
        EXPECT_EQ(raw[0], '*') << "stored deleted until commit";
        const int64_t id = std::strtoll(raw.substr(25, 8).c_str(), nullptr, 10);
        EXPECT_EQ(id, int64_t(recno));
        EXPECT_NE(raw.substr(1, 8), std::string(8, ' ')) << "not in clear";
        // The row is deciphered with the id read from its own stored bytes, which for these
        // appends equals the record number.
        const std::string clear = encipher(raw, "tx key", id);
        EXPECT_EQ(clear.substr(1, 8), std::string(8, ' ')) << "the values wait in the journal";
        const std::string stamp = clear.substr(9, 8);
        // Builds the day from the first four bytes of the deciphered __ROW_INS, most significant
        // byte first.
        const int32_t day = int32_t(uint32_t(uint8_t(stamp[0])) << 24 | uint32_t(uint8_t(stamp[1])) << 16 |
                                    uint32_t(uint8_t(stamp[2])) << 8 | uint8_t(stamp[3]));
        // Yesterday is accepted too, in case the day changed between the append and this check.
        EXPECT_TRUE(day == rt::today() || day == rt::today() - 1) << "the insert stamp, enciphered: day " << day;
        // The stamp is stored enciphered, not in the clear.
        EXPECT_NE(raw.substr(9, 8), stamp);
    }
    ASSERT_TRUE(_TCommit());
    rdd::DbCloseAll();
    ASSERT_TRUE(open(keyed));
    for (uint32_t recno = 2; recno <= 4; ++recno) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
        EXPECT_FALSE(rdd::Deleted());
        EXPECT_EQ(rdd::FieldGet(1).string(), "inside  ");
    }
    // The tags, compared with ones built afresh, must match the committed rows.
    expectTagsAsBuiltAfresh(keyed, "after commit");
}

// A compiled script that answers a number, as a trigger slot holds it.
rt::Usual transactionScript(int answer) {
    // The script goes into a RAVURIRI object through SOURCECODE and is compiled there. That object
    // is what a trigger slot holds.
    rt::Usual o = rt::CreateInstance(rt::Symbol("RAVURIRI"));
    rt::IVarPut(o, rt::Symbol("SOURCECODE"), rt::Usual("FUNCTION T(nArea)\r\nRETURN " + std::to_string(answer)));
    // A script that fails to compile would make every trigger case meaningless, so compiling is
    // checked here.
    EXPECT_TRUE(rt::Send(o, rt::Symbol("COMPILE")).asLogic());
    return o;
}

// A script that opens a transaction of its own and ends it, then lets the
// operation go on.
rt::Usual ownTransactionScript(const char* end) {
    // Same form as transactionScript. The end argument names the function that closes the
    // trigger's own transaction.
    rt::Usual o = rt::CreateInstance(rt::Symbol("RAVURIRI"));
    rt::IVarPut(o, rt::Symbol("SOURCECODE"),
                rt::Usual(std::string("FUNCTION T(nArea)\r\n_TBegin()\r\n") + end + "()\r\nRETURN 0"));
    EXPECT_TRUE(rt::Send(o, rt::Symbol("COMPILE")).asLogic());
    return o;
}

// Triggers fired by commit's locks and writes, or by rollback's deletes, that
// begin and end a transaction of their own: the outer journal is neither
// emptied nor written by them; commit writes every entry, rollback removes
// every appended row.
TEST_F(Transactions, ATriggerWithItsOwnTransactionLeavesTheOuterOneWhole) {
    struct Case {
        // A member pointer to the trigger slot the case fills on the area's state.
        rt::Usual LumArea::*slot;
        const char* what;
        bool shared;
        const char* end;
    };
    const Case cases[] = {
        {&LumArea::ABTRIGGEREDIT, "BeforeEdit, shared", true, "_TCommit"},
        {&LumArea::ABTRIGGEREDIT, "BeforeEdit, exclusive", false, "_TCommit"},
        {&LumArea::ABTRIGGERDELETE, "BeforeDelete", true, "_TCommit"},
        {&LumArea::ABTRIGGERAFTERDELETE, "AfterDelete", true, "_TCommit"},
        {&LumArea::ABTRIGGERAFTERDELETE, "AfterDelete, rolling back", true, "_TRollBack"},
        {&LumArea::ABTRIGGERDELETE, "BeforeDelete, exclusive", false, "_TRollBack"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdd::DbCloseAll();
        const std::string name = path("OWN" + std::to_string(++n) + ".DBF");
        tableWithRows(name);
        rdd::DbCloseAll();
        ASSERT_TRUE(open(name, c.shared));
        // Only this area's trigger slot gets the script; it fires from the edits, locks and
        // deletes made by commit and rollback.
        state()->*c.slot = ownTransactionScript(c.end);
        ASSERT_TRUE(_TBegin());
        put(1, 1, rt::Usual("edited"));
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
        ASSERT_TRUE(rdd::DbDelete());
        // Even with the trigger beginning and ending a transaction of its own, the outer commit
        // writes the edit and the delete and ends at level 0.
        EXPECT_TRUE(_TCommit());
        EXPECT_EQ(level(), 0);
        EXPECT_EQ(stored(name, 1), "edited  ");
        EXPECT_TRUE(deletedOnDisk(name, 2));
        EXPECT_FALSE(deletedOnDisk(name, 3));

        ASSERT_TRUE(_TBegin());
        ASSERT_TRUE(rdd::DbAppend());
        ASSERT_TRUE(rdd::DbAppend());
        put(3, 1, rt::Usual("undone"));
        // The rollback deletes both appended rows, which fires the delete triggers, and still
        // undoes the edit of record 3.
        EXPECT_TRUE(_TRollBack());
        EXPECT_EQ(level(), 0);
        EXPECT_TRUE(currentJournal().entries.empty());
        // Needed here because half the cases open the table exclusive.
        ASSERT_TRUE(rdd::DbCommit());  // an exclusive area's writes may wait in its record block
        EXPECT_TRUE(deletedOnDisk(name, 4));
        EXPECT_TRUE(deletedOnDisk(name, 5));
        EXPECT_EQ(stored(name, 3), "three   ");
        // Releases the locks left by the appends before the next case.
        ASSERT_TRUE(rdd::DbUnlock());
    }
    // At least one trigger's _TBegin was refused while commit or rollback was running.
    EXPECT_NE(log().find("_TBegin refused"), std::string::npos) << log();
}

TEST_F(Transactions, RollbackDeletesTheAppendedRowsOnly) {
    // Takes effect once the table is reopened, which is why it is closed and opened again below.
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file, true));
    ASSERT_TRUE(_TBegin());
    put(1, 1, rt::Usual("gone"));
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(2)));
    // Rollback ends with the area back on record 2, where it was before the call.
    EXPECT_TRUE(_TRollBack());
    EXPECT_EQ(level(), 0);
    EXPECT_TRUE(currentJournal().entries.empty());
    EXPECT_TRUE(deletedOnDisk(file, 4));
    EXPECT_TRUE(deletedOnDisk(file, 5));
    EXPECT_EQ(stored(file, 1), "one     ");
    EXPECT_EQ(rdd::FieldGet(1).string(), "two     ") << "the area goes back to its record";
    ASSERT_TRUE(rdd::DbUnlock());
    // With recycling on, the first rolled-back row, record 4, is the one an append reuses.
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 4u) << "a rolled-back row is reused";

    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbAppend());
    // A BeforeDelete trigger that answers -1 makes the rollback's delete of the appended row fail.
    state()->ABTRIGGERDELETE = transactionScript(-1);
    // The rollback answers FALSE but still ends the transaction.
    EXPECT_FALSE(_TRollBack()) << "the appended row cannot be deleted";
    EXPECT_EQ(level(), 0);
    // The message names the appended record, 6 here.
    EXPECT_NE(log().find("rollback cannot delete the appended record 6 of "), std::string::npos);
}

TEST_F(Transactions, TheTagsHoldWhatIsStoredWhateverTheJournalSays) {
    // The keys of a row appended inside a transaction are those of the row as
    // stored (no id yet, deleted), not the journal's.
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    // Reopened so that the settings file's recycling applies to this table.
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file, true));
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(rdd::DbAppend());
    rdd::FieldPut(1, rt::Usual("gone"));
    put(2, 1, rt::Usual("changed"));
    // Moves from record 2 to record 1 before the rollback, so the area is not on a journalled row.
    ASSERT_TRUE(rdd::DbSkip(-1));
    ASSERT_TRUE(_TRollBack());
    // The rolled-back row 4 is reused once again, now outside a transaction, so it is written and
    // keyed at once.
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 4u) << "the rolled-back row is reused";
    rdd::FieldPut(1, rt::Usual("reused"));
    ASSERT_TRUE(rdd::DbCommit());
    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(_TBegin());
    // The table has no deleted row left, so the append adds record 5. It gets its keys at commit.
    ASSERT_TRUE(rdd::DbAppend());
    rdd::FieldPut(1, rt::Usual("kept"));
    ASSERT_TRUE(_TCommit());
    rdd::DbCloseAll();
    ErrorCapture errors;
    ASSERT_TRUE(open(file)) << log();
    // Rows 1 to 5 each have an id, so LUMUID_KEY holds 5 keys.
    EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), 5);
    // The tags must match a fresh build from the stored rows, whatever the journal held along the
    // way.
    expectTagsAsBuiltAfresh(file, "after the transactions");
}

class Closing : public Transactions {
protected:
    // Two tables, T.DBF in mine_ and U.DBF (alias U) in others_, both with three rows and open
    // shared.
    void SetUp() override {
        Transactions::SetUp();
        mine_ = rdd::Select();
        tableWithRows(other, "U");
        others_ = rdd::Select();
    }
    void closeOther() {
        ASSERT_TRUE(rdd::DbSelectArea(rt::Usual(int32_t(others_))));
        ASSERT_TRUE(rdd::DbCloseArea());
        rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
    }
    // Changes in both tables and a row appended to the other.
    void changeBoth() {
        rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
        put(1, 1, rt::Usual("mine"));
        rdd::DbSelectArea(rt::Usual(int32_t(others_)));
        put(1, 1, rt::Usual("theirs"));
        // The appended row becomes U's record 4, stored deleted until the transaction ends.
        ASSERT_TRUE(rdd::DbAppend());
        rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
    }
    const std::string other = path("U.DBF");
    uint32_t mine_ = 0, others_ = 0;
};

TEST_F(Closing, AtLevelOneTheWholeTransactionRollsBack) {
    ASSERT_TRUE(_TBegin());
    changeBoth();
    // At level 1, closing an area that has journal entries rolls back the whole transaction,
    // T.DBF's change included.
    closeOther();
    EXPECT_EQ(level(), 0);
    EXPECT_TRUE(deletedOnDisk(other, 4));
    EXPECT_EQ(stored(other, 1), "one     ");
    EXPECT_EQ(rdd::FieldGet(1).string(), "one     ") << "the other table's change went with it";
    // Closing U leaves the selection on mine_.
    EXPECT_EQ(rdd::Select(), mine_);
}

TEST_F(Closing, AtADeeperLevelTheClosedTablesEntriesLeave) {
    ASSERT_TRUE(_TBegin());
    ASSERT_TRUE(_TBegin());
    changeBoth();
    closeOther();
    // At level 2 the close takes back one level and drops only U's entries.
    EXPECT_EQ(level(), 1) << "one rollback step";
    EXPECT_EQ(liveEntries(), 1u);
    EXPECT_TRUE(deletedOnDisk(other, 4)) << "its appended row is deleted";
    // Another table in the closed area's number: commit must not write into it.
    const std::string third = path("V.DBF");
    create(third, structure({{"NAME", "C", 8, 0}, {"QTY", "N", 5, 0}}));
    ASSERT_TRUE(rdd::DbSelectArea(rt::Usual(int32_t(others_))));
    // V.DBF is opened shared into the area number U had, so the commit below must not write U's
    // entries into V.
    ASSERT_TRUE(rdd::DbUseArea(false, kDriver, third, "V", true, false));
    ASSERT_TRUE(rdd::DbAppend());
    rdd::FieldPut(1, rt::Usual("v row"));
    ASSERT_TRUE(rdd::DbCommit());
    rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
    EXPECT_TRUE(_TCommit());
    EXPECT_EQ(stored(file, 1), "mine    ");
    EXPECT_EQ(stored(third, 1), "v row   ");
    // U's change went with its entries, so U's record 1 keeps "one".
    EXPECT_EQ(stored(other, 1), "one     ");
}

TEST_F(Closing, TwoAreasOfOneTableShareTheEntries) {
    ASSERT_TRUE(open(file, true, "B"));
    const uint32_t second = rdd::Select();
    ASSERT_TRUE(_TBegin());
    rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
    put(1, 1, rt::Usual("shared"));
    rdd::DbSelectArea(rt::Usual(int32_t(second)));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    // Both areas read the same journal entry for a row of the same table.
    EXPECT_EQ(rdd::FieldGet(1).string(), "shared  ") << "written through one, read through the other";
    rdd::FieldPut(2, rt::Usual(9));
    // The put through the second area adds to that entry rather than making a second one.
    EXPECT_EQ(liveEntries(), 1u);

    rdd::DbSelectArea(rt::Usual(int32_t(mine_)));
    ASSERT_TRUE(rdd::DbCloseArea());
    EXPECT_EQ(level(), 1) << "the other area takes the entries over";
    // Closing the first area passes its entries to the other area of the same table instead of
    // rolling back.
    EXPECT_EQ(currentJournal().entries[0].area, second);
    rdd::DbSelectArea(rt::Usual(int32_t(second)));
    EXPECT_TRUE(_TCommit());
    EXPECT_EQ(stored(file, 1), "shared  ");
    // The QTY written through the second area is committed with the NAME.
    EXPECT_EQ(rawRecord(file, 1).substr(9, 5), "    9");
}

class LogBlobs : public LumTest {
protected:
    void SetUp() override {
        LumTest::SetUp();
        // The file starts with 5 bytes, "HEAD!", so the first blob stored at the end lands at
        // offset 5.
        handle = os::FCreate(path("blobs.bin"));
        ASSERT_NE(handle, os::F_ERROR);
        ASSERT_EQ(os::FWrite(handle, std::string_view("HEAD!")), 5u);
    }
    void TearDown() override {
        os::FClose(handle);
        LumTest::TearDown();
    }
    std::string bytes() { return rddtest::readFile(path("blobs.bin")); }
    int handle = os::F_ERROR;
};

TEST_F(LogBlobs, StoredAtTheEndOrInPlaceAndReadBack) {
    // A position of 0 stores at the end. The blob is a 4-byte little-endian length that counts
    // itself (4 + 10 = 14) followed by the data, so the file grows to 5 + 14 = 19 bytes.
    EXPECT_EQ(_TLOGStore(handle, "0123456789", 0), 5);
    EXPECT_EQ(bytes(), std::string("HEAD!\x0E\0\0\0" "0123456789", 19));
    EXPECT_EQ(_TLOGRead(handle, 5), "0123456789");

    // 4 + 9 = 13 is no more than the old 14, so the blob is rewritten in place at offset 5 and its
    // prefix becomes 13.
    EXPECT_EQ(_TLOGStore(handle, "abcdefghi", 5), 5) << "9 bytes fit in place";
    EXPECT_EQ(bytes(), std::string("HEAD!\x0D\0\0\0" "abcdefghi9", 19)) << "the old blob's last byte stays";
    EXPECT_EQ(_TLOGRead(handle, 5), "abcdefghi");

    // 4 + 11 = 15 is more than 14, so the blob goes to the end, offset 19.
    EXPECT_EQ(_TLOGStore(handle, "ABCDEFGHIJK", 5), 19) << "11 bytes do not fit and go to the end";
    EXPECT_EQ(_TLOGRead(handle, 19), "ABCDEFGHIJK");
    // An empty blob is 4 bytes of prefix alone, stored at the end: 19 + 15 = 34.
    EXPECT_EQ(_TLOGStore(handle, "", 0), 34);
    EXPECT_EQ(_TLOGRead(handle, 34), "");
    // A negative position is refused with -1.
    EXPECT_EQ(_TLOGStore(handle, "x", -1), -1);

    const rt::Usual data("kept as it is");
    rt::Usual args[] = {rt::Usual(handle), data, rt::Usual(0)};
    // Called as the registered function; it stores at the end, 34 + 4 = 38.
    EXPECT_EQ(rt::findFunction(rt::Symbol("_TLOGStore"))->fn(rt::Args(args)).toInt64(), 38);
    EXPECT_EQ(data.string(), "kept as it is") << "the caller's data is copied";
}

TEST_F(LogBlobs, BadBlobsReadAsEmpty) {
    struct Case {
        const char* what;
        std::string blob;
    } cases[] = {
        {"prefix longer than the file", std::string("\x64\0\0\0abc", 7)},
        {"prefix below 4", std::string("\x02\0\0\0abc", 7)},
        {"prefix cut short", std::string("\x09\0", 2)},
    };
    for (const auto& c : cases) {
        // Each bad blob is written at the current end, and that offset is where it is read back.
        const int64_t at = os::FSeek(handle, 0, os::FS_END);
        ASSERT_EQ(os::FWrite(handle, c.blob), c.blob.size());
        EXPECT_EQ(_TLOGRead(handle, at), "") << c.what;
    }
    // Past the end and at a negative offset, _TLOGRead answers empty too.
    EXPECT_EQ(_TLOGRead(handle, 100000), "") << "past the end";
    EXPECT_EQ(_TLOGRead(handle, -3), "");
}

}  // namespace
}  // namespace lumtest
