// Value blobs against byte vectors written out from the format's tables.
#include "test_support.h"

using namespace rt;
using zt::blobOf;
using zt::fromHex;
using zt::toHex;

namespace {

// One case of the format: a value and the exact bytes the writer must produce for it, written as
// hex.
struct Golden {
    const char* name;
    Array value;
    const char* hex;
};

Symbol sym(const char* s) { return Symbol(s); }

// Each vector starts with a 4-byte little-endian total, then tag 5 and a 4-byte element count;
// each element is a tag byte, a 4-byte length and the data. "two-char string" traces as 16 = 9
// header bytes + 1 tag + 4 length + 2 bytes "ab". A nested array's element length equals its inner
// blob's total, as 0x34 twice in "first request".
std::vector<Golden> goldens() {
    return {
        {"empty", Array{}, "09 00 00 00 05 00 00 00 00"},
        {"nil", Array{Usual()}, "0F 00 00 00 05 01 00 00 00 00 01 00 00 00 00"},
        {"two-char string", Array{Usual("ab")}, "10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62"},
        {"empty string", Array{Usual("")}, "0E 00 00 00 05 01 00 00 00 07 00 00 00 00"},
        {"empty nested array", Array{Usual(Array{})},
         "17 00 00 00 05 01 00 00 00 05 09 00 00 00 09 00 00 00 05 00 00 00 00"},
        {"legacy logon",
         Array{Usual("LI"), Usual("u"), Usual("p"), Usual(0), Usual(R"(\\PC01:OFFICE\clerk1)")},
         "3E 00 00 00 05 05 00 00 00 07 02 00 00 00 4C 49 07 01 00 00 00 75 07 01 00 00 00 70 01 04 00 00 00 00 00 "
         "00 00 07 14 00 00 00 5C 5C 50 43 30 31 3A 4F 46 46 49 43 45 5C 63 6C 65 72 6B 31"},
        {"login reply", Array{Usual(0), Usual(0), Usual(), Usual(), Usual(77)},
         "30 00 00 00 05 05 00 00 00 01 04 00 00 00 00 00 00 00 01 04 00 00 00 00 00 00 00 00 01 00 00 00 00 00 01 "
         "00 00 00 00 01 04 00 00 00 4D 00 00 00"},
        {"first request",
         Array{Usual(4 << 16), Usual(Array{Usual(sym("_SYS")), Usual(sym("SETPROTOCOLTYPE")), Usual(2), Usual("")}),
               Usual(0)},
         "54 00 00 00 05 03 00 00 00 01 04 00 00 00 00 00 04 00 05 34 00 00 00 34 00 00 00 05 04 00 00 00 0A 04 00 "
         "00 00 5F 53 59 53 0A 0F 00 00 00 53 45 54 50 52 4F 54 4F 43 4F 4C 54 59 50 45 01 04 00 00 00 02 00 00 00 "
         "07 00 00 00 00 01 04 00 00 00 00 00 00 00"},
        {"reply to slot 1", Array{Usual(-9999), Usual(Array{Usual(0), Usual()})},
         "2F 00 00 00 05 02 00 00 00 01 04 00 00 00 F1 D8 FF FF 05 18 00 00 00 18 00 00 00 05 02 00 00 00 01 04 00 "
         "00 00 00 00 00 00 00 01 00 00 00 00"},
        {"call-time event", Array{Usual(-10000), Usual("ev")},
         "19 00 00 00 05 02 00 00 00 01 04 00 00 00 F0 D8 FF FF 07 02 00 00 00 65 76"},
        {"date", Array{Usual::date(2451545)}, "12 00 00 00 05 01 00 00 00 02 04 00 00 00 59 68 25 00"},
        {"float", Array{Usual(1.5)}, "16 00 00 00 05 01 00 00 00 03 08 00 00 00 00 00 00 00 00 00 F8 3F"},
        {"logic", Array{Usual(true), Usual(false)},
         "1B 00 00 00 05 02 00 00 00 08 04 00 00 00 01 00 00 00 08 04 00 00 00 00 00 00 00"},
        {"symbol", Array{Usual(sym("abc"))}, "11 00 00 00 05 01 00 00 00 0A 03 00 00 00 41 42 43"},
    };
}

}  // namespace

// Compares as hex text so a mismatch shows readable bytes; blobLength must also agree with the
// size without writing the blob.
TEST(ValueBlob, WritesTheGoldenVectors) {
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        std::vector<uint8_t> want = fromHex(g.hex);
        EXPECT_EQ(toHex(blobOf(g.value)), toHex(want));
        EXPECT_EQ(zor40::blobLength(g.value), want.size());
    }
}

// Re-writing what was read and comparing bytes checks every kind at once, including symbols, dates
// and nested arrays, without a per-kind comparison.
TEST(ValueBlob, ReadsTheGoldenVectorsBack) {
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        std::vector<uint8_t> bytes = fromHex(g.hex);
        Usual back = zor40::bin2Array(bytes.data(), bytes.size());
        ASSERT_TRUE(back.isArray());
        EXPECT_EQ(toHex(blobOf(back.array())), toHex(bytes));
    }
}

// A pointer is written as one element (tag 0x12) carrying the number of bytes given by the value
// after it; that count position is consumed, so the array still reads back with two positions, the
// second NIL.
TEST(ValueBlob, PointerTakesTwoPositionsAndOneElement) {
    char block[] = {'x', 'y', 'z'};
    Array a{Usual::pointer(block), Usual(3)};
    std::vector<uint8_t> blob = blobOf(a);
    EXPECT_EQ(toHex(blob), toHex(fromHex("11 00 00 00 05 02 00 00 00 12 03 00 00 00 78 79 7A")));
    Usual back = zor40::bin2Array(blob.data(), blob.size());
    ASSERT_EQ(back.array().size(), 2u);
    EXPECT_EQ(back.array()[0].str(), "xyz");
    EXPECT_TRUE(back.array()[1].isNil());
    EXPECT_EQ(zor40::bin2ArrayElement(blob.data(), blob.size(), 1).str(), "xyz");
    EXPECT_TRUE(zor40::bin2ArrayElement(blob.data(), blob.size(), 2).isNil());
}

// With nothing after the pointer there is no byte count, so the element carries zero bytes.
TEST(ValueBlob, PointerInTheLastPositionCarriesNoBytes) {
    char block[] = {'q'};
    std::vector<uint8_t> blob = blobOf(Array{Usual::pointer(block)});
    EXPECT_EQ(toHex(blob), toHex(fromHex("0E 00 00 00 05 01 00 00 00 12 00 00 00 00")));
}

// Tags only ever read, never written: 0x0E holds 4 unsigned bytes, read as an Integer while the
// value fits in 32 signed bits and as a Float above that; 0x0F and 0x10 hold 8-byte doubles. Both
// readers must agree.
TEST(ValueBlob, ReadsTheWireOnlyNumericTags) {
    struct Case {
        const char* hex;
        Kind kind;
        double value;
    } cases[] = {
        {"12 00 00 00 05 01 00 00 00 0E 04 00 00 00 00 00 00 80", Kind::Float, 2147483648.0},
        {"12 00 00 00 05 01 00 00 00 0E 04 00 00 00 FF FF FF 7F", Kind::Integer, 2147483647.0},
        {"16 00 00 00 05 01 00 00 00 0F 08 00 00 00 00 00 00 00 00 00 D0 3F", Kind::Float, 0.25},
        {"16 00 00 00 05 01 00 00 00 10 08 00 00 00 00 00 00 00 00 00 00 C0", Kind::Float, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::vector<uint8_t> b = fromHex(c.hex);
        Usual v = zor40::bin2Array(b.data(), b.size()).array().at(0);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.asDouble(), c.value);
        Usual e = zor40::bin2ArrayElement(b.data(), b.size(), 1);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.asDouble(), c.value);
    }
}

TEST(ValueBlob, LowerCaseSymbolReadsAsTheUpperCaseSymbol) {
    // The name's bytes are in lower case; both readers return the upper-case symbol.
    std::vector<uint8_t> b = fromHex("16 00 00 00 05 01 00 00 00 0A 08 00 00 00 73 6B 69 70 66 72 6F 6D");
    Usual v = zor40::bin2Array(b.data(), b.size()).array().at(0);
    ASSERT_TRUE(v.isSymbol());
    EXPECT_EQ(v.asSymbol(), Symbol("SKIPFROM"));
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 1).asSymbol(), Symbol("SKIPFROM"));
}

// An object and a codeblock each write an element with no data under their own tag; reading then
// differs, because tag 6 reads as NIL while tag 9 refuses the whole blob.
TEST(ValueBlob, ObjectsAndCodeblocksWriteEmptyElementsUnderTheirKind) {
    ObjectRef o = makeError();
    Array a{Usual(o), Usual(makeBlock([](Args) { return Usual(); }))};
    std::vector<uint8_t> blob = blobOf(a);
    EXPECT_EQ(toHex(blob), toHex(fromHex("13 00 00 00 05 02 00 00 00 06 00 00 00 00 09 00 00 00 00")));
    // Tag 6 reads as nil; tag 9 refuses the whole blob.
    EXPECT_TRUE(zor40::bin2Array(blob.data(), blob.size()).isNil());
    std::vector<uint8_t> onlyObject = blobOf(Array{Usual(o)});
    Usual back = zor40::bin2Array(onlyObject.data(), onlyObject.size());
    ASSERT_TRUE(back.isArray());
    EXPECT_TRUE(back.array()[0].isNil());
}

// Positions are 1-based; position 0 and any past the count give NIL.
TEST(ValueBlob, ElementPicksOneValueWithoutTheArray) {
    std::vector<uint8_t> b = blobOf(Array{Usual(7), Usual("two"), Usual(Array{Usual(1), Usual(2)}), Usual::date(10)});
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 1).asInt(), 7);
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 2).str(), "two");
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 3).array().size(), 2u);
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 4).asDate(), 10);
    EXPECT_TRUE(zor40::bin2ArrayElement(b.data(), b.size(), 5).isNil());
    EXPECT_TRUE(zor40::bin2ArrayElement(b.data(), b.size(), 0).isNil());
}

TEST(ValueBlob, RoundTripsMixedRecords) {
    Array rec;
    // Twenty rows mixing every writable kind, with 300-byte strings filled with byte value i, so
    // row 0's string is all zero bytes and must survive the round trip.
    for (int i = 0; i < 20; ++i) {
        Array row{Usual(i), Usual(-i * 1.25), Usual("name " + std::to_string(i)), Usual::date(2450000 + i),
                  Usual(i % 2 == 0), Usual(Symbol("F" + std::to_string(i))), Usual(), Usual(std::string(300, char(i)))};
        rec.push_back(Usual(row));
    }
    std::vector<uint8_t> b = blobOf(rec);
    Usual back = zor40::bin2Array(b.data(), b.size());
    ASSERT_TRUE(back.isArray());
    EXPECT_EQ(blobOf(back.array()), b);
}

// The registry passes the second argument by reference: ARRAY2BIN stores the blob's length there
// (16, matching the "two-char string" vector) and returns a pointer the caller must release with
// MemFree.
TEST(ValueBlob, ExportedFunctionsGoThroughTheRegistry) {
    int major = 0, minor = 0;
    ASSERT_TRUE(moduleVersion("Zor40", major, minor));
    EXPECT_EQ(major, 4);
    Array a{Usual("ab")};
    std::vector<Usual> args{Usual(a), Usual(0)};
    Usual p = CallFunction(Symbol("ARRAY2BIN"), Args(args));
    ASSERT_TRUE(p.isPointer());
    EXPECT_EQ(args[1].asInt(), 16);
    EXPECT_EQ(CallFunction("ARRAY2BINLEN", {Usual(a)}).asInt(), 16);
    Usual back = CallFunction("BIN2ARRAY", {p});
    EXPECT_EQ(back.array().at(0).str(), "ab");
    EXPECT_EQ(CallFunction("BIN2ARRAYELEMENT", {p, Usual(1)}).str(), "ab");
    // A null pointer reads as NIL rather than being dereferenced.
    EXPECT_TRUE(CallFunction("BIN2ARRAY", {Usual::pointer(nullptr)}).isNil());
    MemFree(p.asPointer());
}

// Only the first 5 bytes are copied into the 16-byte block, and the byte after them is zero, not
// the old 'f'.
TEST(ValueBlob, MemReallocKeepsTheBytesAskedFor) {
    auto* old = static_cast<char*>(MemAlloc(8));
    std::memcpy(old, "abcdefgh", 8);
    Usual fresh = CallFunction("MEMREALLOC", {Usual::pointer(old), Usual(16), Usual(5)});
    ASSERT_TRUE(fresh.isPointer());
    auto* p = static_cast<char*>(fresh.asPointer());
    EXPECT_EQ(std::string(p, 5), "abcde");
    EXPECT_EQ(p[5], 0);
    MemFree(p);
}

TEST(ValueBlob, MemReallocThatCannotAllocateKeepsTheOldBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes instead of failing";
#endif
    zt::TraceCapture trace;
    auto* old = static_cast<char*>(MemAlloc(4));
    std::memcpy(old, "keep", 4);
    // 1ull << 60 is 1152921504606846976 bytes, the figure the trace line must show; the failed
    // call returns a null pointer and leaves the old block intact and still owned by the caller.
    Usual fresh = CallFunction("MEMREALLOC", {Usual::pointer(old), Usual(double(1ull << 60)), Usual(4)});
    EXPECT_EQ(fresh.asPointer(), nullptr);
    EXPECT_EQ(std::string(old, 4), "keep");
    EXPECT_TRUE(trace.contains("MEMREALLOC  MemAlloc Fail 1152921504606846976"));
    MemFree(old);
}

// Forty bytes come out as exactly two trace lines, each byte as two hex digits and a space.
TEST(ValueBlob, ByteStreamTracesHexInChunks) {
    zt::TraceCapture trace;
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    CallFunction("BYTESTREAM", {Usual::pointer(bytes.data()), Usual(40)});
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_NE(trace.lines[0].find("00 01 02 "), std::string::npos);
    EXPECT_NE(trace.lines[1].find("22 23 24 25 26 27 "), std::string::npos);
}
