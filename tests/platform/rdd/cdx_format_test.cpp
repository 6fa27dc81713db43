// The page formats pinned to bytes: key encodings, a leaf and an interior page
// built by hand, the empty root leaf, and every header and node page of the
// fixture bags decoding and encoding back to the same bytes.
#include <gtest/gtest.h>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/cdx_format.h"
#include "platform/rdd/cdx/header_page.h"
#include "platform/rdd/cdx/interior_page.h"
#include "platform/rdd/cdx/leaf_page.h"

using namespace cdxtest;
namespace layout = rdd::cdx::layout;

namespace {

// Upper-case hex digits with the bytes separated by single blanks, the form of the literal strings
// these tests compare against.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string hex(const uint8_t* p, size_t n) { return hex(std::string_view(reinterpret_cast<const char*>(p), n)); }

TEST(KeyEncoding, NumbersAndDatesSortAsBytes) {
    struct Case {
        double value;
        const char* bytes;
    } cases[] = {
        {0.0, "80 00 00 00 00 00 00 00"},         {-0.0, "80 00 00 00 00 00 00 00"},
        {1.0, "BF F0 00 00 00 00 00 00"},         {-1.0, "40 0F FF FF FF FF FF FF"},
        {99975114.0, "C1 97 D5 FF 28 00 00 00"},  // the last ID key of the customer fixture
        {-9542.0, "3F 3D 5C FF FF FF FF FF"},     // its first
    };
    // Each case must encode to the exact bytes and decode back to an equal value; -0.0 encodes the
    // same as 0.0.
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encodeNumber(c.value)), c.bytes) << c.value;
        EXPECT_EQ(decodeNumber(encodeNumber(c.value)), c.value);
    }
    EXPECT_EQ(hex(encodeDate(2440588)), "C1 42 9E C6 00 00 00 00");  // 1970-01-01
    EXPECT_EQ(decodeDate(encodeDate(2440588)), 2440588);
    EXPECT_EQ(hex(encodeDate(0)), "80 00 00 00 00 00 00 00");     // the empty date
    EXPECT_EQ(encodeLogical(true), "T");
    EXPECT_EQ(encodeLogical(false), "F");
    // Character keys are blank-padded or cut to the given length.
    EXPECT_EQ(encodeCharacter("ab", 4), "ab  ");
    EXPECT_EQ(encodeCharacter("abcdef", 4), "abcd");
    std::vector<double> sorted{-1e300, -2.5, -1, -1e-300, 0, 1e-300, 1, 2.5, 1e300};
    // Each encoding must sort below the next as a plain byte string, across signs and across tiny
    // and huge magnitudes.
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(encodeNumber(sorted[i - 1]), encodeNumber(sorted[i]));
    // Input shorter than a number key is rejected with CdxError.
    EXPECT_THROW(decodeNumber("short"), CdxError);
}

TEST(LeafPage, HandBuiltLeafHasTheseBytes) {
    Node leaf;
    leaf.attributes = layout::kAttrRoot | layout::kAttrLeaf;
    leaf.keyLength = 4;
    // Keys go in at increasing positions so the leaf stays sorted; "ABC " shares two leading bytes
    // with "AB  ".
    leafInsert(leaf, 0, reinterpret_cast<const uint8_t*>("AB  "), 1);
    leafInsert(leaf, 1, reinterpret_cast<const uint8_t*>("ABC "), 2);
    leafInsert(leaf, 2, reinterpret_cast<const uint8_t*>("B   "), 300);
    // Three entries of 3 bytes each, plus the 4 key bytes left once shared prefixes and trailing
    // blanks are dropped: "AB", "C" and "B".
    EXPECT_EQ(leafUsedBytes(leaf), 3u * 3 + 4);
    uint8_t page[layout::kPageSize];
    encodeLeaf(leaf, page);
    // attributes, count, left, right, free space 475, record mask (18 bits),
    // duplicate and trail masks (3 bits), bit widths, 3 bytes per entry.
    EXPECT_EQ(hex(page, 24), "03 00 03 00 FF FF FF FF FF FF FF FF DB 01 FF FF 03 00 07 07 12 03 03 03");
    // Record 1, no duplicate, 2 trailing blanks; record 2, 2 shared, 1 trailing;
    // record 300, none shared, 3 trailing.
    EXPECT_EQ(hex(page + 24, 9), "01 00 40 02 00 28 2C 01 60");
    EXPECT_EQ(hex(page + 508, 4), "42 43 41 42");  // "B", "C", "AB" from the end backwards
    // Everything between the end of the entries at byte 33 and the key bytes at 508 must be zero.
    for (size_t i = 33; i < 508; ++i) ASSERT_EQ(page[i], 0) << i;
    // Decoding with the character pad must restore the full blank-padded keys and the records.
    Node back = decodeLeaf(page, 0, 4, layout::kPadCharacter);
    EXPECT_EQ(back.keys, leaf.keys);
    EXPECT_EQ(back.recs, leaf.recs);
}

TEST(LeafPage, WideRecordNumbersWidenTheEntries) {
    Node leaf;
    leaf.attributes = layout::kAttrLeaf;
    leaf.keyLength = 8;
    leaf.pad = layout::kPadBinary;
    std::string one = encodeNumber(1), two = encodeNumber(2);
    // With 8-byte keys, a highest record of 0xFFFF still fits 3-byte entries, but 0xFFFFFFFF needs
    // 32 record bits and 5 bytes per entry.
    leafInsert(leaf, 0, reinterpret_cast<const uint8_t*>(one.data()), 0xFFFF);
    EXPECT_EQ(leafEntryBytes(leaf.maxRec, 8), 3u);
    leafInsert(leaf, 1, reinterpret_cast<const uint8_t*>(two.data()), 0xFFFFFFFFu);
    EXPECT_EQ(leafEntryBytes(leaf.maxRec, 8), 5u);
    uint8_t page[layout::kPageSize];
    encodeLeaf(leaf, page);
    // Both widths are written into the page header, and decodeLeaf reads them back from there.
    EXPECT_EQ(page[layout::kLeafRecBits], 32);
    EXPECT_EQ(page[layout::kLeafEntryBytes], 5);
    // The pad given to decodeLeaf must match the node's pad, so both sides use the binary pad.
    Node back = decodeLeaf(page, 0, 8, layout::kPadBinary);
    EXPECT_EQ(back.recs, leaf.recs);
    EXPECT_EQ(back.keys, leaf.keys);
}

TEST(LeafPage, EmptyRootLeafOfTheEmptyFixture) {
    std::vector<uint8_t> file = readFile(fixturePath("empty.cdx"));
    Node leaf;
    leaf.attributes = layout::kAttrRoot | layout::kAttrLeaf;
    leaf.keyLength = 18;
    uint8_t page[layout::kPageSize];
    // An empty root leaf with 18-byte keys must match the page at offset 2560 of empty.cdx byte
    // for byte, its 488 free bytes (E8 01) included.
    encodeLeaf(leaf, page);
    EXPECT_EQ(hex(page, 24), "03 00 00 00 FF FF FF FF FF FF FF FF E8 01 FF 3F 00 00 1F 1F 0E 05 05 03");
    EXPECT_TRUE(std::equal(page, page + layout::kPageSize, file.begin() + 2560));
}

TEST(InteriorPage, EntriesAreKeyRecordAndChildBigEndian) {
    Node node;
    node.attributes = layout::kAttrRoot;
    node.keyLength = 3;
    // The record and child are given as numbers; in the page they follow the key big-endian,
    // making 11 bytes per entry for a 3-byte key.
    interiorInsert(node, 0, reinterpret_cast<const uint8_t*>("ABC"), 0x010203, 0x400);
    interiorInsert(node, 1, reinterpret_cast<const uint8_t*>("XY "), 7, 0x1E00);
    uint8_t page[layout::kPageSize];
    encodeInterior(node, page);
    EXPECT_EQ(hex(page, 12 + 2 * 11),
              "01 00 02 00 FF FF FF FF FF FF FF FF "
              "41 42 43 00 01 02 03 00 00 04 00 "
              "58 59 20 00 00 00 07 00 00 1E 00");
    // The capacities match the 500 bytes after the 12-byte header divided by the key length plus
    // 8, rounded down: 500/16 gives 31, 500/58 gives 8 and 500/248 gives 2.
    EXPECT_EQ(interiorCapacity(8), 31u);
    EXPECT_EQ(interiorCapacity(50), 8u);
    EXPECT_EQ(interiorCapacity(240), 2u);
}

TEST(HeaderPage, TagHeaderFields) {
    TagHeader h;
    // The root 0x1400 is stored little-endian at the start of the header, and the key length 30
    // appears as 1E at byte 12.
    h.root = 0x1400;
    h.keyLength = 30;
    h.options = layout::kTagOptions | layout::kOptHasFor;
    h.keyExpression = "NAME";
    h.forExpression = "ACTIVE";
    uint8_t bytes[layout::kHeaderSize];
    encodeHeader(h, bytes);
    EXPECT_EQ(hex(bytes, 16), "00 14 00 00 00 00 00 00 00 00 00 00 1E 00 68 01");
    EXPECT_EQ(hex(bytes + 502, 10), "00 00 05 00 07 00 00 00 05 00");
    // The key and FOR expressions follow from byte 512, each ending in a NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 512), 12), std::string("NAME\0ACTIVE\0", 12));
    // The same bytes as the customer fixture's ACTNAME header, but for the root
    // and the writer's own marks.
    std::vector<uint8_t> file = readFile(fixturePath("customer.cdx"));
    // The ACTNAME tag header sits at this offset in customer.cdx; only the root differs from the
    // hand-built header, so it is set to that tag's root before the comparison.
    const uint8_t* theirs = file.data() + 150016;
    h.root = 159744;
    encodeHeader(h, bytes);
    for (uint32_t i = 0; i < layout::kHeaderSize; ++i) {
        // The writer's own mark bytes are left out of the comparison.
        if (i < layout::kHdrOwnMarks || i >= layout::kHdrOwnMarks + layout::kHdrOwnMarksSize) {
            ASSERT_EQ(bytes[i], theirs[i]) << i;
        }
    }
    // Decoding the fixture's header must give back the expressions and the options set above.
    TagHeader back = decodeHeader(theirs, 150016);
    EXPECT_EQ(back.keyExpression, "NAME");
    EXPECT_EQ(back.forExpression, "ACTIVE");
    EXPECT_TRUE(back.hasFor());
    EXPECT_FALSE(back.unique());
}

// Every page of every fixture bag: headers and nodes decode and encode back
// to their own bytes (the writer's marks aside), split and edited pages too.
TEST(FixturePages, DecodeAndEncodeToTheSameBytes) {
    for (const json& t : manifest()["tables"]) {
        std::string file = t["files"]["cdx"];
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = readFile(fixturePath(file));
        auto bag = openFixtureBag(fixturePath(file), t);
        // The directory is checked as a header at offset 0, alongside each tag's header.
        std::vector<std::pair<Tag*, uint32_t>> headers{{&bag->directory(), 0}};
        for (Tag* tag : bag->tags()) headers.emplace_back(tag, tag->headerOffset());
        size_t pages = 0;
        for (auto [tag, offset] : headers) {
            uint8_t out[layout::kHeaderSize];
            encodeHeader(decodeHeader(bytes.data() + offset, offset), out);
            for (uint32_t i = 0; i < layout::kHeaderSize; ++i) {
                if (i < layout::kHdrOwnMarks || i >= layout::kHdrOwnMarks + layout::kHdrOwnMarksSize) {
                    ASSERT_EQ(out[i], bytes[offset + i]) << "header " << offset << " byte " << i;
                }
            }
            for (uint32_t page : tag->treePages()) {
                // Each tree page is decoded with its tag's key length and pad and must encode back
                // to identical bytes.
                Node n = decodeNode(bytes.data() + page, page, tag->keyLength(), tag->pad());
                uint8_t again[layout::kPageSize];
                encodeNode(n, again);
                ASSERT_TRUE(std::equal(again, again + layout::kPageSize, bytes.begin() + page)) << "page " << page;
                ++pages;
            }
        }
        // Tree pages, headers and free pages must add up to the file size exactly.
        EXPECT_EQ(pages * layout::kPageSize + headers.size() * layout::kHeaderSize +
                      bag->freePageCount() * layout::kPageSize,
                  bytes.size());
    }
}

}  // namespace
