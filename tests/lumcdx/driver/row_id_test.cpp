// Row identity: the health check and its repairs, damaged index files, the
// private info codes of row ids and stamps, Zap, the end of the ids, the
// counter lock, and two processes appending to one table.
#include <set>

#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_id.h"
#include "platform/os/environment.h"
#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/runtime/dates.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

class RowId : public LumTest {
protected:
    // This reads the whole file, lays the bytes over it at the offset, and writes it all back; the
    // caller must keep the patch inside the file.
    static void patch(const std::string& file, size_t at, const std::string& bytes) {
        std::vector<uint8_t> all = fileBytes(file);
        std::copy(bytes.begin(), bytes.end(), all.begin() + long(at));
        rddtest::writeFile(file, std::string(all.begin(), all.end()));
    }
    // This gives four bytes, least significant first, the layout of the header's counter at offset
    // 16.
    static std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    // Header bytes 8-9 hold the header length and bytes 10-11 the record length, both
    // little-endian. So row recno starts at header + (recno - 1) * record length.
    static size_t recordAt(const std::string& file, uint32_t recno) {
        std::vector<uint8_t> h = headerBytes(file, 8, 4);
        return size_t(h[0] | h[1] << 8) + size_t(recno - 1) * size_t(h[2] | h[3] << 8);
    }
    // This gives the id as the eight-wide numeric column stores it: right-aligned and padded with
    // spaces.
    static std::string idText(uint32_t id) {
        std::string t = std::to_string(id);
        return std::string(8 - t.size(), ' ') + t;
    }
};

// On open, the check raises the counter to the largest of the counter, the highest row id and the
// record count. So 5, 9 and 7 give 9; 20, 9 and 7 keep 20; and 2, 6 and 7 give 7. The close writes
// the repaired value to the header.
TEST_F(RowId, HealthCheckRepairsTheCounter) {
    struct Case {
        uint32_t counter, lastRowId, expected;
    // The last row's id patched; 0 leaves the highest id (6) below the record count.
    } cases[] = {{5, 9, 9}, {20, 9, 20}, {2, 0, 7}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = filledTable("H" + std::to_string(++n) + ".DBF", 7);
        patch(file, 16, le32(c.counter));
        patch(file, recordAt(file, 7) + 22, idText(c.lastRowId));
        // No index file exists yet, so the open builds one with the three tags in this order.
        ASSERT_FALSE(ostest::exists(path("H" + std::to_string(n) + ".CDX")));
        ASSERT_TRUE(open(file));
        EXPECT_TRUE(state()->LCHECKROWIDCOUNTER);
        EXPECT_EQ(rdd::DbInfo(2284).toInt64(), c.expected) << n;
        EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMUID_KEY")), 1u);
        EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMROW_UPD")), 2u);
        EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMROW_INS")), 3u);
        EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMROW_DEL")), 0u) << "RecycleDeleted is 0";
        EXPECT_EQ(rdd::IndexOrd(), 0u) << "the check puts back the order it found";
        rdd::DbCloseAll();
        EXPECT_EQ(headerCounter(file), c.expected) << n;
    }
}

// Even with no rows, the open runs the check and creates the index, and the first append adds its
// key to LUMROW_INS.
TEST_F(RowId, AnEmptyTableGetsItsTagsAndATableWithoutRowIdsNeedsNoCheck) {
    // Whoever appends to the empty table later keeps the tags.
    createAndOpen(path("EMPTY.DBF"), structure({{"A", "C", 5, 0}}));
    EXPECT_TRUE(state()->LCHECKROWIDCOUNTER);
    EXPECT_TRUE(ostest::exists(path("EMPTY.CDX")));
    EXPECT_EQ(rdd::OrdNumber(rt::Usual("LUMUID_KEY")), 1u);
    EXPECT_EQ(rdd::IndexOrd(), 0u) << "the check puts back the order it found";
    appendRow({rt::Usual("x")});
    EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMROW_INS")).toInt64(), 1);
    rdd::DbCloseAll();

    // A table created straight through DBFCDX has no id column (UIFLDUID 0). Its counter reads 0,
    // and both the check and __CreatePrimary answer SUCCESS without objecting.
    ASSERT_TRUE(rdd::DbCreate(path("NOID.DBF"), structure({{"A", "C", 5, 0}}), "DBFCDX"));
    ASSERT_TRUE(open(path("NOID.DBF")));
    EXPECT_EQ(state()->UIFLDUID, 0u);
    appendRow({rt::Usual("x")});
    EXPECT_EQ(rdd::DbInfo(2284).toInt64(), 0);
    EXPECT_EQ(__VerifyRowIdHealth(area()), rdd::SUCCESS);
    EXPECT_EQ(__CreatePrimary(area()), rdd::SUCCESS);
}

// The check must count every key of LUMUID_KEY, not only those the caller's filter or scopes let
// through, and must leave those settings as it found them.
TEST_F(RowId, TheHealthCheckCountsEveryKeyWhateverTheCallersFilterAndScopes) {
    struct Case {
        const char* what;
        const char* filter;
        rt::Usual top, bottom;
        int32_t seek;
    } cases[] = {
        {"filter", "A = 'r1'", rt::Usual(), rt::Usual(), 1},
        {"scopes", nullptr, rt::Usual(2), rt::Usual(2), 2},
        {"filter and top scope", "A <> 'r3'", rt::Usual(2), rt::Usual(), 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = filledTable("F" + std::to_string(++n) + ".DBF", 3);
        ASSERT_TRUE(open(file));  // builds the tags
        rdd::DbCloseAll();
        // Opened without the check, which the first 2201 then runs.
        rt::Set(rt::SET_AUTOOPEN, rt::Usual(false));
        ASSERT_TRUE(open(file));
        rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));
        ASSERT_TRUE(rdd::OrdListAdd(rt::Usual(path("F" + std::to_string(n) + ".CDX"))));
        rdd::OrdSetFocus(rt::Usual("LUMUID_KEY"));
        if (!c.top.isNil()) rdd::OrdScope(0, c.top);
        if (!c.bottom.isNil()) rdd::OrdScope(1, c.bottom);
        if (c.filter) { ASSERT_TRUE(rdd::DbSetFilter(rt::Usual(), rt::Usual(c.filter))); }
        ASSERT_FALSE(state()->LCHECKROWIDCOUNTER);

        // 2201 seeks the id and answers it when found. Each seek value lies inside that case's
        // filter and scopes.
        EXPECT_EQ(rdd::DbInfo(2201, rt::Usual(c.seek)).toInt64(), c.seek) << c.what;
        EXPECT_TRUE(state()->LCHECKROWIDCOUNTER) << c.what;
        EXPECT_EQ(rdd::DbFilter(), c.filter ? c.filter : "") << c.what;
        EXPECT_TRUE(rt::exactEquals(rdd::OrdInfo(rdd::DBOI_SCOPETOP), c.top)) << c.what;
        EXPECT_TRUE(rt::exactEquals(rdd::OrdInfo(rdd::DBOI_SCOPEBOTTOM), c.bottom)) << c.what;
        rdd::DbCloseAll();
    }
    // Had the check honoured a filter or scope, it would see fewer keys than rows and log
    // corruption.
    EXPECT_EQ(log().find("corruption"), std::string::npos) << log();
}

// The row appended by the plain driver has no key, so the check finds 5 keys (okc) against 6
// records (rc). The open then fails with error 32 and leaves the area closed.
TEST_F(RowId, AMissingKeyIsIndexCorruption) {
    const std::string file = filledTable("MISS.DBF", 5);
    ASSERT_TRUE(open(file));  // builds the tags
    rdd::DbCloseAll();
    // The plain driver appends a row without the production index.
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(false));
    ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", file, {}, false, false));
    ASSERT_TRUE(rdd::DbAppend());
    rdd::DbCloseAll();
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));

    ErrorCapture errors;
    EXPECT_FALSE(open(file));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, 32);
    EXPECT_EQ(errors.errors()[0].description, "Index corruption detected");
    EXPECT_NE(log().find("Primary index corruption detected - " + rt::upper(file) + ":LUMUID_KEY - okc:5 rc:6"),
              std::string::npos)
        << log();
    EXPECT_FALSE(rdd::Used());
}

// Automatic fields are switched off so the write to the id column is kept. The check then finds id
// 2 on two rows and fails the open in the same way.
TEST_F(RowId, ARowIdHeldTwiceIsIndexCorruption) {
    const std::string file = filledTable("TWICE.DBF", 6);
    ASSERT_TRUE(open(file));  // builds the tags
    // Row 5 takes the id of row 2, as a copy or a pack that ended half way leaves it.
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(5)));
    state()->LAUTOUPDATEFIELDS = false;
    rdd::FieldPut(state()->UIFLDUID, rt::Usual(2));
    state()->LAUTOUPDATEFIELDS = true;
    ASSERT_TRUE(rdd::DbCommit());
    rdd::DbCloseAll();

    ErrorCapture errors;
    EXPECT_FALSE(open(file));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, 32);
    EXPECT_NE(log().find("Duplicate row id detected - " + rt::upper(file) + ":LUMUID_KEY - id:2 rc:6"), std::string::npos)
        << log();
    EXPECT_FALSE(rdd::Used());
}

// What a first open killed as it created the index file leaves: the file
// without its bag header (empty, or a page written where the header still
// reads as zeros). The next open builds the tags in its place.
TEST_F(RowId, AnIndexFileLeftWithoutItsHeaderIsBuiltAgain) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", std::string()},
        {"header still zeros", std::string(1024, '\0') + std::string(512, '\x01')},
    };
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        const std::string name = "LEFT" + std::to_string(++n);
        const std::string file = filledTable(name + ".DBF", 4);
        rddtest::writeFile(path(name + ".CDX"), bytes);
        ErrorCapture errors;
        // In both cases the open succeeds, the rebuilt tag holds all four keys, and no .log marker
        // appears.
        ASSERT_TRUE(open(file)) << what << ": error " << errors.lastGenCode() << "\n" << log();
        EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), 4) << what;
        EXPECT_FALSE(ostest::exists(path(name + ".CDX.log"))) << what << ": no corruption marker";
        rdd::DbCloseAll();
    }
}

TEST_F(RowId, AnUnreadableIndexFileIsMarkedCorrupted) {
    const std::string file = filledTable("BAD.DBF", 3);
    ASSERT_TRUE(open(file));
    rdd::DbCloseAll();
    const std::string index = path("BAD.CDX");
    ASSERT_TRUE(ostest::exists(index));
    rddtest::writeFile(index, std::string(1024, '\x7F'));

    ErrorCapture errors;
    EXPECT_FALSE(open(file));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.errors().back().gencode, 32);
    const std::string marker = rddtest::readFile(index + ".log");
    ASSERT_GE(marker.size(), 19u);
    EXPECT_EQ(marker.substr(marker.size() - 19), " Corrupted Index!\r\n");
    EXPECT_EQ(marker.find('\n'), marker.size() - 1) << "one line, replacing earlier content";
}

// 2280 gives the hex text of an eight-byte stamp. NIL, blanks and numbers give sixteen zeros,
// shorter text is padded with zero bytes ('AB' gives 4142 and then zeros), and longer text is cut
// to eight bytes. 2284 reads the counter, 4 after four rows, or sets it to a number, here 50; text
// leaves the counter alone and is answered back. 2286 answers the highest id. 2201 answers the id
// it finds, 0 when none matches, and NIL for NIL.
TEST_F(RowId, InfoCodesOfRowIdsAndStamps) {
    // Shared: the counter goes to the file at once.
    const std::string file = filledTable("INFO.DBF", 4);
    ASSERT_TRUE(open(file, true));
    const std::string stamp = {0, 0x25, char(0x8C), char(0x9C), 0, 0, char(0xB0), char(0xF0)};
    struct Case {
        uint32_t code;
        rt::Usual argument;
        rt::Usual expected;
    } cases[] = {
        {2280, rt::Usual(), rt::Usual("0000000000000000")},
        {2280, rt::Usual("        "), rt::Usual("0000000000000000")},
        {2280, rt::Usual(stamp), rt::Usual("00258C9C0000B0F0")},
        {2280, rt::Usual("AB"), rt::Usual("4142000000000000")},
        {2280, rt::Usual("0123456789"), rt::Usual("3031323334353637")},
        {2280, rt::Usual(5), rt::Usual("0000000000000000")},
        {2284, rt::Usual(), rt::Usual(4)},
        {2284, rt::Usual(50), rt::Usual(50)},
        {2284, rt::Usual("text"), rt::Usual("text")},
        {2284, rt::Usual(), rt::Usual(50)},
        {2286, rt::Usual(), rt::Usual(4)},
        {2201, rt::Usual(3), rt::Usual(3)},
        {2201, rt::Usual(77), rt::Usual(0)},
        {2201, rt::Usual(), rt::Usual()},
    };
    // Numbers compare by value: one read from a field prints in the field's width.
    auto text = [](const rt::Usual& v) { return v.isNumeric() ? std::to_string(v.asDouble()) : rt::asStringText(v); };
    for (const auto& c : cases) {
        rt::Usual answer = rdd::DbInfo(c.code, c.argument);
        EXPECT_EQ(text(answer), text(c.expected)) << c.code << " " << rt::asStringText(c.argument);
        EXPECT_EQ(answer.kind(), c.expected.kind()) << c.code;
    }
    // The table is open shared, so setting 2284 to 50 reached the header at once.
    EXPECT_EQ(headerCounter(file), 50u);

    // 2201 leaves the area on the row found, or at the end, in the order it was in.
    rdd::OrdSetFocus(rt::Usual("LUMROW_INS"));
    // A miss leaves the area at Eof, and the order in focus is not changed.
    EXPECT_EQ(rdd::DbInfo(2201, rt::Usual(2)).toInt64(), 2);
    EXPECT_EQ(rdd::RecNo(), 2u);
    EXPECT_EQ(rdd::DbInfo(2201, rt::Usual(99)).toInt64(), 0);
    EXPECT_TRUE(rdd::Eof());
    EXPECT_EQ(rdd::OrdName(), "LUMROW_INS");
    // 2286 in the order of ids answers the highest one and stays where it was.
    rdd::OrdSetFocus(rt::Usual("LUMUID_KEY"));
    rdd::DbGoto(rt::Usual(2));
    // With automatic fields off, row 2's id is written as 30 directly. 2286 then answers 30, the
    // highest key, and leaves the row pointer on row 2.
    state()->LAUTOUPDATEFIELDS = false;
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(2, rt::Usual(int32_t(0)));
    rdd::FieldPut(4, rt::Usual(int32_t(30)));
    rdd::DbCommit();
    EXPECT_EQ(rdd::DbInfo(2286).toInt64(), 30);
    EXPECT_EQ(rdd::RecNo(), 2u);

    // 2130 gives a row without an id the next one.
    rdd::FieldPut(4, rt::Usual(int32_t(0)));
    state()->LAUTOUPDATEFIELDS = true;
    rdd::DbInfo(2130);
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 51);
    EXPECT_EQ(headerCounter(file), 51u);
    rdd::DbInfo(2130);
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 51) << "a row with an id keeps it";
    rdd::DbCloseAll();

    // Read-only: the counter reads, but cannot be set.
    ASSERT_TRUE(rdd::DbUseArea(true, kDriver, file, {}, false, true));
    EXPECT_EQ(rdd::DbInfo(2284).toInt64(), 51);
    EXPECT_TRUE(rdd::DbInfo(2284, rt::Usual(3)).isNil());
    EXPECT_EQ(headerCounter(file), 51u);
}

// Zap empties the table and resets the counter to 0, so the next append gets id 1 and the close
// writes 1 to the header.
TEST_F(RowId, ZapStartsTheIdsAgain) {
    const std::string file = filledTable("ZAP.DBF", 3);
    ASSERT_TRUE(open(file));
    ASSERT_TRUE(rdd::DbZap());
    EXPECT_EQ(rdd::DbInfo(2284).toInt64(), 0);
    appendRow({rt::Usual("new")});
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 1);
    rdd::DbCloseAll();
    EXPECT_EQ(headerCounter(file), 1u);
}

// 99999999 is the largest id eight digits can hold. With the counter one below it, one append
// takes that id. The next append fails without adding a row, the counter stays at 99999999, and a
// log line explains why.
TEST_F(RowId, TheLastIdIsNinetyNineMillionNineHundredNinetyNineThousandNineHundredNinetyNine) {
    const std::string file = filledTable("END.DBF", 1);
    ASSERT_TRUE(open(file));
    rdd::DbInfo(2284, rt::Usual(99999998));
    appendRow({rt::Usual("last")});
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 99999999);
    rdd::DbCommit();
    EXPECT_FALSE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 2u);
    EXPECT_EQ(headerCounter(file), 99999999u);
    EXPECT_NE(log().find("row id counter at its end (99999999)"), std::string::npos) << log();
}

TEST_F(RowId, ACounterLockHeldElsewhereFailsTheAppendInTime) {
    const std::string file = filledTable("LOCK.DBF", 1);
    // The environment value bounds how long the append waits for the counter lock. The second
    // handle locks the four counter bytes at offset 16, so the append gives up without adding a
    // row; once they are unlocked it succeeds with id 2.
    os::SetEnv("LUMCDX_WAIT_MS", "50");
    ASSERT_TRUE(open(file, true));
    int other = os::FOpen(file, os::FO_READWRITE | os::FO_SHARED);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(os::FFLock(other, 16, 4));
    EXPECT_FALSE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 1u);
    EXPECT_NE(log().find("row id counter lock failed"), std::string::npos) << log();
    os::FFUnLock(other, 16, 4);
    EXPECT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::FieldGet(4).toInt64(), 2);
    os::FClose(other);
    // The variable is cleared so later tests get the usual wait.
    os::SetEnv("LUMCDX_WAIT_MS", std::nullopt);
}

// The tags exist before the children open the table, so both children maintain LUMUID_KEY while
// they append.
TEST_F(RowId, TwoProcessesAppendingDrawUniqueIds) {
    // The table has its automatic tags before the processes open it: both keep them.
    const std::string file = path("TWO.DBF");
    createAndOpen(file, structure({{"NAME", "C", 24, 0}}));
    appendRow({rt::Usual("first")});
    rdd::DbCloseAll();
    ASSERT_TRUE(open(file));
    ASSERT_EQ(rdd::OrdNumber(rt::Usual("LUMUID_KEY")), 1u);
    rdd::DbCloseAll();
    constexpr int kEach = 10000;
    int first = startChild({"append", file, std::to_string(kEach)});
    int second = startChild({"append", file, std::to_string(kEach)});
    EXPECT_EQ(finishChild(first, 300000), 0);
    EXPECT_EQ(finishChild(second, 300000), 0);

    ASSERT_TRUE(open(file));
    // The record count is the first row plus each child's 10000 appends.
    ASSERT_EQ(rdd::RecCount(), uint32_t(2 * kEach + 1));
    std::set<int64_t> ids;
    int64_t highest = 0;
    for (uint32_t r = 1; r <= rdd::RecCount(); ++r) {
        rdd::DbGoto(rt::Usual(int32_t(r)));
        int64_t id = rdd::FieldGet(4).toInt64();
        EXPECT_GT(id, 0) << r;
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
        highest = std::max(highest, id);
    }
    // Every id must be positive and distinct, and the header counter must end at the highest one:
    // 1 + 2 * 10000 + 2 * (10000 / 7) = 1 + 20000 + 2856 = 22857.
    EXPECT_EQ(headerCounter(file), uint32_t(highest));
    // Every seventh row of each process drew a second id.
    EXPECT_EQ(highest, 1 + 2 * kEach + 2 * (kEach / 7));
    // The index holds exactly one key per row, 20001, even though more ids than that were drawn.
    EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), 2 * kEach + 1);
}

}  // namespace
}  // namespace lumtest
