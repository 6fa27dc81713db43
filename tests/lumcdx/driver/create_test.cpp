// Create: the hidden columns added to the caller's structure, header bytes 16
// to 22, enciphered tables read back after a reopen, and tables of this driver
// read through the plain DBFCDX driver.
#include "driver_test_support.h"
#include "lumcdx/driver/area_state.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/wallclock.h"

namespace lumtest {
namespace {

using lumcdx::driver::moduleState;

class Create : public LumTest {};

struct Column {
    std::string name;
    int width;
};

// Name and length of every field of the selected area, in field order, for comparison with a
// case's expected list.
std::vector<Column> columns() {
    std::vector<Column> out;
    for (uint32_t i = 1; i <= rdd::FCount(); ++i)
        out.push_back({rdd::FieldName(i), int(rdd::DbFieldInfo(rdd::DBS_LEN, i).toInt64())});
    return out;
}

// Needed so EXPECT_EQ can compare vectors of Column.
bool operator==(const Column& a, const Column& b) { return a.name == b.name && a.width == b.width; }

// Each case gives a structure, the tracking setting, the columns expected after create, and the
// positions where the open must find the insert, update, row id and GUID columns (0 when absent).
// For example, "declared row id moves last" turns A, __ROW_UID, B into A, B, then stamps at 3 and
// 4 and the row id at 5.
TEST_F(Create, HiddenColumnsForEveryStructure) {
    struct Case {
        const char* what;
        rt::Usual structure;
        bool tracking;
        std::vector<Column> expected;
        uint32_t ins, upd, uid, guid;
    } cases[] = {
        {"none declared", structure({{"A", "C", 5, 0}}), false,
         {{"A", 5}, {"__ROW_INS", 8}, {"__ROW_UPD", 8}, {"__ROW_UID", 8}}, 2, 3, 4, 0},
        {"lock tracking on", structure({{"A", "C", 5, 0}}), true,
         {{"A", 5}, {"__ROW_INS", 8}, {"__ROW_UPD", 8}, {"__ROW_LOCK", 8}, {"__ROW_UID", 8}}, 2, 3, 5, 0},
        {"declared row id moves last", structure({{"A", "C", 5, 0}, {"__ROW_UID", "N", 10, 0}, {"B", "N", 4, 0}}), false,
         {{"A", 5}, {"B", 4}, {"__ROW_INS", 8}, {"__ROW_UPD", 8}, {"__ROW_UID", 8}}, 3, 4, 5, 0},
        {"declared stamp forced to 8", structure({{"A", "C", 5, 0}, {"__ROW_INS", "C", 10, 0}}), false,
         {{"A", 5}, {"__ROW_INS", 8}, {"__ROW_UPD", 8}, {"__ROW_UID", 8}}, 2, 3, 4, 0},
        {"declared GUID kept in place", structure({{"__ROW_GUID", "C", 20, 0}, {"A", "C", 5, 0}}), false,
         {{"__ROW_GUID", 32}, {"A", 5}, {"__ROW_INS", 8}, {"__ROW_UPD", 8}, {"__ROW_UID", 8}}, 3, 4, 5, 1},
        {"declared update stamp first", structure({{"__ROW_UPD", "C", 8, 0}, {"A", "D", 8, 0}}), false,
         {{"__ROW_UPD", 8}, {"A", 8}, {"__ROW_INS", 8}, {"__ROW_UID", 8}}, 3, 1, 4, 0},
    };
    int n = 0;
    for (auto& c : cases) {
        // The module setting is shared by all areas, so it is set per case before the create.
        moduleState().trackLocks = c.tracking;
        // One file per case: C1.DBF, C2.DBF and so on.
        const std::string file = path("C" + std::to_string(++n) + ".DBF");
        createAndOpen(file, c.structure);
        EXPECT_EQ(columns(), c.expected) << c.what;
        // The open found the columns where Create put them.
        EXPECT_EQ(state()->UIFLDINS, c.ins) << c.what;
        EXPECT_EQ(state()->UIFLDUPD, c.upd) << c.what;
        EXPECT_EQ(state()->UIFLDUID, c.uid) << c.what;
        EXPECT_EQ(state()->UIFLDGUID, c.guid) << c.what;
        // With tracking on, the lock column sits at 4, after A and the two stamps.
        EXPECT_EQ(state()->UIFLDLOCK, c.tracking ? 4u : 0u) << c.what;
        EXPECT_TRUE(state()->LAUTOUPDATEFIELDS) << c.what;
        // Closed so the next case creates and opens into a fresh area.
        rdd::DbCloseAll();
    }
    // Reset so later tests start with tracking off.
    moduleState().trackLocks = false;
}

TEST_F(Create, TrackingComesFromTheSettingsOfTheLastOpen) {
    // The settings file in the test directory turns tracking on for the next open.
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nTrackRecordLocks=1\r\n");
    createAndOpen(path("FIRST.DBF"), structure({{"A", "C", 5, 0}}));
    EXPECT_TRUE(moduleState().trackLocks);
    createAndOpen(path("SECOND.DBF"), structure({{"A", "C", 5, 0}}));
    // SECOND is created while tracking is on, so the lock column follows the two stamps.
    EXPECT_EQ(rdd::FieldName(4), "__ROW_LOCK");
    // Rewritten before the reopen of FIRST, which reads the settings again.
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nTrackRecordLocks=2\r\n");
    rdd::DbCloseAll();
    ASSERT_TRUE(open(path("FIRST.DBF")));
    EXPECT_FALSE(moduleState().trackLocks) << "only 1 turns it on";
}

// The empty key gives the same bytes as no key. A non-empty key sets byte 20 to 1, and bytes 21–22
// hold a 16-bit value low byte first, as 366 = 0x016E shows.
TEST_F(Create, HeaderBytesOfPlainAndKeyedTables) {
    struct Case {
        std::optional<std::string> key;
        std::vector<uint8_t> marks;  // bytes 20, 21, 22
    } cases[] = {
        {std::nullopt, {0, 0, 0}},
        {std::string(""), {0, 0, 0}},
        {std::string("AB"), {1, 0x83, 0x00}},
        {std::string("zzz"), {1, 0x6E, 0x01}},  // 366: the high byte is set
    };
    int n = 0;
    for (const auto& c : cases) {
        setKey(c.key);
        const std::string file = path("H" + std::to_string(++n) + ".DBF");
        create(file, structure({{"NAME", "C", 10, 0}}));
        // Bytes 16–19 are 0 at create and become 3, 0, 0, 0 after the three appends, while bytes
        // 20–22 stay as create wrote them.
        EXPECT_EQ(headerBytes(file, 16, 7), (std::vector<uint8_t>{0, 0, 0, 0, c.marks[0], c.marks[1], c.marks[2]}))
            << n;
        ASSERT_TRUE(open(file));
        // The open's encryption flag follows byte 20.
        EXPECT_EQ(state()->LISENCRYPTED, c.marks[0] == 1) << n;
        for (int i = 0; i < 3; ++i) appendRow({rt::Usual("row")});
        rdd::DbCloseAll();
        EXPECT_EQ(headerBytes(file, 16, 7),
                  (std::vector<uint8_t>{3, 0, 0, 0, c.marks[0], c.marks[1], c.marks[2]}))
            << n;
    }
}

TEST_F(Create, KeyedTableFilledClosedAndReopenedReadsBack) {
    // The key is set before the create so the table is written enciphered.
    setKey("s3cret key");
    const std::string file = path("KEYED.DBF");
    createAndOpen(file, structure({{"NAME", "C", 12, 0}, {"QTY", "N", 7, 2}, {"DAY", "D", 8, 0}, {"OK", "L", 1, 0},
                                   {"NOTE", "M", 10, 0}}));
    // The key in use is the module key (it was left empty before).
    EXPECT_EQ(state()->LPENCKEY, "s3cret key");
    const int32_t day = rt::julianFromYmd(2024, 2, 29);
    for (int i = 1; i <= 20; ++i)
        appendRow({rt::Usual("name " + std::to_string(i)), rt::Usual(i * 1.25), rt::Usual::date(day + i),
                   rt::Usual(i % 2 == 0), rt::Usual("note " + std::string(size_t(i), 'x'))});
    rdd::DbCloseAll();
    // Nothing of the names is on disk in clear.
    std::vector<uint8_t> bytes = fileBytes(file);
    // The whole file is searched for clear text of the first name.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("name 1"), std::string::npos);

    ASSERT_TRUE(open(file));
    ASSERT_EQ(rdd::RecCount(), 20u);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(i)));
        // NAME is 12 wide, so the value is padded. For example, i = 7 gives "name 7" followed by
        // 12 − 5 − 1 = 6 spaces.
        EXPECT_EQ(rdd::FieldGet(1).string(), ("name " + std::to_string(i)).append(12 - 5 - std::to_string(i).size(), ' '));
        EXPECT_DOUBLE_EQ(rdd::FieldGet(2).asDouble(), i * 1.25);
        EXPECT_EQ(rdd::FieldGet(3).asDate(), day + i);
        EXPECT_EQ(rdd::FieldGet(4).asLogic(), i % 2 == 0);
        EXPECT_EQ(rdd::FieldGet(5).string(), "note " + std::string(size_t(i), 'x'));
        // Field 8 is the row id after the five declared columns and the two stamps; appends in
        // order give ids 1 to 20.
        EXPECT_EQ(rdd::FieldGet(8).toInt64(), i) << "__ROW_UID";
    }
}

TEST_F(Create, PlainDriverSeesTheHiddenColumnsInClear) {
    // A fixed clock makes the stamps predictable; the previous clock is put back once the rows are
    // written.
    rt::LocalClock previous = rt::setLocalClock([] { return rt::LocalTime{rt::julianFromYmd(2025, 3, 1), 3723000}; });
    const std::string file = path("PLAIN.DBF");
    createAndOpen(file, structure({{"NAME", "C", 10, 0}}));
    appendRow({rt::Usual("first")});
    appendRow({rt::Usual("second")});
    rdd::DbCloseAll();
    rt::setLocalClock(previous);

    // The plain driver cannot build the keys of the automatic tags (they read
    // this driver's private codes): its open says so, and an error block that
    // answers has the table without them.
    ErrorCapture errors;
    ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", file, {}, false, false));
    EXPECT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(fieldNames(), (std::vector<std::string>{"NAME", "__ROW_INS", "__ROW_UPD", "__ROW_UID"}));
    const int32_t day = rt::julianFromYmd(2025, 3, 1);
    // The day is stored high byte first, then 3723 = 0x0E8B. That is 3723000 / 1000 = 1×3600 +
    // 2×60 + 3, the 01:02:03 of the message.
    const std::string expected = {char(day >> 24), char(day >> 16), char(day >> 8), char(day), 0, 0, 0x0E, char(0x8B)};
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(i)));
        // NAME is 10 wide, so both values come back padded with spaces.
        EXPECT_EQ(rdd::FieldGet(1).string(), i == 1 ? "first     " : "second    ");
        EXPECT_EQ(rdd::FieldGet(2).string(), expected) << "insert stamp, 01:02:03";
        EXPECT_EQ(rdd::FieldGet(3).string(), expected) << "update stamp";
        EXPECT_EQ(rdd::FieldGet(4).toInt64(), i);
    }
}

}  // namespace
}  // namespace lumtest
