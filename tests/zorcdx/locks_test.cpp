// Locks, filters, pack and zap, block evaluation and table information of the
// remote driver. Two areas of one shared CUSTOMER table have a table object
// each on the server, whose locks exclude each other as two processes' would;
// the local driver on the same file is the oracle for filters and scopes of
// evaluation.
#include <algorithm>

#include "driver_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro.h"
#include "zorcdx/extensions/lookups.h"
#include "zorcdx/table/filters_locks.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// Both remote areas, R1 and R2, are open on the shared CUSTOMER table before every test. R2 is
// opened last, so it is the selected area when a test begins.
class Locks : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
        one = openRemote("CUSTOMER", "R1");
        two = openRemote("CUSTOMER", "R2");
        ASSERT_NE(one, nullptr) << lastRaisedDescription();
        ASSERT_NE(two, nullptr);
    }
    // Calls the Lock slot directly. The slot must return SUCCESS even when the lock is refused, so
    // the answer comes from fResult. DBLM_MULTIPLE adds to the area's lock list instead of
    // replacing it.
    bool rlock(rdd::WorkArea* a, uint32_t recno, uint32_t method = rdd::DBLM_MULTIPLE) {
        rdd::DbLockInfo li;
        li.itmRecID = rt::Usual(int32_t(recno));
        li.uiMethod = method;
        EXPECT_EQ(rdd::dispatch<rdd::Slot::Lock>(a, &li), rdd::SUCCESS);
        return li.fResult;
    }
    // With a NIL id the Unlock slot releases every lock the area holds; with a record number it
    // releases only that record.
    bool unlock(rdd::WorkArea* a, const rt::Usual& id = {}) {
        return rdd::dispatch<rdd::Slot::Unlock>(a, id) == rdd::SUCCESS;
    }
    // Reads field 2 (NAME) through the GetValue slot and trims the padding.
    std::string name(rdd::WorkArea* a) {
        rt::Usual v;
        rdd::dispatch<rdd::Slot::GetValue>(a, 2, &v);
        return std::string(rt::trimView(v.str()));
    }
    // Walks from the top and collects each record number. The 4000 cap ends the loop on a
    // 3000-record table even if EOF is never reached.
    std::vector<uint32_t> walk(rdd::WorkArea* a) {
        std::vector<uint32_t> out;
        rdd::dispatch<rdd::Slot::GoTop>(a);
        while (!a->fEof && out.size() < 4000) {
            out.push_back(a->lRecno);
            rdd::dispatch<rdd::Slot::Skip>(a, 1);
        }
        return out;
    }
    rdd::WorkArea* one = nullptr;
    rdd::WorkArea* two = nullptr;
};

TEST_F(Locks, RecordLocksExcludeTheOtherTableObjectUntilReleased) {
    rdd::dispatch<rdd::Slot::GoTo>(one, 5);
    EXPECT_TRUE(rlock(one, 5));
    // Two locks held at once by R1, which the lock count of 2 confirms.
    EXPECT_TRUE(rlock(one, 8));
    EXPECT_EQ(one->ulRlockCount, 2u);
    EXPECT_EQ(one->lRecno, 5u);  // locking another record leaves the area where it is
    // R2 is refused record 5 but still gets record 6, so the exclusion is per record.
    EXPECT_FALSE(rlock(two, 5));
    EXPECT_TRUE(rlock(two, 6));
    // Unlocking a given id releases that record only.
    EXPECT_TRUE(unlock(one, rt::Usual(int32_t(8))));
    EXPECT_EQ(one->ulRlockCount, 1u);
    EXPECT_EQ(one->lplRlock[0], 5u);
    // Record 8 is free for R2 once R1 releases it, while record 5 stays refused.
    EXPECT_TRUE(rlock(two, 8));
    EXPECT_FALSE(rlock(two, 5));
    EXPECT_TRUE(unlock(one));
    EXPECT_EQ(one->ulRlockCount, 0u);
    EXPECT_TRUE(rlock(two, 5));
    // R2 now holds records 6, 8 and 5, which gives the lock count of 3.
    EXPECT_EQ(rdd::DbInfo(rdd::DBI_LOCKCOUNT).toInt64(), 3);  // R2 is selected
}

TEST_F(Locks, AFileLockExcludesRecordLocksAndLocksGoWithTheClose) {
    EXPECT_TRUE(rlock(two, 9));
    EXPECT_FALSE(rlock(one, 0, rdd::DBLM_FILE));  // refused: SUCCESS with FALSE
    EXPECT_FALSE(one->fFLocked);
    // Closing R2 releases its lock on record 9, so R1's file lock can now succeed.
    closeArea(two);
    EXPECT_TRUE(rlock(one, 0, rdd::DBLM_FILE));
    EXPECT_TRUE(one->fFLocked);
    rdd::WorkArea* three = openRemote("CUSTOMER", "R3");
    ASSERT_NE(three, nullptr);
    // R3 is refused record 9 because R1's file lock covers every record.
    EXPECT_FALSE(rlock(three, 9));
    EXPECT_TRUE(rlock(one, 9));  // covered by the file lock: no call
    EXPECT_EQ(counted("RLOCK"), 2u);
    closeArea(one);
    // Closing R1 drops its file lock, and R3 can then lock record 9.
    EXPECT_TRUE(rlock(three, 9));
}

TEST_F(Locks, ALockedRecordIsFreshAfterTheOtherAreaWroteIt) {
    rdd::dispatch<rdd::Slot::GoTo>(two, 10);
    std::string old = name(two);
    rdd::dispatch<rdd::Slot::GoTo>(one, 10);
    ASSERT_TRUE(rlock(one, 10));
    ASSERT_EQ(rdd::dispatch<rdd::Slot::PutValue>(one, 2, rt::Usual("WRITTEN BY ONE")), rdd::SUCCESS);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoCold>(one), rdd::SUCCESS);
    ASSERT_TRUE(unlock(one));
    EXPECT_EQ(name(one), "WRITTEN BY ONE");
    // Record id 0 locks the current record, which stays 10. Taking the lock reads the record
    // again, so R2 sees R1's write.
    ASSERT_TRUE(rlock(two, 0));
    EXPECT_EQ(two->lRecno, 10u);
    EXPECT_EQ(name(two), "WRITTEN BY ONE");
    // R2 writes the old name back, and R1 sees it on its next lock, which shows the refresh in
    // both directions.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::PutValue>(two, 2, rt::Usual(old)), rdd::SUCCESS);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoCold>(two), rdd::SUCCESS);
    unlock(two);
    ASSERT_TRUE(rlock(one, 0));
    EXPECT_EQ(name(one), old);
}

TEST_F(Locks, PackAndZapAreSeenByTheSecondArea) {
    // Walking loads R2's record count of 3000 before R1 packs.
    walk(two);
    EXPECT_EQ(two->lRecCount, 3000u);
    EXPECT_FALSE(rdd::dispatch<rdd::Slot::Pack>(one) == rdd::SUCCESS);  // shared, not locked
    ASSERT_TRUE(rlock(one, 0, rdd::DBLM_FILE));
    ASSERT_EQ(rdd::dispatch<rdd::Slot::Pack>(one), rdd::SUCCESS);
    // The pack removes 152 records (3000 − 2848), and R2's next walk sees the smaller table with
    // no skipped or stale numbers.
    EXPECT_EQ(one->lRecCount, 2848u);
    std::vector<uint32_t> after = walk(two);
    EXPECT_EQ(after.size(), 2848u);
    EXPECT_EQ(two->lRecCount, 2848u);
    // The zap runs while the file lock from the pack is still held.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::Zap>(one), rdd::SUCCESS);
    EXPECT_TRUE(walk(two).empty());
    EXPECT_TRUE(two->fEof);
    // The reply at end of file carries no record and no count: the zap told
    // every area of the process showing the table.
    EXPECT_EQ(one->lRecCount, 0u);
    EXPECT_EQ(two->lRecCount, 0u);
}

TEST_F(Locks, AFilterChangeEmptiesTheSkipCacheAndTheNextSkipsFollowIt) {
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // The unfiltered walk fills R1's skip cache, so the filter change has something to empty.
    walk(one);
    for (rdd::WorkArea* a : {one, local}) {
        rdd::AreaSelection s(a->uiArea);
        ASSERT_TRUE(rdd::DbSetFilter(rt::Usual(), rt::Usual("ACTIVE .AND. BALANCE > 0")));
    }
    // lGoTopReload marks that the next GoTop must go to the server instead of the cache.
    EXPECT_TRUE(info(one).lGoTopReload);
    std::vector<uint32_t> filtered = walk(one);
    EXPECT_LT(filtered.size(), 3000u);
    // The filtered remote walk must match the local driver's walk with the same text.
    EXPECT_EQ(filtered, walk(local));
    // L is still the selected area here because each AreaSelection ended with its loop step.
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(rdd::DBI_DBFILTER)), "ACTIVE .AND. BALANCE > 0");  // L selected
    {
        rdd::AreaSelection s(one->uiArea);
        EXPECT_EQ(zor40::valueText(rdd::DbInfo(rdd::DBI_DBFILTER)), "ACTIVE .AND. BALANCE > 0");
        ASSERT_TRUE(rdd::DbClearFilter());
        // "UNKNOWN" and an empty text clear instead.
        EXPECT_TRUE(rdd::DbClearFilter());
    }
    {
        rdd::AreaSelection s(local->uiArea);
        rdd::DbClearFilter();
    }
    // With the filter cleared on both areas, the full walks match again.
    EXPECT_EQ(walk(one), walk(local));
    // A text the server cannot compile is refused and leaves no filter.
    rdd::AreaSelection s(one->uiArea);
    // The failed set also leaves fFilter false, so a failed text does not leave behind any earlier
    // filter either.
    EXPECT_FALSE(rdd::DbSetFilter(rt::Usual(), rt::Usual("NOSUCHFIELD > ")));
    EXPECT_FALSE(one->fFilter);
}

TEST_F(Locks, DbEvalVisitsTheScopesTheLocalDriverVisits) {
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // A zero next or record means not given and is passed as NIL. rest asks for the scope to run
    // from the start record to the end.
    struct Case {
        const char* what;
        uint32_t start;
        const char* forText;
        const char* whileText;
        int next;
        int record;
        bool rest;
    } cases[] = {
        {"all", 1, nullptr, nullptr, 0, 0, false},
        {"next 3", 10, nullptr, nullptr, 3, 0, false},
        {"while", 20, nullptr, "RECNO() < 30", 0, 0, false},
        {"for", 1, "ACTIVE .AND. BALANCE > 100000", nullptr, 0, 0, false},
        {"rest", 2990, nullptr, nullptr, 0, 0, true},
        {"record", 1, nullptr, nullptr, 0, 17, false},
        {"next with for", 100, "ACTIVE", nullptr, 20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // seen[0] collects what the remote area visits and seen[1] what the local area visits, in
        // visit order.
        std::vector<uint32_t> seen[2];
        int k = 0;
        for (rdd::WorkArea* a : {one, local}) {
            rdd::AreaSelection s(a->uiArea);
            rdd::dispatch<rdd::Slot::GoTo>(a, c.start);
            std::vector<uint32_t>* out = &seen[k++];
            // The block records the area's record number on each visit. It captures the area and
            // the output vector, not the loop variables.
            rt::Usual block(rt::makeBlock([a, out](rt::Args) -> rt::Usual {
                out->push_back(a->lRecno);
                return rt::Usual();
            }));
            rt::Usual forBlock = c.forText ? rt::MacroCompile(c.forText) : rt::Usual();
            rt::Usual whileBlock = c.whileText ? rt::MacroCompile(c.whileText) : rt::Usual();
            rt::Usual next = c.next ? rt::Usual(int32_t(c.next)) : rt::Usual();
            rt::Usual record = c.record ? rt::Usual(int32_t(c.record)) : rt::Usual();
            ASSERT_TRUE(rdd::DbEval(block, forBlock, whileBlock, next, record, c.rest));
        }
        // A check that the remote list is not empty, so two empty lists cannot pass the
        // comparison.
        EXPECT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0], seen[1]);
    }
}

TEST_F(Locks, TableInformationCodes) {
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // Each holds one record lock (of different records: the two exclude each other).
    for (rdd::WorkArea* a : {one, local}) {
        rdd::AreaSelection s(a->uiArea);
        // R1 locks record 3 and L locks record 4. Each holds one lock, so the lock-count answers
        // can agree.
        ASSERT_TRUE(rdd::DbRLock(rt::Usual(int32_t(a == one ? 3 : 4))));
    }
    // A sentinel answer: when a case gives it, the expected text is asked of L with the same code
    // and value.
    const std::string oracle = "=local";  // the local driver's answer on the same table
    // The same eight bytes are given to codes 2282 and 2283. Blanks, zeros or NIL show their empty
    // answers beside them.
    const std::string stamp("\x00\x25\x68\x59\x00\x00\x01\x00", 8);
    struct Case {
        uint32_t code;
        rt::Usual value;
        std::string answer;
    } cases[] = {
        {rdd::DBI_CHILDCOUNT, {}, oracle},
        {rdd::DBI_LOCKCOUNT, {}, oracle},
        {rdd::DBI_SHARED, {}, oracle},
        {rdd::DBI_ISFLOCK, {}, oracle},
        {rdd::DBI_GETRECSIZE, {}, std::to_string(one->uiRecSize)},  // the remote image's size
        {rdd::DBI_DBFILTER, {}, oracle},
        {rdd::DBI_FCOUNT, {}, oracle},
        {rdd::DBI_LASTUPDATE, {}, oracle},
        {rdd::DBI_FILEHANDLE, {}, "1"},
        {rdd::DBI_RDD_NAME, {}, "ZORCDX"},
        {rdd::DBI_CANPUTREC, {}, ".F."},
        {rdd::DBI_MEMOHANDLE, {}, zor40::valueText(rt::Usual::pointer(nullptr))},
        {rdd::DBI_GETLOCKARRAY, {}, zor40::valueText(rt::Usual::pointer(one->lplRlock))},
        {rdd::DBI_ISANSI, {}, zor40::valueText(rt::Usual(info(one).lTableAnsi))},
        {39, {}, std::to_string(info(one).dwTableInfo)},
        {rdd::DBI_USER, {}, "NIL"},
        {2001, {}, std::to_string(info(one).nZorClient)},
        {2282, rt::Usual(stamp), zor40::valueText(rt::Usual::date(0x00256859))},
        {2282, rt::Usual(std::string(8, ' ')), zor40::valueText(rt::Usual::date(0))},
        {2282, {}, "NIL"},
        {2283, rt::Usual(stamp), "256"},
        {2283, rt::Usual(std::string(8, '\0')), "0"},
        {2283, {}, "NIL"},
        {rdd::DBI_FULLPATH, rt::Usual("ignored"), "\\CUSTOMER.DBF"},
    };
    // The remote answer is taken with R1 selected. For oracle cases the same code is then asked
    // with L selected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        rt::Usual remoteAnswer;
        {
            rdd::AreaSelection s(one->uiArea);
            remoteAnswer = rdd::DbInfo(c.code, c.value);
        }
        std::string want = c.answer;
        if (want == oracle) {
            rdd::AreaSelection s(local->uiArea);
            want = zor40::valueText(rdd::DbInfo(c.code, c.value));
        }
        EXPECT_EQ(zor40::valueText(remoteAnswer), want);
    }
    // The path came with the open; the field count and the last update were asked.
    EXPECT_EQ(recorded("INFOEX").size(), 2u);
}

TEST_F(Locks, FastDbSetFilterLearnsThePathFirstForATextTheServerEvaluates) {
    rdd::AreaSelection s(one->uiArea);
    info(one).symTableInfo = rt::Symbol();  // as if the open had not told the path
    // A filter given with its text sends no INFOEX for 'A' $ NAME, while ACTIVE below sends one
    // first.
    EXPECT_TRUE(FastDbSetFilter(rt::MacroCompile("'A' $ NAME"), rt::Usual("'A' $ NAME")));
    EXPECT_TRUE(one->fFilter);
    EXPECT_EQ(recorded("INFOEX").size(), 0u);
    EXPECT_TRUE(FastDbSetFilter(rt::MacroCompile("ACTIVE"), rt::Usual("ACTIVE")));
    EXPECT_EQ(recorded("INFOEX").size(), 1u);
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(rdd::DBI_DBFILTER)), "ACTIVE");
    // Known now; and a block alone asks nothing first.
    EXPECT_TRUE(FastDbSetFilter(rt::MacroCompile("ACTIVE"), rt::Usual()));
    // A block alone, or a path already known, adds no request, so the count stays at 1.
    EXPECT_EQ(recorded("INFOEX").size(), 1u);
}

}  // namespace

namespace {

// Derives from Locks, so R1 and R2 are open and connected before each transfer test.
class Transfers : public Locks {
protected:
    // Every field of every record of the area, as text, from the top.
    std::vector<std::string> rows(rdd::WorkArea* a) {
        // Reads every field as text with valueText, joined by "|", one row per record from the
        // top. The 4000-row cap guards the loop.
        rdd::AreaSelection s(a->uiArea);
        std::vector<std::string> out;
        for (rdd::DbGoTop(); !rdd::Eof() && out.size() < 4000; rdd::DbSkip(1)) {
            std::string row;
            for (uint32_t f = 1; f <= a->uiFieldCount; ++f) row += zor40::valueText(rdd::FieldGet(f)) + "|";
            out.push_back(row);
        }
        return out;
    }
    // Copies records 100 to 124 of `from` into the (emptied) `to`, field by field.
    void transfer(rdd::WorkArea* from, rdd::WorkArea* to) {
        // Field f maps to field f. A next of 25 from record 100 covers records 100 to 124.
        rdd::AreaSelection s(from->uiArea);
        rdd::DbGoto(rt::Usual(int32_t(100)));
        std::vector<rdd::DbTransItem> items;
        for (uint32_t f = 1; f <= from->uiFieldCount; ++f) items.push_back({f, f});
        rdd::DbTransInfo t;
        t.lpaSource = from;
        t.lpaDest = to;
        t.dbsci.lNext = rt::Usual(int32_t(25));
        t.uiItemCount = uint32_t(items.size());
        t.lpTransItems = items.data();
        ASSERT_EQ(rdd::dispatch<rdd::Slot::Trans>(from, &t), rdd::SUCCESS);
    }
    // Records 100 to 124 of the local oracle on CUSTOMER.
    std::vector<std::string> expected() {
        // The local reading of CUSTOMER is the reference. Index 99 is record 100, so the range
        // holds records 100 to 124.
        rdd::WorkArea* l = openLocal("customer.dbf", "SRC");
        std::vector<std::string> all = rows(l);
        closeArea(l);
        return {all.begin() + 99, all.begin() + 124};
    }
    // Copies the table and its memo under a new name, then zaps the copy. This gives a table with
    // CUSTOMER's structure and no records.
    void emptyCopy(const char* name) {
        zct::fs::copy_file(root / "customer.dbf", root / (std::string(name) + ".dbf"));
        zct::fs::copy_file(root / "customer.fpt", root / (std::string(name) + ".fpt"));
        rdd::WorkArea* l = openLocal(std::string(name) + ".dbf", "EMPTY", false);
        ASSERT_NE(l, nullptr);
        rdd::AreaSelection s(l->uiArea);
        ASSERT_TRUE(rdd::DbZap());
        closeArea(l);
    }
};

TEST_F(Transfers, RecordsCopyFromARemoteToALocalTableAndBack) {
    std::vector<std::string> want = expected();
    ASSERT_EQ(want.size(), 25u);
    emptyCopy("tolocal");
    rdd::WorkArea* local = openLocal("tolocal.dbf", "TOLOCAL");
    ASSERT_NE(local, nullptr);
    transfer(one, local);
    EXPECT_EQ(rows(local), want);

    emptyCopy("toremote");
    rdd::WorkArea* remote = openRemote("TOREMOTE", "TOREMOTE");
    ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    rdd::WorkArea* source = openLocal("customer.dbf", "SOURCE");
    ASSERT_NE(source, nullptr);
    transfer(source, remote);
    // The remote area is closed before the file is read locally, so the check reads what the
    // server wrote.
    closeArea(remote);
    rdd::WorkArea* check = openLocal("toremote.dbf", "CHECK");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(rows(check), want);
}

TEST_F(Locks, AChildFollowsItsParentAsOnTheLocalDriver) {
    rdd::WorkArea* localParent = openLocal("customer.dbf", "LP");
    rdd::WorkArea* localChild = openLocal("customer.dbf", "LC");
    ASSERT_NE(localChild, nullptr);
    std::vector<uint32_t> followed[2];
    int k = 0;
    // The same steps run on the remote pair (R1 relating to R2) and the local pair. k selects
    // which list a pair fills.
    for (auto [parent, child] : {std::pair{one, two}, std::pair{localParent, localChild}}) {
        {
            rdd::AreaSelection c(child->uiArea);
            // The child is ordered by NAME, so the relation's UPPER(NAME) key seeks in that order.
            rdd::OrdSetFocus(rt::Usual("NAME"));
        }
        rdd::AreaSelection p(parent->uiArea);
        ASSERT_TRUE(rdd::DbSetRelation(rt::Usual(int32_t(child->uiArea)), rt::MacroCompile("UPPER(NAME)"), rt::Usual("UPPER(NAME)")));
        // Every 97th record from 1 to 2911, which is 31 parent positions. The child's record is
        // recorded, or 0 at EOF.
        for (uint32_t recno = 1; recno <= 3000; recno += 97) {
            rdd::DbGoto(rt::Usual(int32_t(recno)));
            rdd::AreaSelection c(child->uiArea);
            followed[k].push_back(rdd::Eof() ? 0u : rdd::RecNo());
        }
        ++k;
    }
    EXPECT_EQ(followed[0], followed[1]);
    // No parent position may leave the child at EOF, so the comparison above is not between lists
    // of misses.
    EXPECT_EQ(std::count(followed[0].begin(), followed[0].end(), 0u), 0);
}

}  // namespace
