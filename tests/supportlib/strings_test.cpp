// The string and array utilities: parsing and building with their round trips,
// Occurrence, ParenBalance, BinarySearch, LeftFill, Usual2String, the 16-bit limits
// and the conversion errors, and calls by name.
#include <string>
#include <vector>

#include "tests/supportlib/support_test.h"

namespace supporttest {
namespace {

using namespace supportlib;

using Strings = SupportTest;

// A text, the second argument, the expected result.
struct TextCase {
    const char* text;
    const char* arg;
    const char* expected;
};

// Each case is checked through its printed form. For example, "a, b ,c" with "," splits at each
// comma and trims the blanks off every token, giving three tokens. An empty text gives an empty
// array here, while StringParse appends one empty token.
TEST_F(Strings, ParseSplitsTrimsAndKeepsEmptyTokens) {
    const TextCase cases[] = {
        {"a, b ,c", ",", "{'a', 'b', 'c'}"},
        {"abc", ",", "{'abc'}"},
        {"k1=v1;;k3", ";", "{'k1=v1', '', 'k3'}"},
        {"a,,b", ",", "{'a', '', 'b'}"},
        {",a,", ",", "{'', 'a', ''}"},
        {"  abc  ", ",", "{'abc'}"},
        {"\"x,y\"", ",", "{'\"x', 'y\"'}"},          // no quoting
        {"a::b:: c", "::", "{'a', 'b', 'c'}"},        // separators of any length
        {"a  b", " ", "{'a', 'b', ''}"},              // a blank separator is swallowed; the count stands
        {"a,b", "", "{'a,b'}"},                       // no separator: one token
    };
    for (const TextCase& c : cases) EXPECT_EQ(shown(AStringParse(Usual(c.text), Usual(c.arg))), c.expected) << c.text;
    EXPECT_EQ(shown(AStringParse(Usual(""), Usual(","))), "{}");
}

// StringParse writes into the array it is given in place, so every copy of that array sees the new
// tokens; the identity check proves no new array was made.
TEST_F(Strings, StringParseAppendsToTheListItIsGiven) {
    Usual list = tokens({"x"});
    Usual same = list;
    StringParse(Usual("a,b"), Usual(","), list);
    EXPECT_EQ(shown(list), "{'x', 'a', 'b'}");
    EXPECT_EQ(list.identity(), same.identity()) << "the caller's array grows";
    StringParse(Usual(""), Usual(","), list);
    EXPECT_EQ(shown(list), "{'x', 'a', 'b', ''}") << "an empty text appends one empty token";

    // A NIL third argument is replaced by a new array, which is why the variable is passed in and
    // read afterwards.
    Usual none;
    StringParse(Usual("p;q"), Usual(";"), none);
    EXPECT_EQ(shown(none), "{'p', 'q'}") << "a NIL list becomes a new one";
}

// Tokens are trimmed before joining, so " a" and "b " join as "a,b". Three empty tokens still give
// two separators.
TEST_F(Strings, BuildJoinsTrimmedTokens) {
    EXPECT_EQ(CStringBuild(tokens({" a", "b "}), Usual(",")).string(), "a,b");
    EXPECT_EQ(CStringBuild(tokens({" a", "b "}), Usual(", ")).string(), "a, b");
    EXPECT_EQ(CStringBuild(tokens({"x"}), Usual(",")).string(), "x");
    EXPECT_EQ(CStringBuild(tokens({}), Usual(",")).string(), "");
    EXPECT_EQ(CStringBuild(tokens({"", "", ""}), Usual(";")).string(), ";;");

    Usual text("before");
    StringBuild(tokens({"a ", " b"}), Usual("-"), text);
    EXPECT_EQ(text.string(), "a-b");
    text = Usual("before");
    // The empty list raises EG_NUMOVERFLOW before anything is written, so the text keeps its old
    // value.
    EXPECT_EQ(raisedCode([&] { StringBuild(tokens({}), Usual(","), text); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(text.string(), "before") << "an empty list leaves the text alone";
}

// The first element of the pair separates rows and the second separates cells.
// {{"1","2"},{"3","4"}} with {"|", ","} gives "1,2|3,4", and parsing that text gives the table
// back.
TEST_F(Strings, TablesJoinAndSplitBothWays) {
    Usual pair = tokens({"|", ","});
    Usual t = table({{"1", "2"}, {"3", "4"}});
    Usual text = C2StringBuild(t, pair);
    EXPECT_EQ(text.string(), "1,2|3,4");
    EXPECT_EQ(shown(A2StringParse(text, pair)), shown(t));

    EXPECT_EQ(C2StringBuild(table({}), pair).string(), "");
    EXPECT_EQ(shown(A2StringParse(Usual(""), pair)), "{}");
    EXPECT_EQ(C2StringBuild(table({{}, {"a"}}), pair).string(), "|a");
    EXPECT_EQ(shown(A2StringParse(Usual("|a"), pair)), "{{}, {'a'}}") << "an empty row text is an empty row";
    EXPECT_EQ(shown(A2StringParse(Usual("a=1; b=2 ;c"), tokens({";", "="}))), "{{'a', '1'}, {'b', '2'}, {'c'}}");
}

// Every list is built, parsed and built again under four separators. The tokens carry no edge
// blanks, so the trim in both directions loses nothing and both round trips match.
TEST_F(Strings, ParseAndBuildRoundTrips) {
    const std::vector<std::vector<std::string>> lists = {
        {"a"}, {"a", "b", "c"}, {"k1=v1", "", "k3"}, {"", ""}, {"uno due", "tre"}, {"\xE0", "\xFF\x01"},
    };
    for (const char* sep : {",", ";", "::", "\t"}) {
        for (const auto& l : lists) {
            Usual text = CStringBuild(tokens(l), Usual(sep));
            EXPECT_EQ(shown(AStringParse(text, Usual(sep))), shown(tokens(l))) << sep << " " << text.string();
            EXPECT_EQ(CStringBuild(AStringParse(text, Usual(sep)), Usual(sep)).string(), text.string());
        }
    }
}

// After a match the search resumes past it. "aa" in "aaa" therefore counts 1, and in "aaaa" it
// counts 2. An empty pattern counts 0.
TEST_F(Strings, OccurrenceCountsWithoutOverlap) {
    struct Case {
        const char* sub;
        const char* text;
        int count;
    };
    const Case cases[] = {
        {"ab", "ababab", 3}, {"aa", "aaa", 1}, {"aa", "aaaa", 2}, {"", "abc", 0},
        {"x", "", 0},        {"abc", "ab", 0}, {",", "a,b,,c", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Occurrence(Usual(c.sub), Usual(c.text)).asInt(), c.count) << c.sub << " in " << c.text;
}

// A surplus closing parenthesis is cut from the end, as in "f(a))" → "f(a)". A surplus opening one
// is cut together with what comes before it, as in "x(y" → "y" and "( (b)" → "(b)".
TEST_F(Strings, ParenBalanceCutsTheSurplus) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"f(a))", "f(a)"}, {"((a)", "(a)"}, {"x(y", "y"},     {" (a) ", " (a) "},  // balanced: untouched
        {"a))", "a"},      {"((", ""},      {"", ""},         {"g(x) )", "g(x)"},
        {"( (b)", "(b)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParenBalance(Usual(c.text)).string(), c.expected) << c.text;
}

// Tables of 0 to 8 rows are sorted on column 2, and each table size takes a different path through
// the halving. A key is answered with its 1-based row number. "BA" lies between AL and BO and "FZ"
// between FI and MI; each of these keys, like those outside the range, gives 0.
TEST_F(Strings, BinarySearchFindsEveryRowAndNothingOutside) {
    const std::vector<std::string> keys = {"AL", "BO", "CA", "FI", "MI", "NA", "RM", "TO"};
    for (size_t n = 0; n <= keys.size(); ++n) {
        rt::Array rows;
        for (size_t i = 0; i < n; ++i) rows.push_back(tokens({std::to_string(i + 1), keys[i]}));
        Usual t(rows);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(BinarySearch(t, Usual(keys[i]), Usual(2)).asInt(), int(i + 1)) << keys[i] << " in " << n;
        // Smaller than all, larger than all, and between two rows.
        for (const char* missing : {"AA", "ZZ", "BA", "FZ"})
            EXPECT_EQ(BinarySearch(t, Usual(missing), Usual(2)).asInt(), 0) << missing << " in " << n;
    }
    // A NIL table finds nothing and raises nothing.
    EXPECT_EQ(BinarySearch(Usual(), Usual("AL"), Usual(1)).asInt(), 0);
    // Values that do not compare with a text raise; an error block that empties the
    // table meanwhile ends the search with the bound error, not a read past the end.
    rt::Array rows{tokens({"1"}), tokens({"2"}), tokens({"3"})};
    // A number in the middle row's key cannot be compared with the text "9", so the search raises.
    // The block empties the rows and returns false, and its value stands in for the error, so no
    // code escapes.
    rows[1].array()[0] = Usual(2);
    Usual previous = rt::ErrorBlock(Usual(rt::makeBlock([rows](rt::Args) mutable {
        rows.clear();
        return Usual(false);
    }, 1)));
    EXPECT_EQ(raisedCode([&] { BinarySearch(Usual(rows), Usual("9"), Usual(1)); }), 0);
    rt::ErrorBlock(previous);
    EXPECT_TRUE(rows.empty());
    // Column 2 does not exist in a one-column row, so the search raises EG_BOUND.
    EXPECT_EQ(raisedCode([] { BinarySearch(table({{"a"}}), Usual("a"), Usual(2)); }), rt::EG_BOUND);
}

// The text is trimmed and then right-aligned in its original width, with the fill added once per
// missing column. " 1" with "ab" needs one column, so it gets "ab" whole and becomes "ab1". An
// empty fill simply leaves the trimmed text.
TEST_F(Strings, LeftFillRightAlignsInTheOriginalWidth) {
    const TextCase cases[] = {
        {"  12", "*", "**12"}, {"12", "*", "12"}, {" 1", "ab", "ab1"},  // a longer fill makes a longer text
        {"   ", "*", "***"},   {"", "*", ""},     {" 5", "", "5"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(LeftFill(Usual(c.text), Usual(c.arg)).string(), c.expected) << c.text;
    EXPECT_EQ(LeftFillZero(Usual(" 7 ")).string(), "007");
}

// A width pads numbers on the left, and 123456 does not fit in 3 columns, so it shows as "***".
// Logicals show as T or F. NIL and arrays give an empty text.
TEST_F(Strings, Usual2StringByKind) {
    struct Case {
        Usual value;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {Usual(12), 0, "12"},
        {Usual(12), 5, "   12"},
        {Usual::flt(3.5, 0, 1), 0, "3.5"},
        {Usual::flt(-3.25, 0, 2), 8, "      -3"},  // a width alone takes no decimals
        {Usual(123456), 3, "***"},
        {rt::SToD(Usual("20240305")), 0, "20240305"},
        {Usual(true), 0, "T"},
        {Usual(false), 0, "F"},
        {Usual("abc "), 0, "abc "},
        {Usual(), 0, ""},
        {tokens({"a"}), 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Usual2String(c.value, Usual(c.width)).string(), c.expected) << shown(c.value);
}

// 65535 characters is the largest length accepted, and 65536 raises. In 65536 "a"s the pattern "a"
// would count 65536, which overflows. The pattern "aa" counts 65536 / 2 = 32768, which is
// returned.
TEST_F(Strings, SixteenBitLimitsOverflow) {
    std::string longest(65535, 'a'), tooLong(65536, 'a');
    EXPECT_EQ(raisedCode([&] { AStringParse(Usual(longest), Usual(",")); }), 0);
    EXPECT_EQ(raisedCode([&] { AStringParse(Usual(tooLong), Usual(",")); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { ParenBalance(Usual(tooLong)); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { LeftFill(Usual(tooLong), Usual("0")); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { Occurrence(Usual("a"), Usual(tooLong)); }), rt::EG_NUMOVERFLOW) << "the count overflows";
    EXPECT_EQ(Occurrence(Usual("aa"), Usual(tooLong)).asInt(), 32768);
    // 65536 elements raise. 65535 one-character tokens with an empty separator join to exactly
    // 65535 characters.
    rt::Array many(65536);
    for (Usual& v : many) v = Usual("x");
    EXPECT_EQ(raisedCode([&] { CStringBuild(Usual(many), Usual(",")); }), rt::EG_NUMOVERFLOW);
    many.resize(65535);
    EXPECT_EQ(CStringBuild(Usual(many), Usual("")).string().size(), 65535u);
}

TEST_F(Strings, WrongKindsRaiseTheConversionError) {
    Usual pair = tokens({"|", ","});
    EXPECT_EQ(raisedCode([] { AStringParse(Usual(123), Usual(",")); }), rt::EG_DATATYPE);
    EXPECT_EQ(raisedCode([] { CStringBuild(Usual(rt::Array{Usual("a"), Usual(1)}), Usual(",")); }), rt::EG_DATATYPE);
    EXPECT_EQ(raisedCode([] { CStringBuild(Usual(rt::Array{Usual()}), Usual(",")); }), rt::EG_DATATYPE)
        << "NIL is not a token";
    EXPECT_EQ(raisedCode([&] { C2StringBuild(tokens({"a"}), pair); }), rt::EG_DATATYPE) << "a row that is not a list";
    EXPECT_EQ(raisedCode([] { A2StringParse(Usual("a"), Usual(",")); }), rt::EG_DATATYPE) << "no separator pair";
    // Unlike a number, NIL is accepted and parses as an empty text, giving no tokens.
    EXPECT_EQ(AStringParse(Usual(), Usual(",")).array().size(), 0u) << "NIL reads as an empty text";
}

// The 70000-character text passes the 65535 limit and the number 7 is not a token; in both cases
// the block's value is returned as the result.
TEST_F(Strings, AnErrorBlockValueBecomesTheResult) {
    Usual previous = rt::ErrorBlock(rt::MacroEval("{|e| 'recovered'}"));
    EXPECT_EQ(AStringParse(Usual(std::string(70000, 'x')), Usual(",")).string(), "recovered");
    EXPECT_EQ(CStringBuild(Usual(rt::Array{Usual(7)}), Usual(",")).string(), "recovered");
    rt::ErrorBlock(previous);
}

// The functions are reached through macro text and through CallFunction by symbol.
TEST_F(Strings, CalledByName) {
    EXPECT_EQ(shown(rt::MacroEval("AStringParse('a;b', ';')")), "{'a', 'b'}");
    EXPECT_EQ(rt::MacroEval("C2StringBuild({{'1','2'},{'3'}}, {'|', ','})").string(), "1,2|3");
    EXPECT_EQ(rt::MacroEval("LeftFillZero(' 42')").string(), "042");
    EXPECT_EQ(rt::MacroEval("BinarySearch({{'a'},{'b'},{'c'}}, 'c', 1)").asInt(), 3);

    // The third argument is passed by reference, so the array slot holds the result after the
    // call.
    Usual parse[3] = {Usual("x,y"), Usual(","), Usual()};
    rt::CallFunction(rt::Symbol("STRINGPARSE"), parse);
    EXPECT_EQ(shown(parse[2]), "{'x', 'y'}") << "the list comes back by reference";
    Usual build[3] = {tokens({"p", "q"}), Usual("+"), Usual()};
    rt::CallFunction(rt::Symbol("STRINGBUILD"), build);
    EXPECT_EQ(build[2].string(), "p+q");
}

}  // namespace
}  // namespace supporttest
