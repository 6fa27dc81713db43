// Malformed blobs give clean failure results and log the corruption.
#include <random>

#include "test_support.h"
#include "zor40/wire/blob_format.h"

using namespace rt;
using zt::blobOf;
using zt::fromHex;

namespace {

// The fixture runs each test in a temporary directory, so the client log that clientLog() reads
// starts empty for each test.
class MalformedBlob : public zt::InTempDir {};

// Every case below goes through the whole reader; a refused blob comes back as NIL rather than an
// array.
Usual read(const std::vector<uint8_t>& b) { return zor40::bin2Array(b.data(), b.size()); }

// Builds by hand an array of `count` nils, without the writer, so counts past the writer's limit
// can still be fed to the reader.
std::vector<uint8_t> nilsBlob(uint32_t count) {
    // A 9-byte header (total length, array tag, count) plus 6 bytes per nil element: one tag byte,
    // a 4-byte length of 1 and one zero data byte, as in the "nil" golden vector. For 64000 nils
    // that is 9 + 384000 = 384009 bytes.
    std::vector<uint8_t> b(9 + size_t(count) * 6);
    zor40::blob::putU32(b.data(), uint32_t(b.size()));
    // Tag 5 marks an array; the data byte at e[5] is left zero by the vector's
    // value-initialisation.
    b[4] = 5;
    zor40::blob::putU32(b.data() + 5, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = b.data() + 9 + size_t(i) * 6;
        e[0] = 0;
        zor40::blob::putU32(e + 1, 1);
    }
    return b;
}

}  // namespace

// 64000 elements is the largest count read; one more makes the whole blob NIL, not a shortened
// array.
TEST_F(MalformedBlob, CountLimitIs64000) {
    Usual ok = read(nilsBlob(64000));
    ASSERT_TRUE(ok.isArray());
    EXPECT_EQ(ok.array().size(), 64000u);
    EXPECT_TRUE(read(nilsBlob(64001)).isNil());
}

// Separates blobs that are well formed but hold an array over the count limit from blobs that are
// merely broken, since both read as NIL.
TEST_F(MalformedBlob, OversizeArraysAreToldApartFromNil) {
    // Each array is filled with default (NIL) values to the given size.
    Array nils64000(64000), nils64001(64001);
    // As the writer writes them: a nested array past the limit is what reads as NIL.
    struct Case {
        const char* name;
        Array value;
        bool whole;
    } cases[] = {
        {"at the limit", nils64000, true},
        {"past the limit", nils64001, false},
        {"nested at the limit", Array{Usual(1), Usual(nils64000)}, true},
        {"nested past the limit", Array{Usual(1), Usual(Array{Usual(nils64001)})}, false},
        {"a nil where the array was", Array{Usual(1), Usual()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `whole` says whether the reader gives back the full value; the nested case past the
        // limit is false even though its top array is small.
        EXPECT_EQ(zor40::readersTakeWhole(c.value), c.whole);
        std::vector<uint8_t> b = blobOf(c.value);
        EXPECT_EQ(zor40::holdsOversizeArray(b.data(), b.size()), !c.whole);
    }
    // Malformed blobs are not taken for oversize ones.
    EXPECT_FALSE(zor40::holdsOversizeArray(nullptr, 0));
    // The header still claims 384009 bytes, but only 20 remain, so the blob is malformed, and
    // holdsOversizeArray must answer false rather than guess from the count.
    std::vector<uint8_t> cut = nilsBlob(64001);
    cut.resize(20);
    EXPECT_FALSE(zor40::holdsOversizeArray(cut.data(), cut.size()));
}

// The header-level refusals in this table read as NIL with no log entry; the element-level ones
// shown also write "Corrupted message stream". The `logged` column fixes which case is which,
// including the first element header cut (silent) against the second (logged).
TEST_F(MalformedBlob, RefusedBlobsReadAsNil) {
    struct Case {
        const char* name;
        const char* hex;
        bool logged;
    } cases[] = {
        {"cut short: count announces more elements", "0F 00 00 00 05 02 00 00 00 00 01 00 00 00 00", false},
        {"count the bytes cannot hold", "09 00 00 00 05 FF 00 00 00", false},
        {"total below the header", "05 00 00 00 05 00 00 00 00", false},
        {"total beyond the bytes", "20 00 00 00 05 00 00 00 00", false},
        {"length past the end", "10 00 00 00 05 01 00 00 00 07 09 00 00 00 61 62", true},
        {"length with the top bit", "10 00 00 00 05 01 00 00 00 07 02 00 00 80 61 62", true},
        {"element header cut", "0C 00 00 00 05 01 00 00 00 07 02 00", false},
        {"second element header cut", "11 00 00 00 05 02 00 00 00 00 01 00 00 00 00 07 02", true},
        {"integer with two bytes of data", "10 00 00 00 05 01 00 00 00 01 02 00 00 00 01 02", true},
        {"unknown tag 9", "0E 00 00 00 05 01 00 00 00 09 00 00 00 00", true},
        {"unknown tag 200", "0E 00 00 00 05 01 00 00 00 C8 00 00 00 00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, so a line written by an earlier case cannot satisfy
        // this case's check.
        std::filesystem::remove(zor40::kClientLogName);
        EXPECT_TRUE(read(fromHex(c.hex)).isNil());
        EXPECT_EQ(clientLog().find("Corrupted message stream") != std::string::npos, c.logged) << clientLog();
    }
}

// The log must hold these seven lines in this order; pos moves to each match so a later line is
// searched for only from where the previous one was found. In the blob, 14 is the total (0x0E), 5
// the array tag and 1 the count.
TEST_F(MalformedBlob, UnknownTagWritesTheSevenLines) {
    EXPECT_TRUE(read(fromHex("0E 00 00 00 05 01 00 00 00 09 00 00 00 00")).isNil());
    std::string log = clientLog();
    const char* lines[] = {" Unknown Type !!! 9\r\n", " Len: 1\r\n", " Stream size: 14\r\n", " Type: 5\r\n",
                           " Alen: 1\r\n", " StreamSize: 14\r\n", " Corrupted message stream\r\n"};
    size_t pos = 0;
    for (const char* l : lines) {
        size_t at = log.find(l, pos);
        ASSERT_NE(at, std::string::npos) << l << "\n" << log;
        pos = at;
    }
}

// A broken nested blob costs only its own position: the outer array keeps its length and its other
// elements.
TEST_F(MalformedBlob, RefusedNestedBlobIsNilAtItsPositionOnly) {
    // {1, <nested blob whose element length runs past it>, "ok"}
    std::vector<uint8_t> nested = fromHex("10 00 00 00 05 01 00 00 00 07 09 00 00 00 61 62");
    Array outer{Usual(1), Usual(Array{}), Usual("ok")};
    std::vector<uint8_t> b = blobOf(outer);
    // Replace the 9-byte empty nested blob by the bad one and fix the lengths.
    std::vector<uint8_t> fixed(b.begin(), b.begin() + 18);
    // The nested element is tag 5 followed by a 4-byte length equal to the nested blob's own size,
    // here 16.
    fixed.push_back(5);
    fixed.resize(fixed.size() + 4);
    zor40::blob::putU32(fixed.data() + fixed.size() - 4, uint32_t(nested.size()));
    fixed.insert(fixed.end(), nested.begin(), nested.end());
    // Skips the old nested element (5-byte element header plus the 9-byte empty blob) and keeps
    // the trailing "ok" element.
    fixed.insert(fixed.end(), b.begin() + 18 + 5 + 9, b.end());
    // The outer total must be rewritten because the element grew from 14 to 21 bytes.
    zor40::blob::putU32(fixed.data(), uint32_t(fixed.size()));
    Usual v = read(fixed);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.array()[0].asInt(), 1);
    EXPECT_TRUE(v.array()[1].isNil());
    EXPECT_EQ(v.array()[2].str(), "ok");
    EXPECT_NE(clientLog().find("Corrupted message stream"), std::string::npos);
}

// Elements before and after the tag-9 element read normally and log nothing; only asking for
// element 2 logs the dump and the reader's position, lengths, stream size 29 (0x1D) and tag 9.
TEST_F(MalformedBlob, ElementReaderFailsOnlyWhenItsWalkReachesTheBadElement) {
    // {5, <tag 9>, "x"}: elements 1 and 3 read normally, 2 is nil with one entry.
    std::vector<uint8_t> b = fromHex("1D 00 00 00 05 03 00 00 00 01 04 00 00 00 05 00 00 00 09 00 00 00 00 07 01 00 00 00 78");
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 1).asInt(), 5);
    EXPECT_EQ(zor40::bin2ArrayElement(b.data(), b.size(), 3).str(), "x");
    EXPECT_EQ(clientLog(), "");
    EXPECT_TRUE(zor40::bin2ArrayElement(b.data(), b.size(), 2).isNil());
    std::string log = clientLog();
    EXPECT_NE(log.find("BIN2ARRAYELEMENT data corrupted ******\r\nData:\r\n[1D][00][00][00][05][03]"), std::string::npos);
    EXPECT_NE(log.find("nPos:24\r\nnLen1:0\r\nnStreamSize:29\r\nnType:9\r\nFrom: "), std::string::npos) << log;
    // Tag 6 has no row in this reader's table.
    std::vector<uint8_t> obj = fromHex("0E 00 00 00 05 01 00 00 00 06 00 00 00 00");
    // The whole reader reads tag 6 as NIL inside an array; the element reader gives NIL for it
    // too.
    EXPECT_TRUE(zor40::bin2ArrayElement(obj.data(), obj.size(), 1).isNil());
    // A length past the end stops the walk at that element.
    std::vector<uint8_t> past = fromHex("17 00 00 00 05 02 00 00 00 01 04 00 00 00 05 00 00 00 07 40 00 00 00");
    EXPECT_EQ(zor40::bin2ArrayElement(past.data(), past.size(), 1).asInt(), 5);
    EXPECT_TRUE(zor40::bin2ArrayElement(past.data(), past.size(), 2).isNil());
    // Running out of elements is no corruption.
    std::filesystem::remove(zor40::kClientLogName);
    // The count says 5 but the bytes hold one empty element, so asking for element 4 runs off the
    // end, which gives NIL and writes no log.
    std::vector<uint8_t> shortOne = fromHex("0E 00 00 00 05 05 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(zor40::bin2ArrayElement(shortOne.data(), shortOne.size(), 4).isNil());
    EXPECT_EQ(clientLog(), "");
}

TEST_F(MalformedBlob, DeepNestingIsBoundedOnBothSides) {
    // 200 levels built by hand: the reader stops descending at its bound.
    std::vector<uint8_t> inner = fromHex("09 00 00 00 05 00 00 00 00");
    for (int i = 0; i < 200; ++i) {
        // Each wrap adds 14 bytes: the 9-byte header with count 1 plus a 5-byte element header
        // (tag 5, length of the inner blob). From the 9-byte empty array the first wrap gives 23
        // bytes, as in the "empty nested array" golden vector.
        std::vector<uint8_t> outer(9 + 5);
        outer[4] = 5;
        zor40::blob::putU32(outer.data() + 5, 1);
        outer[9] = 5;
        zor40::blob::putU32(outer.data() + 10, uint32_t(inner.size()));
        outer.insert(outer.end(), inner.begin(), inner.end());
        zor40::blob::putU32(outer.data(), uint32_t(outer.size()));
        // The new wrapper becomes the inner blob of the next round, giving 201 nested arrays in
        // all.
        inner.swap(outer);
    }
    Usual v = read(inner);
    ASSERT_TRUE(v.isArray());
    int depth = 0;
    // Counts how many levels down an array still holds an element; the deepest array read back is
    // empty and ends the count.
    for (Usual cur = v; cur.isArray() && !cur.array().empty(); cur = cur.array()[0]) ++depth;
    // The top array and kMaxDepth levels below it.
    EXPECT_EQ(depth, zor40::blob::kMaxDepth + 1);

    // The deepest array the writer accepts reads back whole.
    Array deepest;
    // kMaxDepth wraps of an empty array: the deepest shape the writer accepts, written and read
    // back byte for byte.
    for (int i = 0; i < zor40::blob::kMaxDepth; ++i) deepest = Array{Usual(deepest)};
    std::vector<uint8_t> d = blobOf(deepest);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(blobOf(read(d).array()), d);

    // An array that holds itself cannot be written.
    Array self;
    self.push_back(Usual(1));
    // The array now contains itself, so writing it would never end without the writer's check.
    self.push_back(Usual(self));
    // Starts non-zero so the test shows array2Bin sets the length to 0 on refusal rather than
    // leaving it.
    uint32_t len = 7;
    EXPECT_EQ(zor40::array2Bin(self, len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(zor40::blobLength(self), 0u);
    self.clear();  // break the cycle
}

// Bounded random input: never a crash, a hang or a read past the bytes (the
// sanitizer build checks the last).
TEST_F(MalformedBlob, RandomAndMutatedInputNeverCrashes) {
    // A fixed seed makes any crashing round reproducible.
    std::mt19937 rng(12345);
    Array sample{Usual(1), Usual("text"), Usual(Array{Usual(2.5), Usual::date(3), Usual(Symbol("S"))}), Usual(true)};
    std::vector<uint8_t> valid = blobOf(sample);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> b;
        if (round % 2) {
            b = valid;
            int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) b[rng() % b.size()] = uint8_t(rng());
            // One in four mutated blobs is also cut to a random shorter length (rng() % size is
            // always below size).
            if (rng() % 4 == 0) b.resize(rng() % b.size());
        } else {
            b.resize(rng() % 64);
            for (auto& x : b) x = uint8_t(rng());
            if (b.size() >= 9) {
                // Random bytes rarely pass the header checks; forcing a total within the size plus
                // 8 and a count below 12 lets most rounds reach the element loop, and some totals
                // still overrun the bytes.
                zor40::blob::putU32(b.data(), uint32_t(rng() % (b.size() + 8)));
                zor40::blob::putU32(b.data() + 5, rng() % 12);
            }
        }
        (void)zor40::bin2Array(b.data(), b.size());
        for (uint32_t n = 1; n <= 5; ++n) (void)zor40::bin2ArrayElement(b.data(), b.size(), n);
    }
    // Reaching here without a crash or hang is the pass condition.
    SUCCEED();
}
