// Tables that other programs wrote (tests/fixtures/foreign, see its README):
// Visual FoxPro tables with binary fields and the _NullFlags column, dBase III
// tables with a DBT memo file, numbers with an exponent; each value as an
// independent reader reads it. And what the driver writes back into them.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/context.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numtext.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Folder of the foreign tables and of expected.json, ending in a slash so file names can be
// appended.
const std::string kFolder = std::string(ZOR_FOREIGN_FIXTURES) + "/";

const nlohmann::json& expected() {
    // Parsed on first use; entries are keyed by table name.
    static nlohmann::json m = nlohmann::json::parse(rddtest::readFile(kFolder + "expected.json"));
    return m;
}

// Copies the table and its memo file (when there is one) into the folder.
std::string copyTable(const rddtest::TempFolder& dir, const std::string& name) {
    // A table can have an .fpt, a .dbt or no memo file; whichever exists is copied under the same
    // name.
    for (const char* ext : {".dbf", ".fpt", ".dbt"})
        if (std::filesystem::exists(kFolder + name + ext)) rddtest::copyFile(kFolder + name + ext, dir / (name + ext));
    return dir / (name + ".dbf");
}

// Removes trailing blanks only; leading ones stay.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::string s = rddtest::readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads n bytes as a little-endian unsigned value, starting from the highest byte. For example,
// bytes 39 30 with n 2 give 0x3039 = 12345.
uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Compares the current record's value of field `f` with the reader's.
void expectValue(uint32_t f, const std::string& type, const nlohmann::json& want, const std::string& where) {
    rt::Usual v = FieldGet(f);
    // C, M and T values are compared as strings with trailing blanks trimmed. T values must also
    // be 17 characters long, as "20240301 07:08:09" is.
    if (type == "C" || type == "M" || type == "T") {
        ASSERT_TRUE(v.isString()) << where;
        EXPECT_EQ(trimmed(v.str()), want.get<std::string>()) << where;
        if (type == "T") {
            EXPECT_EQ(v.str().size(), 17u) << where;
        }
    } else if (type == "D") {
        // The buffer starts as eight blanks and a terminator, so an empty date trims to an empty
        // string.
        char digits[9] = "        ";
        rt::putDateDigits(v.asDate(), digits);
        EXPECT_EQ(trimmed(digits), want.get<std::string>()) << where;
    } else if (type == "L") {
        EXPECT_EQ(v.asLogic(), want.get<bool>()) << where;
    } else if (type == "Y") {
        ASSERT_TRUE(v.isNumeric()) << where;
        // Y values must match exactly: the expected text is parsed with strtod, and the value must
        // keep four decimals.
        EXPECT_EQ(v.asDouble(), std::strtod(want.get<std::string>().c_str(), nullptr)) << where;
        EXPECT_EQ(v.decimals(), 4) << where;
    } else {
        ASSERT_TRUE(v.isNumeric()) << where;
        EXPECT_EQ(v.asDouble(), want.get<double>()) << where;
        if (type == "I") {
            EXPECT_TRUE(v.isInteger()) << where;
        }
    }
}

class ForeignTables : public RddTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ForeignTables, EveryValueAsAnIndependentReaderReadsIt) {
    const nlohmann::json& table = expected()[GetParam()];
    std::string path = copyTable(dir, GetParam());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "", true, true));
    const auto& structure = table["structure"];
    ASSERT_EQ(FCount(), structure.size()) << "no system column among the fields";
    for (uint32_t f = 1; f <= FCount(); ++f) {
        const auto& s = structure[f - 1];
        EXPECT_EQ(FieldName(f), s["name"].get<std::string>());
        EXPECT_EQ(DbFieldInfo(DBS_TYPE, f).string(), s["type"].get<std::string>());
        EXPECT_EQ(DbFieldInfo(DBS_LEN, f).toInt64(), s["len"].get<int>());
        EXPECT_EQ(DbFieldInfo(DBS_DEC, f).toInt64(), s["dec"].get<int>());
    }
    const auto& records = table["records"];
    ASSERT_EQ(RecCount(), records.size());
    uint32_t n = 0;
    // n counts the records visited, and records[n] holds that record's values in field order.
    for (DbGoTop(); !Eof(); DbSkip(1), ++n) {
        for (uint32_t f = 1; f <= FCount(); ++f)
            expectValue(f, structure[f - 1]["type"].get<std::string>(), records[n][f - 1],
                        GetParam() + " record " + std::to_string(n + 1) + " " + FieldName(f));
    }
    EXPECT_EQ(n, records.size());
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignTables,
                         ::testing::Values("vfp_types", "vfp_dbffile", "db3_memo", "exponents"));

TEST_F(RddTest, VisualFoxProBinaryFieldsAreWrittenAsThatProgramStoresThem) {
    std::string path = copyTable(dir, "vfp_types");
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "V", false));
    const uint32_t qty = FieldPos("QTY"), price = FieldPos("PRICE"), stamp = FieldPos("STAMP"),
                   ratio = FieldPos("RATIO"), note = FieldPos("NOTE");
    // Record 2 gets a new value in each binary field and the memo. Then two records are appended:
    // one with only a name and a date-only stamp, and one left empty.
    DbGoto(rt::Usual(2));
    FieldPut(qty, rt::Usual(int32_t(-12345)));
    FieldPut(price, rt::Usual(-1234.56789));
    FieldPut(stamp, rt::Usual("20240301 07:08:09"));
    FieldPut(ratio, rt::Usual(0.1));
    FieldPut(note, rt::Usual("a new memo"));
    ASSERT_TRUE(DbAppend());
    FieldPut(FieldPos("NAME"), rt::Usual("added"));
    FieldPut(stamp, rt::Usual::date(rt::julianFromYmd(2001, 2, 3)));
    ASSERT_TRUE(DbAppend());  // left empty

    // Values of the wrong kind or out of range leave the field.
    DbGoto(rt::Usual(1));
    rddtest::ErrorCapture errors;
    // Each of the six writes raises one error and leaves record 1 unchanged. The first, 1.5 into
    // the integer QTY, reports EG_DATAWIDTH. The third, text into STAMP, reports EG_DATATYPE.
    FieldPut(qty, rt::Usual(1.5));
    FieldPut(qty, rt::Usual(3e9));
    FieldPut(stamp, rt::Usual("2024-03-01"));
    FieldPut(stamp, rt::Usual(int32_t(1)));
    FieldPut(price, rt::Usual("12"));
    FieldPut(price, rt::Usual(1e30));
    ASSERT_EQ(errors.errors().size(), 6u);
    EXPECT_EQ(errors.errors()[0].gencode, rt::EG_DATAWIDTH);
    EXPECT_EQ(errors.errors()[2].gencode, rt::EG_DATATYPE);
    EXPECT_EQ(FieldGet(qty).toInt64(), 42);
    EXPECT_EQ(FieldGet(stamp).string(), "20230517 13:45:30");
    ASSERT_TRUE(DbCloseAll());

    // The bytes on disk: version and layout kept, values as the format stores them.
    std::vector<uint8_t> file = bytesOf(path);
    EXPECT_EQ(file[0], 0x30) << "still a Visual FoxPro table";
    // After two appends the record count is 7, so records 6 and 7 are the added ones.
    EXPECT_EQ(le(&file[4], 4), 7u);
    // Header length and record length are read from bytes 8 and 10. field gives the address of a
    // field's first byte in a given record.
    const size_t header = size_t(le(&file[8], 2)), length = size_t(le(&file[10], 2));
    auto field = [&](uint32_t recno, size_t offset) { return &file[header + (recno - 1) * length + offset]; };
    // Layout of vfp_types: NAME 1, QTY 13, PRICE 17, STAMP 25, RATIO 33, NOTE 41, BORN 45, OK 53, MAYBE 54, _NullFlags 62.
    EXPECT_EQ(int32_t(le(field(2, 13), 4)), -12345);
    // PRICE holds the value times 10000 as a 64-bit integer. -1234.56789 becomes -12345678.9,
    // which is stored rounded as -12345679.
    EXPECT_EQ(int64_t(le(field(2, 17), 8)), -12345679);
    EXPECT_EQ(le(field(2, 25), 4), uint64_t(rt::julianFromYmd(2024, 3, 1)));
    // STAMP holds a day number at offset 25 and milliseconds since midnight at 29. 7:08:09 is
    // 25689 seconds, so the stored value is 25689000.
    EXPECT_EQ(le(field(2, 29), 4), uint64_t((7 * 3600 + 8 * 60 + 9) * 1000));
    double r;
    std::memcpy(&r, field(2, 33), 8);
    EXPECT_EQ(r, 0.1);
    EXPECT_EQ(le(field(6, 25), 4), uint64_t(rt::julianFromYmd(2001, 2, 3)));
    // A stamp written from a date gets time 0.
    EXPECT_EQ(le(field(6, 29), 4), 0u);
    // An appended record has zeros where the binary fields and _NullFlags are.
    for (size_t offset : {13, 17, 25, 33, 41, 62})
        for (size_t i = 0; i < (offset == 62 ? 1u : offset == 13 || offset == 41 ? 4u : 8u); ++i)
            EXPECT_EQ(field(7, offset)[i], 0) << "offset " << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field(7, 1)), 12), std::string(12, ' '));

    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "V", true, true));
    DbGoto(rt::Usual(2));
    EXPECT_EQ(FieldGet(qty).toInt64(), -12345);
    // PRICE reads back rounded to four decimals, and its text form is padded to 20 characters.
    EXPECT_EQ(FieldGet(price).asDouble(), -1234.5679);
    EXPECT_EQ(FieldGet(stamp).string(), "20240301 07:08:09");
    EXPECT_EQ(FieldGet(note).string(), "a new memo");
    EXPECT_EQ(rt::strOf(FieldGet(price)), "          -1234.5679");
    DbGoto(rt::Usual(7));
    EXPECT_EQ(FieldGet(qty).toInt64(), 0);
    // The empty record's stamp reads as 17 blanks.
    EXPECT_EQ(FieldGet(stamp).string(), std::string(17, ' '));
    EXPECT_EQ(FieldGet(price).asDouble(), 0.0);
}

// A dBase IV table with a DBT memo file as that program lays it out (no tool on
// this machine writes one): a 64-byte block size at byte 20 of the memo header,
// a memo behind its FF FF 08 00 mark and length, and one written as dBase III
// writes memos.
void writeDbase4Table(const std::string& dbf, const std::string& dbt) {
    // The header has version 0x8B and three records. Header length is 32 + 2 * 32 + 1 = 97, for
    // two descriptors and the terminator. Record length is 1 + 6 + 10 = 17, for the deletion flag,
    // NAME and NOTE.
    std::string h(32, '\0');
    h[0] = char(0x8B);
    h[1] = 124, h[2] = 1, h[3] = 2;
    h[4] = 3;                            // records
    h[8] = char(32 + 2 * 32 + 1);        // header length
    h[10] = char(1 + 6 + 10);            // record length
    auto descriptor = [](const char* name, char type, int len) {
        std::string d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[16] = char(len);
        return d;
    };
    // Each record is a blank deletion flag, the name padded to 6, and the block number
    // right-justified in 10. An empty block string means the record has no memo.
    auto record = [](std::string name, std::string block) {
        name.resize(6, ' ');
        block.insert(0, 10 - block.size(), ' ');
        return " " + name + block;
    };
    rddtest::writeFile(dbf, h + descriptor("NAME", 'C', 6) + descriptor("NOTE", 'M', 10) + "\r" +
                                record("first", "1") + record("secnd", "3") + record("none", "") + "\x1a");

    // The 64-byte memo header fills block 0. Each memo takes two 64-byte blocks, 1-2 and 3-4, so 5
    // is the next free block.
    std::string memo(64, '\0');
    memo[0] = 5;                          // next free block
    memo[20] = 64;                        // block size
    // The length 0x15 = 21 counts the 8 bytes of mark and length plus the 13 text bytes.
    std::string first = std::string("\xFF\xFF\x08\x00", 4) + std::string("\x15\0\0\0", 4) + "dBase IV memo" +
                        std::string("\x1A\x1A", 2);
    first.resize(128, '\0');              // blocks 1 and 2
    std::string second = "written as dBase III does\x1A\x1A";
    second.resize(128, '\0');             // blocks 3 and 4
    rddtest::writeFile(dbt, memo + first + second);
}

TEST_F(RddTest, DbaseMemoFilesAreReadAndWritten) {
    struct Case {
        const char* what;
        std::string table;
        uint8_t version;
        std::vector<std::string> memos;
    };
    writeDbase4Table(dir / "db4_memo.dbf", dir / "db4_memo.dbt");
    std::string longMemo;
    // 1200 bytes cycling through a..z, so the memo spans many blocks.
    for (int i = 0; i < 1200; ++i) longMemo += char('a' + i % 26);
    const Case cases[] = {
        {"dBase III", copyTable(dir, "db3_memo"), 0x83,
         {"hello memo", longMemo, "", std::string(510, 'y'), "first line\r\nsecond line"}},
        {"dBase IV", dir / "db4_memo.dbf", 0x8B, {"dBase IV memo", "written as dBase III does", ""}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", c.table, "M", false)) << c.what;
        EXPECT_EQ(DbInfo(DBI_MEMOEXT).string(), ".DBT") << c.what;
        const uint32_t note = FieldPos("NOTE");
        for (uint32_t i = 0; i < c.memos.size(); ++i) {
            DbGoto(rt::Usual(int32_t(i + 1)));
            EXPECT_EQ(FieldGet(note).string(), c.memos[i]) << c.what << " record " << i + 1;
        }
        // New memos go to new blocks in the file's own format.
        const std::string added = "added " + std::string(600, 'z');
        DbGoto(rt::Usual(1));
        FieldPut(note, rt::Usual(added));
        ASSERT_TRUE(DbAppend());
        FieldPut(note, rt::Usual("short"));
        rddtest::ErrorCapture errors;
        // The text holds a 0x1A byte. The dBase III file raises one error and keeps "short"; the
        // dBase IV file stores the text, as the reread below checks.
        FieldPut(note, rt::Usual(std::string("a\x1A" "b", 3)));
        EXPECT_EQ(errors.errors().size(), c.version == 0x83 ? 1u : 0u) << c.what;
        ASSERT_TRUE(DbCloseAll());

        // After closing, the file must still carry its own version byte. On reopening it must read
        // the new 606-byte memo in record 1, keep record 2's memo, and end with the last accepted
        // write.
        EXPECT_EQ(bytesOf(c.table)[0], c.version) << c.what << ": the version byte stays";
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", c.table, "M", true, true)) << c.what;
        DbGoto(rt::Usual(1));
        EXPECT_EQ(FieldGet(note).string(), added) << c.what;
        DbGoto(rt::Usual(2));
        EXPECT_EQ(FieldGet(note).string(), c.memos[1]) << c.what << ": earlier memos stay";
        DbGoBottom();
        EXPECT_EQ(FieldGet(note).string(), c.version == 0x83 ? "short" : std::string("a\x1A" "b", 3)) << c.what;
        ASSERT_TRUE(DbCloseAll());
    }
}

TEST_F(RddTest, AMissingDbtMemoFileIsNamedAsItWasLookedFor) {
    std::string path = copyTable(dir, "db3_memo");
    // Only the memo file is removed, so the open fails on the memo alone.
    std::filesystem::remove(dir / "db3_memo.dbt");
    rddtest::ErrorCapture errors;
    EXPECT_FALSE(DbUseArea(true, "DBFCDX", path, "M", true, true));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, rt::EG_OPEN);
    // The error object is read from the thread context. Its FILENAME must end in lower-case .dbt,
    // matching the case of the table's own extension.
    rt::Usual err = rt::threadContext().lastDbError;
    ASSERT_TRUE(err.isObject());
    std::string file = rt::errGet(err.objectRef(), "FILENAME").string();
    EXPECT_EQ(file.substr(file.size() - 4), ".dbt") << file << ": the table's name, in the case of its extension";
}

}  // namespace
