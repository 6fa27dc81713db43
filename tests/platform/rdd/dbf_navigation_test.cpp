// Movement over DBF tables: BOF and EOF, SET DELETED and filters, DbEval scopes,
// relations, selection and aliases.
#include <random>
#include <set>
#include <vector>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Each test builds nav.dbf itself; walk and walkBack collect IDs in visiting order through the
// ordinary skip calls, so SET DELETED, filters and relations all act on them.
class Navigation : public RddTest {
protected:
    // Records 1..n with ID = i; the ids in `deleted` are deleted.
    void makeTable(int n, std::initializer_list<int> deleted = {}) {
        // TAG is "odd" or "evn" by the parity of ID, so a filter on it keeps every other record.
        rddtest::createAndOpen(dir / "nav.dbf", rddtest::structure({{"ID", "N", 5, 0}, {"TAG", "C", 3, 0}}), "NAV");
        for (int i = 1; i <= n; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual(i % 2 ? "odd" : "evn"));
            // DbDelete acts on the current record, which is the one just appended and filled.
            for (int d : deleted)
                if (d == i) DbDelete();
        }
        ASSERT_TRUE(DbCommit());
    }
    std::vector<int> walk() {
        std::vector<int> ids;
        for (DbGoTop(); !Eof(); DbSkip(1)) ids.push_back(int(FieldGet(1).toInt64()));
        return ids;
    }
    std::vector<int> walkBack() {
        std::vector<int> ids;
        for (DbGoBottom(); !Bof(); DbSkip(-1)) ids.push_back(int(FieldGet(1).toInt64()));
        return ids;
    }
};

// On an empty table both GoTop and GoBottom leave the area at BOF and EOF at once, on record 1,
// one past the count of 0.
TEST_F(Navigation, EmptyTableIsAtBothEnds) {
    makeTable(0);
    ASSERT_TRUE(DbGoTop());
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Bof());
    EXPECT_EQ(RecNo(), 1u);
    ASSERT_TRUE(DbGoBottom());
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Bof());
    EXPECT_EQ(RecCount(), 0u);
}

// Skipping back from the top sets BOF but stays on record 1. Skipping forward from record 3 of 3
// sets EOF on record 4, one past the count, and that record's fields are blank. DbGoto past the
// count and a skip of 5 from record 2 both end at EOF.
TEST_F(Navigation, SkipPastTheEnds) {
    makeTable(3);
    ASSERT_TRUE(DbGoTop());
    ASSERT_TRUE(DbSkip(-1));
    EXPECT_TRUE(Bof());
    EXPECT_EQ(RecNo(), 1u);
    ASSERT_TRUE(DbGoBottom());
    ASSERT_TRUE(DbSkip(1));
    EXPECT_TRUE(Eof());
    EXPECT_EQ(RecNo(), 4u);
    EXPECT_EQ(FieldGet(1).toInt64(), 0) << "the phantom record is blank";
    ASSERT_TRUE(DbSkip(-1));
    EXPECT_FALSE(Eof());
    EXPECT_EQ(RecNo(), 3u);
    ASSERT_TRUE(DbGoto(rt::Usual(99)));
    EXPECT_TRUE(Eof());
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    ASSERT_TRUE(DbSkip(5));
    EXPECT_TRUE(Eof());
    EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(walkBack(), (std::vector<int>{3, 2, 1}));
}

// With 1, 3 and 6 deleted and SET DELETED on, GoTop lands on 2. A skip back from there sets BOF
// without leaving 2. Recalling 3 makes it visible again.
TEST_F(Navigation, DeletedRecordsHiddenBySetDeleted) {
    makeTable(6, {1, 3, 6});
    EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    SetDeleted(true);
    EXPECT_EQ(walk(), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(walkBack(), (std::vector<int>{5, 4, 2}));
    ASSERT_TRUE(DbGoTop());
    EXPECT_EQ(RecNo(), 2u);
    ASSERT_TRUE(DbSkip(-1));
    EXPECT_TRUE(Bof());
    EXPECT_EQ(RecNo(), 2u) << "BOF stays on the first visible record";
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(RecNo(), 3u) << "DbGoto reaches a hidden record";
    EXPECT_TRUE(Deleted());
    ASSERT_TRUE(DbRecall());
    EXPECT_FALSE(Deleted());
    EXPECT_EQ(walk(), (std::vector<int>{2, 3, 4, 5}));
}

// A text filter is reported back as its text, a filter given only as a block reports "UNKNOWN",
// and a cleared filter reports an empty string. A filter that is always false puts GoTop at both
// BOF and EOF.
TEST_F(Navigation, FilterOnEveryMove) {
    makeTable(7);
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("TAG = 'evn'")));
    EXPECT_EQ(DbInfo(DBI_DBFILTER).string(), "TAG = 'evn'");
    EXPECT_EQ(walk(), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(walkBack(), (std::vector<int>{6, 4, 2}));
    ASSERT_TRUE(DbSetFilter(rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(false); }))));
    EXPECT_EQ(DbInfo(DBI_DBFILTER).string(), "UNKNOWN");
    ASSERT_TRUE(DbGoTop());
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Bof());
    ASSERT_TRUE(DbClearFilter());
    EXPECT_EQ(walk().size(), 7u);
    EXPECT_EQ(DbInfo(DBI_DBFILTER).string(), "");
}

// The filter ID > 2 belongs to NAV, while OTHER, whose one record has ID 100, is selected. If the
// filter read OTHER's ID, every record would pass and GoTop would stop on 1; landing on 3 shows it
// read NAV's own ID. The selection stays on OTHER both after the direct slot call and after the
// aliased macro.
TEST_F(Navigation, FilterIsEvaluatedInItsOwnArea) {
    makeTable(4);
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("ID > 2")));
    uint32_t nav = Select();
    ASSERT_TRUE(DbCreate(dir / "other.dbf", rddtest::structure({{"ID", "N", 5, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "other.dbf", "OTHER"));
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual(100));
    uint32_t other = Select();
    // Moved while another area (with an ID of 100) is selected.
    ASSERT_EQ(dispatch<Slot::GoTop>(areaRecord(nav)), SUCCESS);
    EXPECT_EQ(Select(), other);
    EXPECT_EQ(areaRecord(nav)->lRecno, 3u);
    EXPECT_TRUE(rt::MacroEval("NAV->(DbGoTop())").asLogic());
    EXPECT_EQ(Select(), other);
}

TEST_F(Navigation, ExpressionsCallTheWorkAreaFunctionsByName) {
    makeTable(5, {2, 4});
    // Records 2 and 4 fail !DELETED(), and record 1 fails RECNO() > 1, which leaves 3 and 5.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("!DELETED() .AND. RECNO() > 1 .AND. !DBINFO(36)")));
    EXPECT_EQ(walk(), (std::vector<int>{3, 5}));
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    uint32_t nav = Select();
    // Area nav + 1 holds no table, so USED() is false there, while NAV->(...) evaluates inside NAV
    // and then returns.
    DbSetSelect(nav + 1);
    EXPECT_EQ(rt::MacroEval("NAV->(RECCOUNT())").toInt64(), 5);
    EXPECT_EQ(rt::MacroEval("NAV->(DBINFO(33))").string(), "NAV");
    EXPECT_FALSE(rt::MacroEval("USED()").asLogic());
    // Record 1 was current in NAV before the switch, so the 99 lands in record 1.
    rt::MacroEval("NAV->ID := 99");
    DbSetSelect(nav);
    EXPECT_EQ(FieldGet(1).toInt64(), 99) << "an aliased assignment goes through PutValue";
}

// The DbEval arguments are FOR, WHILE, NEXT, RECORD and REST, in that order; without NEXT, RECORD
// or REST the scope is ALL and begins at the top.
TEST_F(Navigation, DbEvalScopes) {
    makeTable(8);
    std::vector<int> seen;
    // The block records the ID of every record DbEval visits.
    rt::Usual collect(rt::makeBlock([&](rt::Args) {
        seen.push_back(int(FieldGet(1).toInt64()));
        return rt::Usual();
    }));
    // seen is cleared at the start of each run, so each result holds only that call's visits.
    auto run = [&](rt::Usual forC, rt::Usual whileC, rt::Usual next, rt::Usual rec, bool rest) {
        seen.clear();
        EXPECT_TRUE(DbEval(collect, forC, whileC, next, rec, rest));
        return seen;
    };
    rt::Usual odd = rt::MacroCompile("TAG = 'odd'");
    rt::Usual below5 = rt::MacroCompile("ID < 5");
    DbGoto(rt::Usual(3));
    EXPECT_EQ(run({}, {}, {}, {}, false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << "ALL starts at the top";
    EXPECT_EQ(run(odd, {}, {}, {}, false), (std::vector<int>{1, 3, 5, 7}));
    DbGoto(rt::Usual(3));
    EXPECT_EQ(run({}, {}, rt::Usual(2), {}, false), (std::vector<int>{3, 4})) << "NEXT from the current record";
    DbGoto(rt::Usual(6));
    EXPECT_EQ(run({}, {}, {}, {}, true), (std::vector<int>{6, 7, 8})) << "REST";
    DbGoto(rt::Usual(2));
    // From record 2, the WHILE condition ID < 5 fails on 5 and the scan stops there, giving 2, 3
    // and 4.
    EXPECT_EQ(run({}, below5, {}, {}, false), (std::vector<int>{2, 3, 4})) << "WHILE from the current record";
    EXPECT_EQ(run({}, {}, {}, rt::Usual(5), false), (std::vector<int>{5})) << "RECORD";
    // RECORD 4 visits only record 4, whose TAG is "evn", so FOR rejects it and nothing is
    // collected.
    EXPECT_EQ(run(odd, {}, {}, rt::Usual(4), false), (std::vector<int>{})) << "RECORD failing FOR";
}

TEST_F(Navigation, RelationPositionsTheChild) {
    makeTable(5);
    uint32_t parent = Select();
    ASSERT_TRUE(DbCreate(dir / "child.dbf", rddtest::structure({{"NOTE", "C", 8, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "child.dbf", "CHILD"));
    for (const char* s : {"one", "two", "three", "four", "five"}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(s));
    }
    ASSERT_TRUE(DbCommit());
    DbSetSelect(parent);
    // The relation expression 6 - ID moves CHILD to that record number. Parent ID 2 gives child
    // record 4, "four", and after two skips ID 4 gives record 2, "two"; NOTE comes back
    // blank-padded to its width of 8.
    ASSERT_TRUE(DbSetRelation(rt::Usual("CHILD"), rt::Usual(), rt::Usual("6 - ID")));
    EXPECT_EQ(DbInfo(DBI_CHILDCOUNT).toInt64(), 1);
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "four    ");
    ASSERT_TRUE(DbSkip(2));
    EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "two     ");
    ASSERT_TRUE(DbGoBottom());
    ASSERT_TRUE(DbSkip(1));
    DbSelectArea(rt::Usual("CHILD"));
    EXPECT_TRUE(Eof()) << "a parent at EOF leaves the child at EOF";
    DbSetSelect(parent);
    ASSERT_TRUE(DbClearRelation());
    EXPECT_EQ(DbInfo(DBI_CHILDCOUNT).toInt64(), 0);
}

// The alias "nav" finds the area opened as NAV. Selecting 0 moves to an area with no table, where
// a skip fails with EG_NOTABLE, an unknown alias with EG_NOALIAS, and reopening under the alias
// NAV, still in use, with EG_DUPALIAS, which leaves that area unused.
TEST_F(Navigation, SelectionAliasesAndClosing) {
    makeTable(1);
    uint32_t nav = Select();
    EXPECT_EQ(Select(rt::Usual("nav")), nav);
    EXPECT_EQ(Select(rt::Usual("NONE")), 0u);
    ASSERT_TRUE(DbSelectArea(rt::Usual(0)));
    EXPECT_NE(Select(), nav);
    EXPECT_FALSE(Used());
    {
        rddtest::ErrorCapture capture;
        EXPECT_FALSE(DbSkip(1));
        EXPECT_EQ(capture.lastGenCode(), rt::EG_NOTABLE);
        EXPECT_FALSE(DbSelectArea(rt::Usual("NONE")));
        EXPECT_EQ(capture.lastGenCode(), rt::EG_NOALIAS);
        EXPECT_FALSE(DbUseArea(false, "DBFCDX", dir / "nav.dbf", "NAV"));
        EXPECT_EQ(capture.lastGenCode(), rt::EG_DUPALIAS);
        EXPECT_FALSE(Used());
    }
    ASSERT_TRUE(DbSelectArea(rt::Usual("NAV")));
    EXPECT_EQ(Select(), nav);
    EXPECT_EQ(rt::CallFunction("ALIAS", {}).string(), "NAV");
    EXPECT_EQ(rt::CallFunction("RECCOUNT", {}).toInt64(), 1);
    ASSERT_TRUE(DbCloseArea());
    EXPECT_FALSE(Used());
    // Once the area is closed, its alias is empty.
    EXPECT_EQ(Alias(nav), "");
}

TEST_F(Navigation, EachThreadHasItsOwnSelectedArea) {
    makeTable(2);
    uint32_t nav = Select();
    uint32_t seen = 99;
    // A new thread reads its own selection, which is area 1, and the main thread's selection stays
    // on nav.
    std::thread t([&] { seen = Select(); });
    t.join();
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(Select(), nav);
}

// A1 and A2 open the same file shared within one process, so their locks must still exclude each
// other.
TEST_F(Navigation, LocksBetweenTwoAreasOfOneProcess) {
    makeTable(3);
    ASSERT_TRUE(DbCloseArea());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A1", true));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A2", true));
    DbSelectArea(rt::Usual("A1"));
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    EXPECT_TRUE(RLock());
    EXPECT_TRUE(DbRecordInfo(DBRI_LOCKED).asLogic());
    EXPECT_EQ(DbInfo(DBI_GETLOCKARRAY).array().size(), 1u);
    DbSelectArea(rt::Usual("A2"));
    EXPECT_FALSE(DbRLock(rt::Usual(2)));
    EXPECT_TRUE(DbRLock(rt::Usual(3)));
    // FLock fails because A1 holds record 2, and the attempt also drops A2's lock on record 3, so
    // the lock count becomes 0.
    EXPECT_FALSE(FLock());
    EXPECT_EQ(DbInfo(DBI_LOCKCOUNT).toInt64(), 0) << "a file lock attempt releases the record locks first";
    EXPECT_TRUE(DbRLock(rt::Usual(3)));
    {
        rddtest::ErrorCapture capture;
        ASSERT_TRUE(DbGoto(rt::Usual(1)));
        // Record 1 is not locked by A2 on a shared open, so the write raises EG_UNLOCKED.
        FieldPut(1, rt::Usual(77));
        EXPECT_EQ(capture.lastGenCode(), rt::EG_UNLOCKED);
    }
    DbSelectArea(rt::Usual("A1"));
    ASSERT_TRUE(DbUnlock());
    EXPECT_EQ(DbInfo(DBI_LOCKCOUNT).toInt64(), 0);
    DbSelectArea(rt::Usual("A2"));
    EXPECT_TRUE(DbRLock(rt::Usual(2)));
    // DbRLock adds to the lock list, so 2 and 3 are both held.
    EXPECT_EQ(DbInfo(DBI_LOCKCOUNT).toInt64(), 2);
    ASSERT_TRUE(DbUnlock());
    EXPECT_TRUE(FLock());
    EXPECT_TRUE(DbInfo(DBI_ISFLOCK).asLogic());
    DbSelectArea(rt::Usual("A1"));
    // A2's file lock keeps A1 from locking any record until DbUnlockAll releases it.
    EXPECT_FALSE(RLock());
    DbSelectArea(rt::Usual("A2"));
    ASSERT_TRUE(DbUnlockAll());
    DbSelectArea(rt::Usual("A1"));
    EXPECT_TRUE(RLock());
}

// Record 3 is only entered in lplRlock, without a region lock. DBRI_LOCKED still reports it as
// locked, the write to it goes to the file, and DbUnlock must empty the list and release record
// 1's real lock, which A2 then takes.
TEST_F(Navigation, LockListIsTheTruth) {
    makeTable(3);
    ASSERT_TRUE(DbCloseArea());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A1", true));
    WorkArea* a = areaRecord(Select());
    // A layer lists a record it recorded without a region lock.
    ASSERT_TRUE(DbRLock(rt::Usual(1)));
    // The list grows to room for eight entries, and the new entry is stored before the count goes
    // up.
    uint32_t* grown = static_cast<uint32_t*>(rt::MemRealloc(a->lplRlock, 8 * sizeof(uint32_t)));
    ASSERT_NE(grown, nullptr);
    a->lplRlock = grown;
    a->lplRlock[a->ulRlockCount++] = 3;
    EXPECT_TRUE(DbRecordInfo(DBRI_LOCKED, rt::Usual(3)).asLogic());
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    FieldPut(1, rt::Usual(30));
    ASSERT_TRUE(DbUnlock());
    EXPECT_EQ(a->ulRlockCount, 0u);
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A2", true));
    EXPECT_TRUE(DbRLock(rt::Usual(1))) << "unlock-all released the region lock";
    EXPECT_EQ(FieldGet(1).toInt64(), 1);
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(FieldGet(1).toInt64(), 30);
}

// Two areas of one shared table lock, write, unlock and read its records in
// any order; whatever an area reads after moving to a record is what the
// file holds, whether it held the record's lock since reading it, let it go,
// or only listed the record without taking its lock.
TEST_F(Navigation, AMoveShowsTheRecordAsTheFileHoldsIt) {
    constexpr int kRecords = 3;
    makeTable(kRecords);
    ASSERT_TRUE(DbCloseArea());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A1", true));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "nav.dbf", "A2", true));
    const char* aliases[] = {"A1", "A2"};
    // Indexed by record number, so slot 0 is unused; it holds the ID that the file should contain
    // for each record.
    std::vector<int> onFile(kRecords + 1);
    for (int r = 1; r <= kRecords; ++r) onFile[size_t(r)] = r;
    std::set<int> locked[2], listed[2];
    // A fixed seed repeats the same sequence of operations on every run.
    std::mt19937 rng(55);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int step = 0; step < 20000; ++step) {
        // Any failure reports the step at which it happened.
        SCOPED_TRACE(step);
        const int who = pick(2);
        DbSelectArea(rt::Usual(aliases[who]));
        WorkArea* a = areaRecord(Select());
        const int r = 1 + pick(kRecords);
        switch (pick(5)) {
            case 0:
                // A record counts as locked only if it was not already just listed, so writes
                // happen only on records that the model knows hold a real lock.
                if (DbRLock(rt::Usual(r)) && !listed[who].count(r)) locked[who].insert(r);
                break;
            case 1:
                ASSERT_TRUE(DbUnlock());
                locked[who].clear();
                listed[who].clear();
                break;
            case 2:
                if (locked[who].count(r)) {
                    ASSERT_TRUE(DbGoto(rt::Usual(r)));
                    // Values from 100 to 899 can never be confused with the initial IDs 1 to 3.
                    const int value = 100 + pick(800);
                    FieldPut(1, rt::Usual(value));
                    ASSERT_TRUE(DbCommit());
                    onFile[size_t(r)] = value;
                }
                break;
            case 3:
                // DBRI_LOCKED consults the list, so a record that is locked or already listed is
                // not entered twice.
                if (!DbRecordInfo(DBRI_LOCKED, rt::Usual(r)).asLogic()) {
                    // A layer above lists the record without taking its lock.
                    uint32_t* grown = static_cast<uint32_t*>(
                        rt::MemRealloc(a->lplRlock, (a->ulRlockCount + 1) * sizeof(uint32_t)));
                    ASSERT_NE(grown, nullptr);
                    a->lplRlock = grown;
                    a->lplRlock[a->ulRlockCount++] = uint32_t(r);
                    listed[who].insert(r);
                }
                break;
            default: break;
        }
        // Every step ends with a move to r, whose ID must match the model, whatever the operation
        // was.
        ASSERT_TRUE(DbGoto(rt::Usual(r)));
        ASSERT_EQ(FieldGet(1).toInt64(), onFile[size_t(r)]) << aliases[who] << " record " << r;
    }
}

}  // namespace
