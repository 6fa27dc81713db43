// The index driver on tables made by the test: creating tags and bags, order
// numbers and the order list, seeks, scopes, positions and counts, unique
// skips and relations into an indexed child.
#include "cdx_driver_support.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/settings.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Shared helpers for the driver tests. Each test builds its tables in dir, supplied by RddTest,
// and then works on the areas it opens.
class CdxDriver : public RddTest {
protected:
    // ID N(6), NAME C(12), DAY D, OK L, exclusive, with these names and
    // record numbers 1, 2, ...: IDs 10, 20, ..., days from 2024-01-01.
    void makeTable(const std::vector<std::string>& names, bool shared = false) {
        path = dir / "t.dbf";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 6, 0}, {"NAME", "C", 12, 0}, {"DAY", "D", 8, 0},
                                                       {"OK", "L", 1, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", shared));
        // Record n (from 1) gets ID 10*n and DAY 2024-01-01 plus n-1 days. For example, record 3
        // has ID 30 and day 2024-01-03.
        for (size_t i = 0; i < names.size(); ++i) add(int32_t(10 * (i + 1)), names[i], int32_t(i));
    }
    void add(int32_t id, const std::string& name, int32_t dayOffset = 0, bool ok = true) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(id));
        FieldPut(2, rt::Usual(name));
        FieldPut(3, rt::Usual::date(rt::julianFromYmd(2024, 1, 1) + dayOffset));
        FieldPut(4, rt::Usual(ok));
        // Each added record is committed, so the index questions that follow see it written.
        ASSERT_TRUE(DbCommit());
    }
    // fAdditive keeps the tags already open. The tests check through IndexOrd that the new tag
    // becomes the controlling order. A NIL bag puts the tag in the production bag.
    void create(const std::string& tag, const std::string& key, const std::string& cond = {}, bool descending = false,
                bool unique = false, const rt::Usual& bag = {}) {
        DbOrderCondInfo c;
        c.abFor = cond;
        c.fDescending = descending;
        c.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(c));
        ASSERT_TRUE(OrdCreate(bag, rt::Usual(tag), rt::Usual(key), rt::Usual(), unique)) << tag;
    }
    std::vector<std::string> namesInOrder() {
        std::vector<std::string> out;
        // trimView drops the padding of the C(12) field, so names compare as they were written.
        for (DbGoTop(); !Eof(); DbSkip(1)) out.push_back(std::string(rt::trimView(FieldGet(2).str())));
        return out;
    }
    std::string path;
};

TEST_F(CdxDriver, CreatingTagsMakesTheProductionBagAndTheControllingOrder) {
    makeTable({"rossi", "Bianchi", "verdi", "Anna", "bianchi"});
    create("NAME", "UPPER(NAME)");
    EXPECT_TRUE(ostest::exists(dir / "t.cdx")) << "the production bag follows the table's name and case";
    EXPECT_EQ(IndexOrd(), 1u);
    EXPECT_EQ(OrdName(), "NAME");
    EXPECT_EQ(RecNo(), 4u) << "a new tag goes to its top";
    // UPPER(NAME) makes "Bianchi" (2) and "bianchi" (5) equal keys, and the lower record comes
    // first: Anna 4, Bianchi 2, bianchi 5, rossi 1, verdi 3.
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{4, 2, 5, 1, 3}));
    create("ID", "ID");
    EXPECT_EQ(IndexOrd(), 2u);
    EXPECT_EQ(cdxdriver::walkBackward(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // DAYS is a descending tag in a separate bag named other. DTOS keys follow the day offsets 0
    // to 4, so record 5, the latest day, leads.
    create("DAYS", "DTOS(DAY)", {}, true, false, rt::Usual("other"));
    EXPECT_TRUE(ostest::exists(dir / "other.cdx"));
    EXPECT_EQ(IndexOrd(), 3u);
    EXPECT_EQ(OrdBagName(), "other");
    EXPECT_EQ(OrdBagName(rt::Usual("NAME")), "t");
    EXPECT_EQ(OrdInfo(DBOI_FULLPATH).string(), dir / "other.cdx");
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
    ASSERT_TRUE(DbCloseAll());
    EXPECT_EQ(rddtest::readFile(path)[28] & 0x01, 0x01) << "the table header marks its production bag";

    // Reopened: the production bag alone, no order controls.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T"));
    // Only the two tags of the production bag come back; other.cdx needs OrdListAdd.
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 2);
    EXPECT_EQ(IndexOrd(), 0u);
    EXPECT_EQ(OrdNumber(rt::Usual("ID")), 2u);
    ASSERT_TRUE(OrdListAdd(rt::Usual("other")));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 3);
    EXPECT_EQ(IndexOrd(), 3u) << "the first order of an added bag controls when none did";
    EXPECT_EQ(RecNo(), 5u);
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT, rt::Usual("other")).toInt64(), 1);
    // The same bag, named this time by its full path, is not added a second time.
    ASSERT_TRUE(OrdListAdd(rt::Usual(dir / "other.cdx"))) << "a bag already open stays once";
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 3);
    ASSERT_TRUE(OrdListClear());
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 2) << "the production bag stays with its table";
    EXPECT_EQ(IndexOrd(), 0u);
    EXPECT_EQ(RecNo(), 5u) << "closing bags does not move";

    OrdSetFocus(rt::Usual("ID"));
    // After NAME is destroyed, ID moves from order 2 to order 1, and the reopen below confirms
    // that the bag keeps only ID.
    ASSERT_TRUE(OrdDestroy(rt::Usual("NAME")));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 1);
    EXPECT_EQ(OrdNumber(rt::Usual("ID")), 1u);
    EXPECT_EQ(IndexOrd(), 1u) << "the controlling order is renumbered";
    ASSERT_TRUE(DbCloseAll());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T"));
    EXPECT_EQ(OrdName(rt::Usual(1)), "ID");
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 1);
}

TEST_F(CdxDriver, FocusByNumberNameAndNothing) {
    makeTable({"b", "a", "c"});
    create("NAME", "NAME");
    create("ID", "ID");
    // The name matches regardless of case: "name" selects NAME, and the previous order's name is
    // the answer.
    EXPECT_EQ(OrdSetFocus(rt::Usual("name")).string(), "ID") << "answers the order that controlled";
    EXPECT_EQ(IndexOrd(), 1u);
    EXPECT_EQ(OrdSetFocus().string(), "NAME") << "NIL only asks";
    EXPECT_EQ(IndexOrd(), 1u);
    OrdSetFocus(rt::Usual("NOPE"));
    EXPECT_EQ(IndexOrd(), 1u) << "an unknown order changes nothing";
    // Order 0 is the natural order, so the walk follows record numbers.
    OrdSetFocus(rt::Usual(0));
    EXPECT_EQ(IndexOrd(), 0u);
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{1, 2, 3}));
    OrdSetFocus(rt::Usual(2));
    EXPECT_EQ(OrdName(), "ID");
    // An empty name also clears focus, as order 0 did.
    OrdSetFocus(rt::Usual(""));
    EXPECT_EQ(IndexOrd(), 0u);
}

TEST_F(CdxDriver, SeekFindsExactPartialSoftAndLastKeys) {
    makeTable({"ALFA", "GAMMA", "BETA", "ALFA", "DELTA", "GAMMA"});
    create("NAME", "NAME");
    // The NAME order is ALFA 1, ALFA 4, BETA 3, DELTA 5, GAMMA 2, GAMMA 6, and after six records
    // EOF is record 7. A soft BZ stops on the next key, DELTA 5. A soft last BZ stops on the key
    // below, BETA 3. An empty key matches the first entry. "alfa" misses because the key is NAME
    // unchanged.
    struct Case {
        rt::Usual key;
        bool soft, last, found;
        uint32_t recno;  // 7: end of file
    } cases[] = {
        {rt::Usual("BETA"), false, false, true, 3},   {rt::Usual("ALFA"), false, false, true, 1},
        {rt::Usual("ALFA"), false, true, true, 4},    {rt::Usual("G"), false, false, true, 2},
        {rt::Usual("G"), false, true, true, 6},       {rt::Usual("BZ"), false, false, false, 7},
        {rt::Usual("BZ"), true, false, false, 5},     {rt::Usual("BZ"), true, true, false, 3},
        {rt::Usual("ZULU"), true, false, false, 7},   {rt::Usual("ZULU"), true, true, false, 6},
        {rt::Usual("A"), true, true, true, 4},        {rt::Usual(""), false, false, true, 1},
        {rt::Usual("ALFA        X"), false, false, true, 1},  // cut to the key's length
        {rt::Usual("alfa"), false, false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.str()) + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
        EXPECT_EQ(DbSeek(c.key, rt::Usual(c.soft), c.last), c.found);
        EXPECT_EQ(Found(), c.found);
        EXPECT_EQ(RecNo(), c.recno);
        EXPECT_EQ(Eof(), c.recno == 7);
    }
    // SET SOFTSEEK stands in for a missing soft flag.
    rt::Set(rt::SET_SOFTSEEK, rt::Usual(true));
    EXPECT_FALSE(DbSeek(rt::Usual("BZ")));
    EXPECT_EQ(RecNo(), 5u);
    // A skip goes on from where the seek landed.
    ASSERT_TRUE(DbSeek(rt::Usual("BETA")));
    ASSERT_TRUE(DbSkip(1));
    EXPECT_EQ(RecNo(), 5u);
    ASSERT_TRUE(DbSkip(-2));
    EXPECT_EQ(RecNo(), 4u);
}

TEST_F(CdxDriver, SeekOnNumericDateAndLogicalKeys) {
    makeTable({"a", "b", "c", "d"});
    DbGoto(rt::Usual(3));
    FieldPut(4, rt::Usual(false));
    ASSERT_TRUE(DbCommit());
    // IDs are 10 to 40 by record, and record 3 has OK false.
    create("ID", "ID");
    EXPECT_TRUE(DbSeek(rt::Usual(30)));
    EXPECT_EQ(RecNo(), 3u);
    EXPECT_TRUE(DbSeek(rt::Usual(20.0)));
    EXPECT_EQ(RecNo(), 2u);
    // A soft 25 finds no match and lands on the next key, 30, which is record 3.
    EXPECT_FALSE(DbSeek(rt::Usual(25), rt::Usual(true)));
    EXPECT_EQ(RecNo(), 3u);
    EXPECT_EQ(OrdKeyVal().asDouble(), 30.0);
    create("DAY", "DAY");
    EXPECT_TRUE(DbSeek(rt::Usual::date(rt::julianFromYmd(2024, 1, 2))));
    EXPECT_EQ(RecNo(), 2u);
    EXPECT_EQ(OrdKeyVal().asDate(), rt::julianFromYmd(2024, 1, 2));
    create("OK", "OK");
    // False sorts before true, so the only false key, record 3, is found. A last seek for true
    // lands on the highest true record, 4.
    EXPECT_TRUE(DbSeek(rt::Usual(false)));
    EXPECT_EQ(RecNo(), 3u);
    EXPECT_TRUE(DbSeek(rt::Usual(true), rt::Usual(), true));
    EXPECT_EQ(RecNo(), 4u);

    // A key of another type is a data type error, and the area stays.
    rddtest::ErrorCapture errors;
    // A character key on the logical OK tag fails with one data type error and leaves the record
    // where it was.
    EXPECT_FALSE(DbSeek(rt::Usual("x")));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.lastGenCode(), rt::EG_DATATYPE);
    EXPECT_EQ(RecNo(), 4u);
}

TEST_F(CdxDriver, SeekPassesOverDeletedAndFilteredRecords) {
    makeTable({"A", "B", "B", "B", "C"});
    create("NAME", "NAME");
    // Records 2 and 3 hold B and are deleted, so record 4 is the only B left visible.
    for (uint32_t r : {2u, 3u}) {
        DbGoto(rt::Usual(int32_t(r)));
        ASSERT_TRUE(DbDelete());
    }
    SetDeleted(true);
    EXPECT_TRUE(DbSeek(rt::Usual("B")));
    EXPECT_EQ(RecNo(), 4u);
    // The filter hides record 4 too. A soft B then lands on C 5, and a last seek goes back past
    // all three B records to A 1.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("RECNO() != 4")));
    EXPECT_FALSE(DbSeek(rt::Usual("B"), rt::Usual(true)));
    EXPECT_EQ(RecNo(), 5u);
    EXPECT_FALSE(DbSeek(rt::Usual("B"), rt::Usual(true), true)) << "backwards from the last B";
    EXPECT_EQ(RecNo(), 1u);
}

TEST_F(CdxDriver, ScopesBoundTheOrder) {
    makeTable({"ANNA", "BRUNO", "BEA", "CARLA", "DINO", "DORA", "ELIO"});
    create("ID", "ID");
    // No top scope is set yet, so the first call answers NIL.
    EXPECT_TRUE(OrdScope(0, rt::Usual(30)).isNil());
    OrdScope(1, rt::Usual(55));
    EXPECT_EQ(OrdScope(0, rt::Usual(30)).asDouble(), 30.0) << "answers the scope it replaces";
    EXPECT_EQ(OrdInfo(DBOI_SCOPETOP).asDouble(), 30.0);
    // With scopes 30 to 55 over IDs 10 to 70, only records 3, 4 and 5 remain, in both directions.
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(cdxdriver::walkBackward(), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(OrdKeyCount().toInt64(), 3);
    ASSERT_TRUE(DbGoto(rt::Usual(4)));
    EXPECT_EQ(OrdKeyNo().toInt64(), 2);
    ASSERT_TRUE(OrdKeyGoto(3));
    EXPECT_EQ(RecNo(), 5u);
    // Position 4 is past the three keys in scope, so the area ends at EOF.
    EXPECT_FALSE(OrdKeyGoto(4));
    EXPECT_TRUE(Eof());
    // Every seek stays inside 30..55 and treats record 8 as EOF. 10 is below the scope: an exact
    // seek fails, and a soft seek stops on the first key in scope, 30 (record 3). A soft 60 falls
    // past the end. A soft last 60 stops on the highest key in scope, 50 (record 5). A soft last
    // 10 has nothing below it in the scope.
    struct Case {
        int32_t key;
        bool soft, last, found;
        uint32_t recno;
    } seeks[] = {{40, false, false, true, 4}, {10, false, false, false, 8}, {10, true, false, false, 3},
                 {60, true, false, false, 8}, {60, true, true, false, 5},   {10, true, true, false, 8}};
    for (const Case& c : seeks) {
        SCOPED_TRACE(std::to_string(c.key) + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
        EXPECT_EQ(DbSeek(rt::Usual(c.key), rt::Usual(c.soft), c.last), c.found);
        EXPECT_EQ(RecNo(), c.recno);
    }
    // Clearing the top scope leaves the bottom scope of 55, so records 1 to 5 remain; clearing the
    // bottom scope too restores all 7.
    OrdScope(0);
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    OrdScope(1);
    EXPECT_EQ(OrdKeyCount().toInt64(), 7);

    // Character scopes match by prefix; in a descending order the top scope
    // is the greater key.
    create("NAME", "NAME", {}, true);
    OrdScope(0, rt::Usual("D"));
    OrdScope(1, rt::Usual("B"));
    EXPECT_EQ(namesInOrder(), (std::vector<std::string>{"DORA", "DINO", "CARLA", "BRUNO", "BEA"}));
    ASSERT_TRUE(OrdSetFocus(rt::Usual("ID")).isString());
    EXPECT_EQ(OrdKeyCount().toInt64(), 7) << "scopes belong to their order";
    rddtest::ErrorCapture errors;
    // A character scope on the numeric ID order is a data type error.
    OrdScope(0, rt::Usual("x"));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_DATATYPE);
}

TEST_F(CdxDriver, PositionsAndCountsHonourFiltersAndDeletedRecords) {
    // The NAME order is A 5, B 4, C 3, D 2, E 1, so record 3 is at position 3.
    makeTable({"E", "D", "C", "B", "A"});
    create("NAME", "NAME");
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(OrdKeyNo().toInt64(), 3);
    EXPECT_EQ(OrdKeyCount().toInt64(), 5);
    ASSERT_TRUE(DbGoto(rt::Usual(4)));
    ASSERT_TRUE(DbDelete());
    SetDeleted(true);
    // With B 4 deleted and hidden, C 3 is second of four keys.
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(OrdKeyCount().toInt64(), 4);
    EXPECT_EQ(OrdKeyNo().toInt64(), 2);
    EXPECT_EQ(RecNo(), 3u) << "counting does not move";
    // The filter also hides A, which leaves C, D and E. C is first, and position 2 is D, record 2.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("NAME != 'A'")));
    EXPECT_EQ(OrdKeyCount().toInt64(), 3);
    EXPECT_EQ(OrdKeyNo().toInt64(), 1);
    ASSERT_TRUE(OrdKeyGoto(2));
    EXPECT_EQ(RecNo(), 2u);
    SetDeleted(false);
    ASSERT_TRUE(DbClearFilter());
    // With nothing hidden, D 2 is fourth again.
    EXPECT_EQ(OrdKeyNo().toInt64(), 4);
    ASSERT_TRUE(DbGoBottom());
    ASSERT_TRUE(DbSkip(1));
    EXPECT_EQ(OrdKeyNo().toInt64(), 0) << "end of file has no position";
}

// The count and position questions see the current record's pending change,
// as every move does: they write it first.
TEST_F(CdxDriver, CountsAndPositionsSeeThePendingChange) {
    ASSERT_TRUE(DbCreate(dir / "p.dbf", rddtest::structure({{"NUM", "N", 6, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "p.dbf", "P", false));
    create("NUM", "NUM");
    // The appends are not committed. Each move writes the record before it, and the count writes
    // the last one.
    for (int32_t n : {1, 2, 3}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(n));
    }
    EXPECT_EQ(OrdKeyCount().toInt64(), 3) << "the third append is counted";
    EXPECT_EQ(OrdKeyNo().toInt64(), 3);
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    // Record 1 now holds 5, giving keys 2, 3 and 5, so the changed key is third.
    FieldPut(1, rt::Usual(5));
    EXPECT_EQ(OrdKeyNo().toInt64(), 3) << "the changed key's place";
    EXPECT_EQ(OrdKeyCount().toInt64(), 3);

    // LIVE becomes the controlling order and keeps only records that are not deleted.
    create("LIVE", "NUM", "!DELETED()");
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    ASSERT_TRUE(DbDelete());
    // After record 2 is deleted, LIVE holds 3 and 5. Record 2 has no place, and record 3 is first.
    EXPECT_EQ(OrdKeyCount().toInt64(), 2) << "the deleted record left the FOR tag";
    EXPECT_EQ(OrdKeyNo().toInt64(), 0);
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(OrdKeyNo().toInt64(), 1);

    // Two appends in a row: the first is written by the second, the second by the question.
    ASSERT_TRUE(DbCreate(dir / "q.dbf", rddtest::structure({{"NUM", "N", 6, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "q.dbf", "Q", false));
    create("NUM", "NUM");
    for (int32_t n : {1, 2}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(n));
    }
    EXPECT_EQ(OrdKeyNo().toInt64(), 2);
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    FieldPut(1, rt::Usual(5));
    // Record 1 now holds 5, giving keys 2 and 5, so it is second.
    EXPECT_EQ(OrdKeyNo().toInt64(), 2);
}

// With no key inside the scopes both ends leave the area at EOF and BOF.
TEST_F(CdxDriver, AnEmptyScopeLeavesBothEndsAtEofAndBof) {
    ASSERT_TRUE(DbCreate(dir / "e.dbf", rddtest::structure({{"NUM", "N", 6, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "e.dbf", "E", false));
    // The keys are 1, 2 and 3, and the scope 5..9 below holds none of them.
    for (int32_t n : {3, 1, 2}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(n));
    }
    create("NUM", "NUM");
    OrdScope(0, rt::Usual(5));
    OrdScope(1, rt::Usual(9));
    // Top, then bottom, then top again checks that neither end leaves a state the next call
    // depends on.
    for (bool top : {true, false, true}) {
        SCOPED_TRACE(top ? "top" : "bottom");
        ASSERT_TRUE(top ? DbGoTop() : DbGoBottom());
        EXPECT_TRUE(Eof());
        EXPECT_TRUE(Bof());
    }
    // Now the scope holds keys 1 and 2, but the filter NUM > 2 hides both.
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("NUM > 2")));
    OrdScope(0);
    OrdScope(1, rt::Usual(2));
    ASSERT_TRUE(DbGoBottom());
    EXPECT_TRUE(Eof()) << "every record in the scope filtered out";
    EXPECT_TRUE(Bof());
}

// A process that opens many more index files than it keeps anything of: every
// open after the first few dozen still works.
TEST_F(CdxDriver, HundredsOfIndexFilesOpenedOneAfterAnother) {
    // 150 tables are created, each with one tag. Then every table is reopened shared in two
    // rounds, 300 more opens, and each one is closed before the next.
    const int tables = 150;
    for (int i = 0; i < tables; ++i) {
        const std::string p = dir / ("m" + std::to_string(i) + ".dbf");
        ASSERT_TRUE(DbCreate(p, rddtest::structure({{"NAME", "C", 10, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", p, "M", false));
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual("n" + std::to_string(i)));
        create("NAME", "NAME");
        ASSERT_TRUE(DbCloseArea());
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < tables; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / ("m" + std::to_string(i) + ".dbf"), "M", true));
            OrdSetFocus(rt::Usual("NAME"));
            ASSERT_EQ(OrdKeyCount().toInt64(), 1);
            ASSERT_TRUE(DbGoTop());
            ASSERT_EQ(OrdKeyNo().toInt64(), 1);
            ASSERT_TRUE(DbCloseArea());
        }
}

TEST_F(CdxDriver, SkipsFromARecordOutsideTheOrderGoToItsNeighbours) {
    // Record 3 has OK false, so the FOR OK tags ASC and DESC leave it out.
    makeTable({"A", "B", "C", "D", "E"});
    DbGoto(rt::Usual(3));
    FieldPut(4, rt::Usual(false));
    create("ASC", "NAME", "OK");
    create("DESC", "NAME", "OK", true);
    struct Case {
        const char* order;
        int32_t skip;
        uint32_t recno;
    } cases[] = {{"ASC", 1, 4}, {"ASC", -1, 2}, {"DESC", 1, 2}, {"DESC", -1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " " + std::to_string(c.skip));
        OrdSetFocus(rt::Usual(c.order));
        ASSERT_TRUE(DbGoto(rt::Usual(3)));
        EXPECT_EQ(OrdKeyNo().toInt64(), 0) << "the record has no place in the order";
        ASSERT_TRUE(DbSkip(c.skip));
        EXPECT_EQ(RecNo(), c.recno);
    }
}

TEST_F(CdxDriver, SkipUniqueVisitsEachKeyOnce) {
    // The NAME order is A 2, A 5, B 1, B 3, C 4, C 6, C 7, so the first record of each key is 2, 1
    // and 4.
    makeTable({"B", "A", "B", "C", "A", "C", "C"});
    create("NAME", "NAME");
    std::vector<uint32_t> firsts;
    for (DbGoTop(); !Eof(); OrdSkipUnique()) firsts.push_back(RecNo());
    EXPECT_EQ(firsts, (std::vector<uint32_t>{2, 1, 4}));
    ASSERT_TRUE(DbGoBottom());
    // From the bottom, C 7, a unique skip back lands on a B record.
    ASSERT_TRUE(OrdSkipUnique(-1));
    EXPECT_EQ(FieldGet(2).string().substr(0, 1), "B");
    // The count through the macro compiler covers all seven keys, with no scope or filter set.
    EXPECT_EQ(rt::MacroEval("ORDKEYCOUNT()").toInt64(), 7) << "the order functions by name";
}

// The parent table of three records (ID 10, 20, 30) related by ID to a child
// indexed on PID, whose NOTE names the parent ("c10"...).
class CdxRelation : public CdxDriver {
protected:
    void relatedChild();
};

void CdxRelation::relatedChild() {
    makeTable({"one", "two", "three"});
    // The parent's area is kept so that it can be selected again, because opening the child
    // selects the child's area.
    uint32_t parent = Select();
    ASSERT_TRUE(DbCreate(dir / "child.dbf", rddtest::structure({{"PID", "N", 6, 0}, {"NOTE", "C", 8, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "child.dbf", "CHILD"));
    for (auto [pid, note] : {std::pair{30, "c30"}, std::pair{10, "c10"}, std::pair{20, "c20"}}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(pid));
        FieldPut(2, rt::Usual(note));
    }
    create("PID", "PID");
    DbSetSelect(parent);
    // The relation is set from the parent. Each parent move seeks its ID in the child's PID tag.
    ASSERT_TRUE(DbSetRelation(rt::Usual("CHILD"), rt::Usual(), rt::Usual("ID")));
}

TEST_F(CdxRelation, RelationSeeksTheIndexedChild) {
    relatedChild();
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    // Record 2 has ID 20. NOTE is C(8), so the value comes back padded.
    EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "c20     ");
    ASSERT_TRUE(DbSkip(-1));
    EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "c10     ");
    ASSERT_TRUE(DbSkip(2));
    EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "c30     ");
}

// A key count or position under a filter that reads the child walks the
// records; the child ends with its parent's record, not the last one walked.
TEST_F(CdxRelation, AWalkUnderAFilterThatReadsTheChildLeavesItWithItsParent) {
    relatedChild();
    create("NAME", "NAME");
    ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("CHILD->PID > 0")));
    for (const char* call : {"ORDKEYCOUNT()", "ORDKEYNO()"}) {
        SCOPED_TRACE(call);
        // In NAME order the walk ends on record 2.
        ASSERT_TRUE(DbGoto(rt::Usual(1)));
        EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "c10     ");
        // Whatever record the walk ends on, the parent is back on record 1 afterwards and the
        // child follows it to c10.
        rt::MacroEval(call);
        EXPECT_EQ(RecNo(), 1u);
        EXPECT_EQ(rt::MacroEval("CHILD->NOTE").string(), "c10     ");
    }
}

}  // namespace
