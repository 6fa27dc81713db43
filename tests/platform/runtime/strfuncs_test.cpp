// The string functions, each as a table of cases.
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

// Adds nothing to FreshSettings; it only gives these tests a suite of their own.
class StringFunctions : public FreshSettings {};

TEST_F(StringFunctions, SubStrLeftRight) {
    Usual s("abcdef");
    // A negative start counts from the end: -2 in the six bytes gives position 5, "ef". A start
    // further back than the text clamps to 1. A count of zero or less gives "". A float start 2.9
    // is cut to 2. A start past the end gives "". Left with a negative count gives "", and Left or
    // Right wider than the text answers all of it.
    const TextCase cases[] = {
        {SubStr(s, Usual(0), Usual(2)), "ab"},  // start 0 reads as 1: stored scrambled texts rely on it
        {SubStr(s, Usual(0)), "abcdef"},
        {SubStr(s, Usual(1), Usual(2)), "ab"},
        {SubStr(s, Usual(3)), "cdef"},
        {SubStr(s, Usual(3), Usual(100)), "cdef"},
        {SubStr(s, Usual(6), Usual(1)), "f"},
        {SubStr(s, Usual(7)), ""},
        {SubStr(s, Usual(-2)), "ef"},
        {SubStr(s, Usual(-2), Usual(1)), "e"},
        {SubStr(s, Usual(-10), Usual(2)), "ab"},
        {SubStr(s, Usual(2), Usual(0)), ""},
        {SubStr(s, Usual(2), Usual(-1)), ""},
        {SubStr(s, Usual::flt(2.9, 0, 1), Usual(2)), "bc"},
        {Left(s, Usual(2)), "ab"},
        {Left(s, Usual(0)), ""},
        {Left(s, Usual(-3)), ""},
        {Left(s, Usual(9)), "abcdef"},
        {Right(s, Usual(2)), "ef"},
        {Right(s, Usual(0)), ""},
        {Right(s, Usual(9)), "abcdef"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.result.str(), c.expected);
    // Binary bytes pass through untouched.
    std::string bin("a\0\xff" "b", 4);
    // The NUL byte does not end the string, so the two bytes from position 2 come back whole.
    EXPECT_EQ(SubStr(Usual(bin), Usual(2), Usual(2)).str(), std::string("\0\xff", 2));
}

TEST_F(StringFunctions, TrimsAndCase) {
    Usual s("  a b \t ");
    // Trim behaves as RTrim. Upper and Lower change only a-z and A-Z and leave bytes above 0x7F as
    // they are.
    const TextCase cases[] = {
        {AllTrim(Usual("  a b  ")), "a b"},
        {LTrim(Usual("  a b  ")), "a b  "},
        {RTrim(Usual("  a b  ")), "  a b"},
        {Trim(Usual("  a b  ")), "  a b"},
        {RTrim(s), "  a b \t"},  // only blanks are trimmed
        {AllTrim(Usual("")), ""},
        {AllTrim(Usual("   ")), ""},
        {Upper(Usual("abc\xe0z")), "ABC\xe0Z"},  // a-z only, byte-wise
        {Lower(Usual("ABC\xc0Z")), "abc\xc0z"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.result.str(), c.expected);
}

// Every byte value, at every place of texts long and short, against a byte-wise rule;
// a text with nothing to change comes back as the same value.
TEST_F(StringFunctions, UpperLowerEveryByte) {
    // The lambda flips bit 0x20 on bytes in [first, last]. char is compared as signed here, so
    // bytes of 0x80 and above are negative and never fall in range.
    auto byteWise = [](std::string s, char first, char last) {
        for (char& c : s)
            if (c >= first && c <= last) c = char(c ^ 0x20);
        return s;
    };
    // The lengths fall on both sides of 8 and 16. Stepping by 3 puts the changed byte at places
    // from the start to near the end.
    for (size_t len : {1u, 7u, 8u, 9u, 17u, 40u}) {
        for (size_t at = 0; at < len; at += 3) {
            for (int b = 0; b < 256; ++b) {
                std::string text(len, '.');
                text[at] = char(b);
                EXPECT_EQ(Upper(Usual(text)).str(), byteWise(text, 'a', 'z')) << len << ' ' << at << ' ' << b;
                EXPECT_EQ(Lower(Usual(text)).str(), byteWise(text, 'A', 'Z')) << len << ' ' << at << ' ' << b;
                EXPECT_EQ(UpperMoved(Usual(text)).str(), byteWise(text, 'a', 'z')) << len << ' ' << at << ' ' << b;
                EXPECT_EQ(LowerMoved(Usual(text)).str(), byteWise(text, 'A', 'Z')) << len << ' ' << at << ' ' << b;
            }
        }
    }
    Usual same("NO CHANGE 0123456789 \xe9");
    // A text with no a-z bytes comes back as the same value, not a copy.
    EXPECT_EQ(Upper(same).identity(), same.identity());
}

// The moved forms change a string only its argument holds in place, and leave a
// shared one as it was.
TEST_F(StringFunctions, UpperLowerMovedChangeOnlyWhatTheyHold) {
    Usual alone("mixed Case text, longer than eight");
    const void* id = alone.identity();
    // The argument is the only holder of its string, so the change happens in that buffer and the
    // identity stays the same.
    Usual up = UpperMoved(std::move(alone));
    EXPECT_EQ(up.identity(), id);
    EXPECT_EQ(up.str(), "MIXED CASE TEXT, LONGER THAN EIGHT");
    Usual shared("mixed Case");
    Usual copy = shared;
    // copy shares its string with shared, so the moved form builds a new string and shared keeps
    // its mixed case.
    EXPECT_EQ(LowerMoved(std::move(copy)).str(), "mixed case");
    EXPECT_EQ(UpperMoved(Usual(shared)).str(), "MIXED CASE");
    EXPECT_EQ(shared.str(), "mixed Case");
}

TEST_F(StringFunctions, SearchAndLength) {
    struct Case {
        Usual result;
        int expected;
    };
    // At and RAt answer a 1-based position, or 0. An empty needle, or one longer than the text,
    // answers 0. Len counts array elements, NIL included, and a null array has length 0. Asc reads
    // the byte unsigned, 232 rather than negative, and gives 0 for "".
    const Case cases[] = {
        {At(Usual("b"), Usual("abcb")), 2},     {RAt(Usual("b"), Usual("abcb")), 4},
        {At(Usual("x"), Usual("abc")), 0},      {At(Usual(""), Usual("abc")), 0},
        {RAt(Usual(""), Usual("abc")), 0},      {At(Usual("abcd"), Usual("abc")), 0},
        {Len(Usual("abc")), 3},                 {Len(Usual("")), 0},
        {Len(Usual(Array{Usual(1), Usual()})), 2}, {Len(Usual::nullArray()), 0},
        {Asc(Usual("A")), 65},                  {Asc(Usual("\xe8")), 232},
        {Asc(Usual("")), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result.asInt(), c.expected);
    EXPECT_EQ(Chr(Usual(65)).str(), "A");
    // Chr takes its value modulo 256, so 322 gives 66, 'B'.
    EXPECT_EQ(Chr(Usual(256 + 66)).str(), "B");
    EXPECT_EQ(Chr(Usual(0)).str(), std::string(1, '\0'));
}

TEST_F(StringFunctions, BuildingAndPadding) {
    // PadC puts the odd blank on the right: for 5 - 2 = 3, one goes left and two go right. PadL
    // cuts from the right and keeps "abc". Only the fill's first byte is used, and an empty fill
    // means a blank. Non-strings are padded as their text, and NIL as blanks. StrTran's fourth
    // argument is the occurrence to start at and its fifth the count, where 0 replaces none.
    // Replacements are not scanned again, so "abab" stays as inserted. Stuff reads start 0 as 1,
    // appends past the end, and treats a negative delete count as 0.
    const TextCase cases[] = {
        {Replicate(Usual("ab"), Usual(3)), "ababab"},
        {Replicate(Usual("ab"), Usual(0)), ""},
        {Replicate(Usual("ab"), Usual(-2)), ""},
        {Space(Usual(3)), "   "},
        {Space(Usual(-1)), ""},
        {PadR(Usual("ab"), Usual(4)), "ab  "},
        {PadL(Usual("ab"), Usual(4)), "  ab"},
        {PadC(Usual("ab"), Usual(5)), " ab  "},
        {PadC(Usual("ab"), Usual(6), Usual("*")), "**ab**"},
        {PadR(Usual("abcdef"), Usual(3)), "abc"},
        {PadL(Usual("abcdef"), Usual(3)), "abc"},
        {PadL(Usual("7"), Usual(3), Usual("0x")), "007"},
        {PadR(Usual("ab"), Usual(4), Usual("")), "ab  "},
        {PadR(Usual("ab"), Usual(0)), ""},
        {PadL(Usual(42), Usual(5)), "   42"},
        {PadR(Usual::flt(1.5, 0, 2), Usual(6)), "1.50  "},
        {PadR(ymd(2024, 3, 5), Usual(12)), "03/05/2024  "},
        {PadR(Usual(true), Usual(2)), "T "},
        {PadR(kNil, Usual(2)), "  "},
        {StrTran(Usual("a-b-c"), Usual("-")), "abc"},
        {StrTran(Usual("a-b-c"), Usual("-"), Usual("+")), "a+b+c"},
        {StrTran(Usual("a-b-c-d"), Usual("-"), Usual("+"), Usual(2)), "a-b+c+d"},
        {StrTran(Usual("a-b-c-d"), Usual("-"), Usual("+"), Usual(2), Usual(1)), "a-b+c-d"},
        {StrTran(Usual("a-b-c"), Usual("-"), Usual("+"), kNil, Usual(0)), "a-b-c"},
        {StrTran(Usual("aaa"), Usual("aa"), Usual("b")), "ba"},
        {StrTran(Usual("abc"), Usual(""), Usual("x")), "abc"},
        {StrTran(Usual("abab"), Usual("ab"), Usual("abab")), "abababab"},
        {Stuff(Usual("abcdef"), Usual(3), Usual(2), Usual("XYZ")), "abXYZef"},
        {Stuff(Usual("abcdef"), Usual(3), Usual(0), Usual("-")), "ab-cdef"},
        {Stuff(Usual("abcdef"), Usual(3), Usual(99), Usual("")), "ab"},
        {Stuff(Usual("abcdef"), Usual(0), Usual(1), Usual("Z")), "Zbcdef"},
        {Stuff(Usual("abc"), Usual(9), Usual(1), Usual("Z")), "abcZ"},
        {Stuff(Usual("abc"), Usual(2), Usual(-1), Usual("Z")), "aZbc"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.result.str(), c.expected);
}

TEST_F(StringFunctions, MemoLinesAndCount) {
    struct Case {
        const char* text;
        int width;
        bool wrap;
        std::vector<std::string> lines;
    };
    // A line ends at LF or CRLF, and a final CRLF adds no empty line. Wrapping breaks after a
    // blank that fits, so width 10 keeps "the quick ". A word wider than the line is cut at the
    // width. A tab goes to the next stop of 4, so "a" takes 3 blanks after it.
    const Case cases[] = {
        {"", 10, true, {}},
        {"abc", 10, true, {"abc"}},
        {"abc\r\n", 10, true, {"abc"}},
        {"abc\r\n\r\ndef", 10, true, {"abc", "", "def"}},
        {"abc\ndef", 10, true, {"abc", "def"}},
        {"the quick brown fox", 10, true, {"the quick ", "brown fox"}},
        {"the quick brown fox", 9, true, {"the quick", "brown fox"}},
        {"the quick brown fox", 10, false, {"the quick ", "brown fox"}},
        {"abcdefghijkl", 5, true, {"abcde", "fghij", "kl"}},
        {"ab cdefghijkl", 5, true, {"ab ", "cdefg", "hijkl"}},
        {"a\tb", 10, true, {"a   b"}},
        {"soft\x8D\nbreak", 20, true, {"softbreak"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memoLines(c.text, size_t(c.width), 4, c.wrap), c.lines) << c.text;
        Usual text(c.text);
        EXPECT_EQ(MLCount(text, Usual(c.width), kNil, Usual(c.wrap)).asInt(), int(c.lines.size())) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::string padded = c.lines[i];
            padded.resize(size_t(c.width), ' ');
            // MemoLine pads each line with blanks to the full width.
            EXPECT_EQ(MemoLine(text, Usual(c.width), Usual(int32_t(i + 1)), kNil, Usual(c.wrap)).str(), padded);
        }
        // Asking for the line after the last one gives "".
        EXPECT_EQ(MemoLine(text, Usual(c.width), Usual(int32_t(c.lines.size() + 1))).str(), "");
    }
    // Lines of 79 bytes split 200 into 79 + 79 + 42, three lines.
    EXPECT_EQ(MLCount(Usual(std::string(200, 'x'))).asInt(), 3);  // width 79 by default
}

TEST_F(StringFunctions, WrongKindsRaiseArgumentErrors) {
    catchErrors(Usual("substitute"));
    struct Case {
        Usual result;
        const char* func;
    };
    // catchErrors ran first, so each call in the table answers "substitute" and does not throw
    // while the array is built.
    const Case cases[] = {
        {Upper(Usual(5)), "UPPER"},
        {AllTrim(kNil), "ALLTRIM"},
        {SubStr(Usual("abc"), kNil), "SUBSTR"},
        {SubStr(Usual("abc"), Usual(1), Usual("x")), "SUBSTR"},
        {Left(Usual(1), Usual(1)), "LEFT"},
        {At(Usual("a"), Usual(1)), "AT"},
        {Len(Usual(5)), "LEN"},
        {PadR(Usual("a"), Usual("3")), "PADR"},
        {PadR(Usual(Array{}), Usual(3)), "PADR"},
        {StrTran(Usual("a"), Usual(1)), "STRTRAN"},
        {Val(Usual(1)), "VAL"},
        {Str(Usual("1")), "STR"},
        {Transform(Usual(Array{}), Usual("")), "TRANSFORM"},
        {Transform(Usual(1), Usual(1)), "TRANSFORM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.str(), "substitute") << c.func;
    }
    // The error names the function and carries its arguments.
    Upper(Usual(5));
    // Calling Upper again leaves its error in lastError, where FUNCSYM and ARGS can be read.
    ASSERT_TRUE(lastError.isObject());
    EXPECT_EQ(lastGencode(), EG_ARG);
    EXPECT_EQ(errGet(lastError.objectRef(), "FUNCSYM").asSymbol(), Symbol("UPPER"));
    EXPECT_EQ(errGet(lastError.objectRef(), "ARGS").array()[0].asInt(), 5);
    // Two bytes repeated 2e9 times is too long for a string, and raises EG_STROVERFLOW.
    Replicate(Usual("ab"), Usual::flt(2e9, 0, 0));
    EXPECT_EQ(lastGencode(), EG_STROVERFLOW);
}

}  // namespace
