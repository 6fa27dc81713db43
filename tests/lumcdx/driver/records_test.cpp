// Writing records: stamps, the reuse of deleted rows, the guard on the hidden
// columns and what a NIL write stores.
#include <algorithm>

#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/stamps.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/object.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/wallclock.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

// A stamp is eight bytes: the day number, then the seconds, each big-endian, as the 0x01020304
// case shows (3600 seconds end in bytes 0E 10). So comparing bytes compares moments. The steps
// from 255 to 256 seconds and from d to d+256 check that a carry into the next byte still sorts
// upward, and the hex text keeps the same order.
TEST(Stamps, ByteOrderIsTimeOrder) {
    const int32_t d = rt::julianFromYmd(2024, 12, 31);
    // In time order.
    const std::vector<std::pair<rt::Usual, rt::Usual>> moments = {
        {rt::Usual::date(0), rt::Usual(0)},
        {rt::Usual::date(d), rt::Usual("00:00:00")},
        {rt::Usual::date(d), rt::Usual("00:00:01")},
        {rt::Usual::date(d), rt::Usual(255)},
        {rt::Usual::date(d), rt::Usual(256)},
        {rt::Usual::date(d), rt::Usual("23:59:59")},
        {rt::Usual::date(d + 1), rt::Usual("00:00:00")},
        {rt::Usual::date(d + 256), rt::Usual(1)},
    };
    std::vector<std::string> stamps, hex;
    for (const auto& [date, time] : moments) {
        stamps.push_back(__MakeDateTime(date, time));
        hex.push_back(stampHex(rt::Usual(stamps.back())));
    }
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_TRUE(std::is_sorted(hex.begin(), hex.end()));
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_NE(stamps[i - 1], stamps[i]) << i;
    EXPECT_EQ(__MakeDateTime(rt::Usual::date(0x01020304), rt::Usual("01:00:00")),
              std::string("\x01\x02\x03\x04\x00\x00\x0E\x10", 8));
    EXPECT_EQ(__MakeDateTime(rt::Usual::date(5), rt::Usual()), std::string("\0\0\0\x05\0\0\0\0", 8))
        << "a time that is neither text nor number gives 0 seconds";
    // HexEncodeBin writes two upper-case hex digits per byte. DTSerialize writes each byte's
    // decimal code followed by a semicolon.
    EXPECT_EQ(HexEncodeBin(std::string("\x00\xAB\x7F", 3)), "00AB7F");
    EXPECT_EQ(HexEncodeBin(""), "");
    EXPECT_EQ(DTSerialize("AB"), "65;66;");
    EXPECT_EQ(DTSerialize(""), "");
}

class Records : public LumTest {
protected:
    void TearDown() override {
        if (previous_) rt::setLocalClock(previous_);
        LumTest::TearDown();
    }
    // The clock answers milliseconds, hence seconds * 1000. Only the first replaced clock is kept,
    // so TearDown restores the original however often a test moves the time.
    void fixClock(int32_t julian, int32_t seconds) {
        rt::LocalClock old = rt::setLocalClock([=] { return rt::LocalTime{julian, seconds * 1000}; });
        if (!previous_) previous_ = old;
    }
    // A table of five rows whose settings ask for recycling, open again (with LUMROW_DEL).
    std::string recyclingTable(int mode, bool shared = false) {
        // The settings file is written before the table is created so its RecycleDeleted mode
        // takes effect. The table is then reopened under alias R, where the LUMROW_DEL tag is
        // expected.
        rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=" + std::to_string(mode) + "\r\n");
        const std::string file = path("RECYCLE.DBF");
        createAndOpen(file, structure({{"NAME", "C", 6, 0}}));
        for (int i = 1; i <= 5; ++i) appendRow({rt::Usual("row " + std::to_string(i))});
        rdd::DbCloseAll();
        EXPECT_TRUE(open(file, shared, "R"));
        EXPECT_NE(rdd::OrdNumber(rt::Usual("LUMROW_DEL")), 0u);
        return file;
    }
    // This leaves the row locked; callers release it with DbUnlock or by closing the table.
    void deleteRow(int recno) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(recno)));
        ASSERT_TRUE(rdd::RLock());
        ASSERT_TRUE(rdd::DbDelete());
        ASSERT_TRUE(rdd::DbCommit());
    }
    rt::LocalClock previous_;
};

// Rows 2 and 4 are deleted and row 2 is held by another area, so the append reuses row 4 and the
// file does not grow (RecCount stays 5). The reused row is blanked but draws a fresh id, 6, from a
// counter the five appends left at 5, and gets an insert stamp at the new time 200.
TEST_F(Records, AppendReusesTheFirstLockableDeletedRow) {
    const int32_t day = rt::julianFromYmd(2025, 1, 2);
    fixClock(day, 100);
    const std::string file = recyclingTable(1, true);
    deleteRow(2);
    deleteRow(4);
    rdd::DbUnlock();
    // Another area of this process holds row 2: it is skipped.
    ASSERT_TRUE(open(file, true, "OTHER"));
    ASSERT_TRUE(rdd::DbRLock(rt::Usual(2)));
    rdd::DbSelectArea(rt::Usual("R"));

    fixClock(day, 200);
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 4u);
    EXPECT_EQ(rdd::RecCount(), 5u);
    EXPECT_FALSE(rdd::Deleted());
    EXPECT_EQ(rdd::FieldGet(1).string(), "      ") << "blank contents";
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 6) << "a new id";
    EXPECT_EQ(rdd::FieldGet(2).string(), __MakeDateTime(rt::Usual::date(day), rt::Usual(200))) << "a new insert stamp";
    rdd::FieldPut(1, rt::Usual("reused"));
    ASSERT_TRUE(rdd::DbCommit());
    EXPECT_EQ(rdd::Select(), rdd::Select(rt::Usual("R"))) << "the caller's area stays selected";
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file));
    rdd::DbGoto(rt::Usual(4));
    EXPECT_EQ(rdd::FieldGet(1).string(), "reused");
    // A reuse still draws from the counter, which reaches 6. Once the other area is closed, row 2
    // is free and takes id 7.
    EXPECT_EQ(headerCounter(file), 6u);
    // The next append takes row 2, now free.
    rdd::DbAppend();
    EXPECT_EQ(rdd::RecNo(), 2u);
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 7);
}

// In mode 2, deleting a row blanks its whole record, stamps and id included.
TEST_F(Records, ModeTwoBlanksADeletedRowAndLeavesItsStampAlone) {
    const int32_t day = rt::julianFromYmd(2025, 1, 2);
    fixClock(day, 100);
    const std::string file = recyclingTable(2);
    deleteRow(3);
    rdd::DbCloseAll();
    // The raw record is the deletion mark followed by 6 + 8 + 8 + 8 spaces: the name and the three
    // hidden columns.
    EXPECT_EQ(rawRecord(file, 3), "*" + std::string(6 + 8 + 8 + 8, ' '));

    ASSERT_TRUE(open(file));
    rdd::DbGoto(rt::Usual(3));
    fixClock(day, 500);
    // A write to the deleted row gets no update stamp, while the same write to live row 1 is
    // stamped with the time 500.
    rdd::FieldPut(1, rt::Usual("later"));
    rdd::DbCommit();
    EXPECT_EQ(rdd::FieldGet(3).string(), std::string(8, ' ')) << "no update stamp on a deleted row";
    rdd::DbGoto(rt::Usual(1));
    rdd::FieldPut(1, rt::Usual("live"));
    rdd::DbCommit();
    EXPECT_EQ(rdd::FieldGet(3).string(), __MakeDateTime(rt::Usual::date(day), rt::Usual(500)));
    // And the blanked row is taken by the next append.
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 3u);
    EXPECT_EQ(rdd::RecCount(), 5u);
}

// The plain DBFCDX driver recalls row 2 without touching LUMROW_DEL, so the tag still lists a row
// that is live. The next append drops that tag and adds a new row 6 instead of reusing one.
TEST_F(Records, AnInconsistentRecycleTagIsDroppedAndTheAppendGoesOn) {
    const std::string file = recyclingTable(1);
    deleteRow(2);
    rdd::DbCloseAll();
    // The plain driver recalls the row without the index.
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(false));
    ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", file, {}, false, false));
    rdd::DbGoto(rt::Usual(2));
    rdd::DbRecall();
    rdd::DbCloseAll();
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));

    ASSERT_TRUE(open(file));
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 6u);
    EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMROW_DEL")), 0u);
}

TEST_F(Records, HiddenColumnsAreTheDriversWhileItKeepsThem) {
    const int32_t day = rt::julianFromYmd(2025, 1, 2);
    fixClock(day, 100);
    createAndOpen(path("G.DBF"), structure({{"NAME", "C", 6, 0}}));
    appendRow({rt::Usual("row")});
    rdd::DbCommit();
    const std::string now = __MakeDateTime(rt::Usual::date(day), rt::Usual(100));
    // PutValue takes a zero-based column, hence col - 1. While LAUTOUPDATEFIELDS is on, writes to
    // hidden columns 2 to 4 answer 0 but change nothing: the insert stamp keeps the clock's time
    // and the id stays 1.
    for (uint32_t col : {2u, 3u, 4u}) EXPECT_EQ(rdd::dispatch<rdd::Slot::PutValue>(area(), col - 1, rt::Usual("12345678")), 0);
    rdd::DbCommit();
    EXPECT_EQ(rdd::FieldGet(2).string(), now);
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 1);

    // With automatic fields off, column 2 stores eight bytes of text as given and a date-and-time
    // array as a stamp. A number leaves the previous stamp in place.
    state()->LAUTOUPDATEFIELDS = false;
    struct Case {
        rt::Usual value;
        std::string stored;
    } cases[] = {
        {rt::Usual("ABCDEFGH"), "ABCDEFGH"},
        {rt::Usual(rt::Array{rt::Usual::date(day + 1), rt::Usual("00:01:00")}),
         __MakeDateTime(rt::Usual::date(day + 1), rt::Usual(60))},
        {rt::Usual(42), __MakeDateTime(rt::Usual::date(day + 1), rt::Usual(60))},  // ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rdd::dispatch<rdd::Slot::PutValue>(area(), 1u, c.value), 0);
        EXPECT_EQ(rdd::FieldGet(2).string(), c.stored);
    }
}

// A compiled script that answers a number, as a trigger slot holds it.
rt::Usual script(int answer) {
    rt::Usual o = rt::CreateInstance(rt::Symbol("RAVURIRI"));
    rt::IVarPut(o, rt::Symbol("SOURCECODE"),
                rt::Usual("FUNCTION Trigger(nArea)\r\nRETURN " + std::to_string(answer)));
    // A compile that fails is reported here, before any trigger slot receives the object.
    EXPECT_TRUE(rt::Send(o, rt::Symbol("COMPILE")).asLogic());
    return o;
}

// A -1 from the before-insert trigger stops the append before a row exists. A -1 from the
// after-insert trigger fails an append whose row was already added. For delete, -1 before vetoes
// and the row stays live, while -1 after fails a delete that stays done. Any other after-delete
// answer, such as 5, counts as success.
TEST_F(Records, TriggersAroundAppendAndDelete) {
    createAndOpen(path("TRIG.DBF"), structure({{"NAME", "C", 6, 0}}));
    appendRow({rt::Usual("one")});
    rdd::DbCommit();
    state()->ABTRIGGERNEW = script(-1);
    EXPECT_FALSE(rdd::DbAppend()) << "BeforeInsert vetoes";
    EXPECT_EQ(rdd::RecCount(), 1u);
    state()->ABTRIGGERNEW = script(0);
    state()->ABTRIGGERAFTERNEW = script(-1);
    EXPECT_FALSE(rdd::DbAppend()) << "AfterInsert answers -1 although the row exists";
    EXPECT_EQ(rdd::RecCount(), 2u);
    state()->ABTRIGGERDELETE = script(-1);
    EXPECT_EQ(lumDelete(area()), rdd::FAILURE);
    EXPECT_FALSE(rdd::Deleted());
    state()->ABTRIGGERDELETE = script(1);
    state()->ABTRIGGERAFTERDELETE = script(5);
    EXPECT_EQ(lumDelete(area()), rdd::SUCCESS) << "an AfterDelete result other than -1 is no failure";
    EXPECT_TRUE(rdd::Deleted());
    // The row is recalled so the last case deletes a live row again.
    rdd::DbRecall();
    state()->ABTRIGGERAFTERDELETE = script(-1);
    EXPECT_EQ(lumDelete(area()), rdd::FAILURE) << "-1 fails the delete that happened";
    EXPECT_TRUE(rdd::Deleted());
}

// A NIL write stores each field's empty value: spaces, zero, date 0 and false.
TEST_F(Records, NilStoresTheEmptyValueOfTheField) {
    createAndOpen(path("N.DBF"),
                  structure({{"C", "C", 4, 0}, {"N", "N", 6, 2}, {"I", "N", 3, 0}, {"D", "D", 8, 0}, {"L", "L", 1, 0}}));
    appendRow({rt::Usual("abcd"), rt::Usual(1.5), rt::Usual(7), rt::Usual::date(rt::julianFromYmd(2020, 1, 1)),
               rt::Usual(true)});
    for (uint32_t i = 1; i <= 5; ++i) rdd::FieldPut(i, rt::Usual());
    rdd::DbCommit();
    EXPECT_EQ(rdd::FieldGet(1).string(), "    ");
    EXPECT_EQ(rdd::FieldGet(2).asDouble(), 0.0);
    EXPECT_EQ(rdd::FieldGet(3).toInt64(), 0);
    EXPECT_EQ(rdd::FieldGet(4).asDate(), 0);
    EXPECT_FALSE(rdd::FieldGet(5).asLogic());
    // Field 8 is the id column, after the five user fields and the two stamps. __WriteEmptyRecord
    // blanks the row but keeps the id it had.
    __WriteEmptyRecord(area());
    EXPECT_EQ(rdd::FieldGet(8).toInt64(), 1) << "the row id keeps its value";
}

}  // namespace
}  // namespace lumtest
