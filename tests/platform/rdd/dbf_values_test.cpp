// DBF values: the xBase conversions of every field type, binary-safe character
// fields, memos, the bytes of a new table, and the errors of wrong values.
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// The record is 77 bytes: a deletion byte plus 12+5+12+10+8+8+1+10+10. Both M and O are memo
// fields that take 10 bytes in the record, and N(5,0) and N(10,0) sit on either side of the
// integer/float type split.
rt::Usual allTypes() {
    return rddtest::structure({{"NAME", "C", 12, 0},
                               {"SMALL", "N", 5, 0},
                               {"MONEY", "N", 12, 2},
                               {"WIDE", "N", 10, 0},
                               {"RATE", "F", 8, 3},
                               {"BORN", "D", 8, 0},
                               {"OK", "L", 1, 0},
                               {"NOTE", "M", 10, 0},
                               {"BLOB", "O", 10, 0}});
}

// Each test starts with vals.dbf open as alias V. Because the structure has memo fields, the
// driver also writes vals.fpt beside it.
class DbfValues : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        rddtest::createAndOpen(dir / "vals.dbf", allTypes(), "V");
    }
};

TEST_F(DbfValues, RoundTripOfEveryType) {
    // Seven bytes including a NUL, 0x1A and 0xFF: the C(12) field must keep them as they are and
    // pad with 5 spaces.
    std::string binary("a\0b\x1a\xff  ", 7);
    std::string longMemo(5000, 'x');
    // Every byte value 0..255 repeats through 5000 bytes, so the memo must be binary-safe across
    // many 64-byte blocks.
    for (size_t i = 0; i < longMemo.size(); ++i) longMemo[i] = char(i % 256);
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual(binary));
    FieldPut(2, rt::Usual(-1234));
    FieldPut(3, rt::Usual::flt(98765.43, 0, 2));
    FieldPut(4, rt::Usual(2000000000));
    FieldPut(5, rt::Usual::flt(-1.5, 0, 1));
    FieldPut(6, rt::Usual::date(rt::julianFromYmd(1999, 12, 31)));
    FieldPut(7, rt::Usual(true));
    FieldPut(8, rt::Usual(longMemo));
    FieldPut(9, rt::Usual(std::string("\0\1\2", 3)));
    // A second record that gets no FieldPut, to check what each type reads as when empty.
    ASSERT_TRUE(DbAppend());  // all empty
    ASSERT_TRUE(DbCommit());
    ASSERT_TRUE(DbCloseArea());
    // Closing and reopening makes every check below read from the files, not from the buffer that
    // was written.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "vals.dbf", "V", true, true));

    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    EXPECT_EQ(FieldGet(1).string(), binary + std::string(5, ' ')) << "stored bytes kept, padded, not trimmed";
    EXPECT_EQ(FieldGet(2).kind(), rt::Kind::Integer);
    EXPECT_EQ(FieldGet(2).asInt(), -1234);
    EXPECT_DOUBLE_EQ(FieldGet(3).asDouble(), 98765.43);
    EXPECT_EQ(FieldGet(3).decimals(), 2);
    // WIDE has value type 3 (float, see ValueTypeCodes), but 2000000000 is whole and fits 32 bits,
    // so it reads back as an Integer that keeps width 10.
    EXPECT_EQ(FieldGet(4).kind(), rt::Kind::Integer) << "a whole N(10,0) that fits reads as an integer";
    EXPECT_EQ(FieldGet(4).width(), 10);
    EXPECT_DOUBLE_EQ(FieldGet(4).asDouble(), 2000000000.0);
    EXPECT_DOUBLE_EQ(FieldGet(5).asDouble(), -1.5);
    EXPECT_EQ(FieldGet(6).asDate(), rt::julianFromYmd(1999, 12, 31));
    EXPECT_TRUE(FieldGet(7).asLogic());
    EXPECT_EQ(FieldGet(8).string(), longMemo);
    EXPECT_EQ(FieldGet(9).string(), std::string("\0\1\2", 3));

    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    EXPECT_EQ(FieldGet(1).string(), std::string(12, ' '));
    EXPECT_EQ(FieldGet(2).asInt(), 0);
    EXPECT_EQ(FieldGet(3).asDouble(), 0.0);
    // An empty date field reads as date 0.
    EXPECT_EQ(FieldGet(6).asDate(), 0);
    EXPECT_FALSE(FieldGet(7).asLogic());
    EXPECT_EQ(FieldGet(8).string(), "");
    EXPECT_EQ(FieldGet(9).string(), "");
}

// Each case writes one value, then compares the raw bytes of that field in the record buffer.
// Numbers are right-aligned and padded to the field's decimals, text is cut at the field length,
// and date 0 becomes blanks.
TEST_F(DbfValues, StoredTextOfValues) {
    ASSERT_TRUE(DbAppend());
    struct Case {
        uint32_t field;
        rt::Usual value;
        std::string stored;
    } cases[] = {
        {1, rt::Usual("toolongvalue+more"), "toolongvalue"},
        {2, rt::Usual(42), "   42"},
        {2, rt::Usual(-9999), "-9999"},
        {3, rt::Usual::flt(1.005, 0, 3), "        1.01"},
        {3, rt::Usual(-7), "       -7.00"},
        {5, rt::Usual::flt(2.5, 0, 1), "   2.500"},
        {6, rt::Usual::date(rt::julianFromYmd(2024, 2, 29)), "20240229"},
        {6, rt::Usual::date(0), "        "},
        {7, rt::Usual(false), "F"},
        {7, rt::Usual(true), "T"},
    };
    WorkArea* a = areaRecord(Select());
    for (const auto& c : cases) {
        FieldPut(c.field, c.value);
        // Field numbers are 1-based while lpuiOffsets and lpFields are 0-based; the slice is uiLen
        // bytes from the field's offset.
        std::string got(reinterpret_cast<const char*>(a->lpRecord + a->lpuiOffsets[c.field - 1]), a->lpFields[c.field - 1].uiLen);
        EXPECT_EQ(got, c.stored) << "field " << c.field;
    }
}

// Each wrong value raises an error with the given gencode. A number that needs more characters
// than the field has is EG_DATAWIDTH: 123456 is 6 digits in N(5), and 1e15 with 2 decimals needs
// 19 characters in N(12,2). A value of the wrong type is EG_DATATYPE.
TEST_F(DbfValues, WrongValuesRaiseAndLeaveTheField) {
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual(7));
    struct Case {
        uint32_t field;
        rt::Usual value;
        int gencode;
    } cases[] = {
        {2, rt::Usual(123456), rt::EG_DATAWIDTH},  {2, rt::Usual("7"), rt::EG_DATATYPE},
        {1, rt::Usual(1), rt::EG_DATATYPE},        {6, rt::Usual("20200101"), rt::EG_DATATYPE},
        {7, rt::Usual(1), rt::EG_DATATYPE},        {8, rt::Usual(12), rt::EG_DATATYPE},
        {3, rt::Usual::flt(1e15, 0, 0), rt::EG_DATAWIDTH},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so lastGenCode is the code of that FieldPut alone.
        rddtest::ErrorCapture capture;
        FieldPut(c.field, c.value);
        EXPECT_EQ(capture.lastGenCode(), c.gencode) << "field " << c.field;
    }
    // None of the rejected puts changed field 2 from the 7 written first.
    EXPECT_EQ(FieldGet(2).asInt(), 7);
    rddtest::ErrorCapture capture;
    // The table has 9 fields, so field 10 is an argument error.
    FieldGet(10);
    EXPECT_EQ(capture.lastGenCode(), rt::EG_ARG);
}

TEST_F(DbfValues, NewTableBytes) {
    ASSERT_TRUE(DbCloseArea());
    ASSERT_TRUE(DbCreate(dir / "small.dbf", rddtest::structure({{"ID", "N", 4, 0}, {"NAME", "C", 300, 0}})));
    std::string bytes = rddtest::readFile(dir / "small.dbf");
    // The header is 32 bytes plus one 32-byte descriptor per field plus 2 closing bytes, which are
    // 0x0D and 0x00. That gives 98 bytes; the file is one byte longer because the end-of-file 0x1A
    // follows.
    const uint32_t headerLen = 32 + 2 * 32 + 2;
    ASSERT_EQ(bytes.size(), headerLen + 1);
    auto u8 = [&](size_t i) { return uint8_t(bytes[i]); };
    EXPECT_EQ(u8(0), 0x03) << "no memo";
    // Bytes 4..7 hold the little-endian record count, 0 for a new table.
    EXPECT_EQ(u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24, 0);
    EXPECT_EQ(u8(8) | u8(9) << 8, headerLen);
    // Record length 305: the deletion byte plus 4 plus 300.
    EXPECT_EQ(u8(10) | u8(11) << 8, 1 + 4 + 300);
    EXPECT_EQ(u8(29), 0x03) << "Windows ANSI";
    const uint8_t id[32] = {'I', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N', 0, 0, 0, 0, 4, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 32, id, 32), 0);
    // A length of 300 does not fit one byte, so the C field stores the low byte (44) at offset 16
    // and the high byte (1) at 17.
    const uint8_t name[32] = {'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0, 300 & 0xFF, 300 >> 8};
    EXPECT_EQ(std::memcmp(bytes.data() + 64, name, 32), 0);
    EXPECT_EQ(u8(96), 0x0D);
    EXPECT_EQ(u8(97), 0x00);
    EXPECT_EQ(u8(98), 0x1A);

    // With a memo: version 0xF5 and an FPT of 512 header bytes, block size 64.
    std::string fpt = rddtest::readFile(dir / "vals.fpt");
    EXPECT_EQ(uint8_t(rddtest::readFile(dir / "vals.dbf")[0]), 0xF5);
    ASSERT_EQ(fpt.size(), 512u);
    // Bytes 0..3 hold big-endian 8, the first free block; 8 × 64 = 512 is just past the header.
    // Bytes 4..7 hold the block size 64.
    EXPECT_EQ(fpt.substr(0, 8), std::string("\0\0\0\x08\0\0\0\x40", 8));
}

// A changed memo goes to new blocks: until the record is written, the record
// on disk names the old ones, and a process that ends then leaves the old memo
// with the old record.
TEST_F(DbfValues, AChangedMemoNeverOverwritesTheBlocksTheStoredRecordNames) {
    const std::string memoFile = dir / "vals.fpt";
    constexpr size_t kHeader = 512;
    ASSERT_TRUE(DbAppend());
    FieldPut(8, rt::Usual(std::string(100, 'a')));
    ASSERT_TRUE(DbCommit());
    // 60 bytes fit one block, 300 bytes need several, and 100 bytes is the size of the first memo
    // again, so each change is tried in a different size.
    for (const std::string& next : {std::string(60, 'b'), std::string(300, 'c'), std::string(100, 'd')}) {
        const std::string before = rddtest::readFile(memoFile);
        FieldPut(8, rt::Usual(next));
        const std::string now = rddtest::readFile(memoFile);
        ASSERT_GE(now.size(), before.size());
        // Every byte past the header that existed before the FieldPut is unchanged; the new memo
        // only adds blocks at the end. Only the header, such as its free-block pointer, may
        // differ.
        EXPECT_EQ(now.compare(kHeader, before.size() - kHeader, before, kHeader), 0) << "the blocks in use stay";
        ASSERT_TRUE(DbCommit());
        EXPECT_EQ(FieldGet(8).string(), next);
    }
    // Putting an empty string clears the memo, and it reads back as "".
    FieldPut(8, rt::Usual(""));
    EXPECT_EQ(FieldGet(8).string(), "");
}

// DbStruct gives one array per field: name, type, length, decimals. Entry 2 is the third field,
// MONEY N(12,2).
TEST_F(DbfValues, InfoAndStructure) {
    rt::Array st = DbStruct().array();
    ASSERT_EQ(st.size(), 9u);
    EXPECT_EQ(st[2].array()[0].string(), "MONEY");
    EXPECT_EQ(st[2].array()[1].string(), "N");
    EXPECT_EQ(st[2].array()[2].toInt64(), 12);
    EXPECT_EQ(st[2].array()[3].toInt64(), 2);
    // FieldPos matches names regardless of case and gives 0 for an unknown name.
    EXPECT_EQ(FieldPos("money"), 3u);
    EXPECT_EQ(FieldPos("nothing"), 0u);
    EXPECT_EQ(FieldName(9), "BLOB");
    EXPECT_EQ(FCount(), 9u);
    EXPECT_EQ(Alias(), "V");
    EXPECT_TRUE(DbInfo(DBI_ISDBF).asLogic());
    EXPECT_FALSE(DbInfo(DBI_CANPUTREC).asLogic());
    // Same 77-byte sum as the structure in allTypes.
    EXPECT_EQ(DbInfo(DBI_GETRECSIZE).toInt64(), 1 + 12 + 5 + 12 + 10 + 8 + 8 + 1 + 10 + 10);
    EXPECT_EQ(DbInfo(DBI_FULLPATH).string(), dir / "vals.dbf");
    EXPECT_EQ(DbInfo(DBI_RDD_NAME).string(), "DBFCDX");
    EXPECT_EQ(DbInfo(DBI_MEMOBLOCKSIZE).toInt64(), 64);
    EXPECT_EQ(DbFieldInfo(DBS_LEN, 1).toInt64(), 12);
    EXPECT_EQ(RddInfo(RDDI_TABLEEXT).string(), ".DBF");
    EXPECT_TRUE(RddInfo(rt::SET_AUTOOPEN).asLogic());
    // Field kinds in the descriptions.
    WorkArea* a = areaRecord(Select());
    // SMALL N(5,0) is VT_LONG and MONEY N(12,2) is VT_FLOAT, the same split as valueTypeOf; both M
    // and O are VT_MEMO.
    EXPECT_EQ(a->lpFields[1].uiType, VT_LONG);
    EXPECT_EQ(a->lpFields[2].uiType, VT_FLOAT);
    EXPECT_EQ(a->lpFields[7].uiType, VT_MEMO);
    EXPECT_EQ(a->lpFields[8].uiType, VT_MEMO);
    // Field data starts after the deletion byte at offset 0, so NAME is at 1 and SMALL at 1 + 12 =
    // 13.
    EXPECT_EQ(a->lpuiOffsets[0], 1u);
    EXPECT_EQ(a->lpuiOffsets[1], 13u);
}

// dwRecordLoads counts reads of a record into the buffer. Any number of FieldGets on one record
// add one, moving to another record adds one more, and an append adds one for its fresh buffer.
TEST_F(DbfValues, RecordLoadCounterFollowsReads) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DbAppend());
    ASSERT_TRUE(DbCommit());
    WorkArea* a = areaRecord(Select());
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    uint64_t before = a->dwRecordLoads;
    FieldGet(1);
    FieldGet(2);
    EXPECT_EQ(a->dwRecordLoads, before + 1) << "one read for the record";
    ASSERT_TRUE(DbSkip(1));
    FieldGet(1);
    EXPECT_EQ(a->dwRecordLoads, before + 2);
    ASSERT_TRUE(DbAppend());
    EXPECT_EQ(a->dwRecordLoads, before + 3) << "an appended record is a new buffer";
}

// DbPutRec takes the full uiRecSize image, starting with the deletion byte. A '*' there deletes
// the record, and the rest overwrites every field.
TEST_F(DbfValues, RawRecordPutIncludesTheDeletionByte) {
    ASSERT_TRUE(DbAppend());
    FieldPut(1, rt::Usual("keep"));
    FieldPut(2, rt::Usual(5));
    ASSERT_TRUE(DbCommit());
    WorkArea* a = areaRecord(Select());
    std::string image(a->uiRecSize, ' ');
    image[0] = '*';
    ASSERT_TRUE(DbPutRec(image));
    EXPECT_TRUE(Deleted());
    ASSERT_TRUE(DbCommit());
    ASSERT_TRUE(DbGoto(rt::Usual(1)));
    EXPECT_TRUE(Deleted());
    EXPECT_EQ(FieldGet(1).string(), std::string(12, ' '));
    EXPECT_EQ(DbRecordInfo(DBRI_RAWRECORD).string(), image);
    rddtest::ErrorCapture capture;
    // An image shorter than the record is refused with EG_ARG.
    EXPECT_FALSE(DbPutRec("short"));
    EXPECT_EQ(capture.lastGenCode(), rt::EG_ARG);
}

TEST_F(DbfValues, ValueFiles) {
    ASSERT_TRUE(DbAppend());
    rddtest::writeFile(dir / "in.bin", std::string("\0zz\xff", 4));
    WorkArea* a = areaRecord(Select());
    // Field 8 is the NOTE memo. The file's bytes go into it and come back out unchanged, including
    // the NUL and 0xFF.
    ASSERT_EQ(dispatch<Slot::PutValueFile>(a, 8u, dir / "in.bin"), SUCCESS);
    ASSERT_EQ(dispatch<Slot::GetValueFile>(a, 8u, dir / "out.bin"), SUCCESS);
    EXPECT_EQ(rddtest::readFile(dir / "out.bin"), std::string("\0zz\xff", 4));
}

}  // namespace

namespace {
// One decoder case: the field bytes (their length is the field width), the decimals, the expected
// kind, and the exact double.
struct NumberCase {
    const char* bytes;
    uint32_t dec;
    rt::Kind kind;
    double value;
};
}  // namespace

// Numbers read straight from the record bytes give what strtod gives of their
// digits; whole numbers of fields without decimals that fit are integers.
TEST(FieldCodec, NumbersFromRecordBytes) {
    // Integer results need 0 decimals, a whole value and a fit in 32 bits: -2147483648 fits, while
    // 2147483648 and -2147483649 are Float. Parsing stops at the first character that cannot
    // continue a number, so "12ab", "12e" and "12e+" give 12, and blanks or a lone "-" give 0. An
    // exponent counts, so "1.5E+3" is the Integer 1500, but 1e10 is too big and stays Float.
    const NumberCase cases[] = {
        {"     54321", 0, rt::Kind::Integer, 54321},
        {"-2147483648", 0, rt::Kind::Integer, -2147483648.0},
        {" 2147483648", 0, rt::Kind::Float, 2147483648.0},
        {"9999999999", 0, rt::Kind::Float, 9999999999.0},
        {"       12.00", 0, rt::Kind::Integer, 12},
        {"   14285.71", 2, rt::Kind::Float, 14285.71},
        {"     -0.10", 2, rt::Kind::Float, -0.1},
        {"          ", 0, rt::Kind::Integer, 0},
        {"         -", 0, rt::Kind::Integer, 0},
        {"  12ab", 0, rt::Kind::Integer, 12},
        {"0.1234567890123456789", 19, rt::Kind::Float, 0.1234567890123456789},
        {"123456789012345678901", 0, rt::Kind::Float, 123456789012345678901.0},
        {"9007199254740993.5", 1, rt::Kind::Float, 9007199254740993.5},
        {"   +17", 0, rt::Kind::Integer, 17},
        {"    -0", 0, rt::Kind::Integer, 0},
        {"   -42", 0, rt::Kind::Integer, -42},
        {"12.", 0, rt::Kind::Integer, 12},
        {"-2147483649", 0, rt::Kind::Float, -2147483649.0},
        {"123456789012345678", 0, rt::Kind::Float, 123456789012345678.0},
        {"9007199254740993", 0, rt::Kind::Float, 9007199254740993.0},
        {"1234567890123456789", 0, rt::Kind::Float, 1234567890123456789.0},
        // Exponents as shapefile tools and other writers put them in N and F fields.
        {" 1.23132635370e+010", 11, rt::Kind::Float, 12313263537.0},
        {"     1.111049E-01", 7, rt::Kind::Float, 0.1111049},
        {"   -2.5e-9", 3, rt::Kind::Float, -2.5e-9},
        {"  1.5E+3", 0, rt::Kind::Integer, 1500},
        {"  1e+010", 0, rt::Kind::Float, 1e10},
        {"  -4E2", 0, rt::Kind::Integer, -400},
        {"  9e99", 0, rt::Kind::Float, 9e99},
        {"  12e", 0, rt::Kind::Integer, 12},
        {"  12e+", 0, rt::Kind::Integer, 12},
    };
    for (const NumberCase& c : cases) {
        FieldDesc f{};
        f.cType[0] = 'N';
        f.uiLen = uint32_t(std::strlen(c.bytes));
        f.uiDec = c.dec;
        // The value type is derived from type, width and decimals the same way as for a field of
        // an opened table.
        f.uiType = valueTypeOf('N', f.uiLen, c.dec);
        rt::Usual v = decodeField(f, reinterpret_cast<const uint8_t*>(c.bytes));
        EXPECT_EQ(v.kind(), c.kind) << c.bytes;
        EXPECT_EQ(v.asDouble(), c.value) << c.bytes;
        // The width of the value is the field length, whatever the digits.
        EXPECT_EQ(v.width(), int(f.uiLen)) << c.bytes;
    }
}
