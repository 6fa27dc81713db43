/*
 * Checks the object code text that writeObjectCode makes from a value table and that
 * readObjectCode turns back into one: an exact expected text for a small compiled function, a
 * round trip of nested arrays, dates, numbers and logic values, the sizes the writer refuses, and
 * how the reader treats empty, cut, damaged or deeply nested input. readBack does what a caller
 * does: it checks the leading 'A' itself and starts reading at position 1. readObjectCode moves
 * pos past what it has read.
 */
#include <gtest/gtest.h>

#include "lumcdx/script/object_code.h"
#include "lumcdx/script/script.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/runtime.h"

using namespace lumcdx;
using namespace lumcdx::script;
using rt::Array;
using rt::Usual;

namespace {

Array readBack(std::string_view code) {
    size_t pos = 1;
    // Anything that does not start with 'A', the empty text included, reads as an empty table.
    if (code.empty() || code[0] != 'A') return Array();
    // With no converter, texts that start with a brace stay plain text.
    return readObjectCode(code, pos, nullptr);
}

// This is the expected text for the table built in the first test; VOSCompile of the matching
// Twice source must produce the same bytes.
const char kTwice[] =
    "A    3C    5TWICEA    3N10        20A    1C    1nN10         1A    3N10        10C   13{ ||  n * 2 }N10"
    "         2";

}  // namespace

TEST(ObjectCode, WorkedExampleByteForByte) {
    Array table{Usual("TWICE"), Usual(Array{Usual(20), Usual(Array{Usual("n")}), Usual(1)}),
                Usual(Array{Usual(10), Usual("{ ||  n * 2 }"), Usual(2)})};
    std::string code;
    ASSERT_TRUE(writeObjectCode(table, code));
    EXPECT_EQ(code, kTwice);
    // The compiler's output for this source equals the hand-built table's text.
    EXPECT_EQ(VOSCompile("FUNCTION Twice(n)\r\nRETURN n * 2"), kTwice);
}

TEST(ObjectCode, EmptyTable) {
    std::string code;
    ASSERT_TRUE(writeObjectCode(Array(), code));
    EXPECT_EQ(code, "A    0");
}

TEST(ObjectCode, RoundTripNestedArraysDatesNumbersLogic) {
    int32_t day = rt::julianFromYmd(2024, 2, 29);
    ASSERT_GT(day, 0);
    Array inner{Usual("x"), Usual::date(day), Usual(true), Usual(false), Usual(-7)};
    // Usual::date(0) is written as "D" and eight blanks, and flt(2.5, 6, 2) as a width of 6 with 2
    // decimals, "  2.50".
    Array table{Usual("NAME"), Usual(Array{Usual(inner), Usual(Array())}), Usual(""), Usual(123456),
                Usual::date(0), Usual::flt(2.5, 6, 2)};
    std::string code;
    ASSERT_TRUE(writeObjectCode(table, code));
    EXPECT_NE(code.find("D20240229"), std::string::npos);
    EXPECT_NE(code.find("D        "), std::string::npos);
    EXPECT_NE(code.find("N 6  2.50"), std::string::npos);
    Array back = readBack(code);
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(back[0].str(), "NAME");
    Array nested = back[1].array();
    ASSERT_EQ(nested.size(), 2u);
    Array in = nested[0].array();
    ASSERT_EQ(in.size(), 5u);
    EXPECT_EQ(in[0].str(), "x");
    EXPECT_TRUE(in[1].isDate());
    EXPECT_EQ(in[1].asDate(), day);
    EXPECT_TRUE(in[2].asLogic());
    EXPECT_TRUE(in[3].isLogic());
    EXPECT_FALSE(in[3].asLogic());
    EXPECT_EQ(in[4].asInt(), -7);
    EXPECT_TRUE(nested[1].isArray());
    EXPECT_EQ(nested[1].array().size(), 0u);
    // The empty string comes back as a string, not as nil.
    EXPECT_TRUE(back[2].isString());
    EXPECT_EQ(back[3].asInt(), 123456);
    EXPECT_TRUE(back[4].isDate());
    EXPECT_EQ(back[4].asDate(), 0);
    EXPECT_DOUBLE_EQ(back[5].asDouble(), 2.5);
}

TEST(ObjectCode, WriterRefusesWhatCannotBeReadBack) {
    std::string code;
    // Nil cannot be written, and a string of 100000 characters is refused while 99999 fits; an
    // array of 100000 elements is refused as well.
    EXPECT_FALSE(writeObjectCode(Array{Usual()}, code));
    EXPECT_FALSE(writeObjectCode(Array{Usual(std::string(100000, 'x'))}, code));
    EXPECT_TRUE(writeObjectCode(Array{Usual(std::string(99999, 'x'))}, code));
    EXPECT_FALSE(writeObjectCode(Array(100000), code));
}

TEST(ObjectCode, EmptyOrHeaderlessGivesEmptyTable) {
    EXPECT_EQ(readBack("").size(), 0u);
    EXPECT_EQ(readBack("C    5TWICE").size(), 0u);
    EXPECT_EQ(readBack("A").size(), 0u);
    EXPECT_EQ(readBack("A    0").size(), 0u);
}

TEST(ObjectCode, TruncatedGivesNilFromTheDamageOn) {
    struct Case {
        std::string code;
        size_t size;
        size_t good;  // leading elements read
    };
    std::string full = kTwice;
    const Case cases[] = {
        {full.substr(0, 20), 3, 2},                        // cut inside the first entry
        {full.substr(0, full.find("C   13") + 10), 3, 3}, // cut inside the block text
        {"A    3C    5TWICEX", 3, 1},                      // unknown letter
        {"A    4L", 4, 0},                                 // logic without its letter
        {"A    2N10   1", 2, 0},                           // number shorter than its width
        {"A    2D2024", 2, 0},                             // date shorter than 8
        {"A    2C   -1xC    1y", 2, 0},                    // negative length
    };
    for (const Case& c : cases) {
        Array back = readBack(c.code);
        ASSERT_EQ(back.size(), c.size) << c.code;
        // Element i must be nil exactly when i is at or past the count of good leading elements.
        for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].isNil(), i >= c.good) << c.code << " at " << i;
    }
    // A damaged nested entry leaves the rest of the outer table nil too.
    Array back = readBack(full.substr(0, full.find("C   13") + 10));
    // Cutting inside the third entry's block text leaves that nested entry with its first element
    // read and the rest nil.
    Array entry = back[2].array();
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(entry[0].asInt(), 10);
    EXPECT_TRUE(entry[1].isNil());
    EXPECT_TRUE(entry[2].isNil());
}

TEST(ObjectCode, DeepNestingIsDamageNotACrash) {
    std::string code;
    // 100000 headers each claiming one element nest deeper than the reader allows, and it must
    // treat this as damage rather than overflow the stack; the outer table still reports its one
    // slot.
    for (int i = 0; i < 100000; ++i) code += "A    1";
    Array back = readBack(code);
    EXPECT_EQ(back.size(), 1u);
}

TEST(ObjectCode, TextsStartingWithBraceGoThroughTheConverter) {
    std::string code = "A    3C    6{ || }C    6 {|x|}C    4NAME";
    size_t pos = 1;
    std::vector<std::string> seen;
    // The converter is called only for the text whose first character is '{'; " {|x|}" starts with
    // a blank and stays text, and pos ends at code.size() because the whole text was consumed.
    Array back = readObjectCode(code, pos, [&](const std::string& t) {
        seen.push_back(t);
        return Usual(42);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "{ || }");
    EXPECT_EQ(back[0].asInt(), 42);
    EXPECT_EQ(back[1].str(), " {|x|}");
    EXPECT_EQ(back[2].str(), "NAME");
    EXPECT_EQ(pos, code.size());
}
