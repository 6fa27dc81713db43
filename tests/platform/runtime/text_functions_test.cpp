// Occurs, AtC, the character classes, Crypt, the console output, Descend, ElapTime
// and the numeric additions.
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

// Adds nothing to FreshSettings; it only gives these tests a suite of their own.
class TextFunctions : public FreshSettings {};

TEST_F(TextFunctions, OccursCountsWithoutOverlapAndAtCIgnoresCase) {
    struct Case {
        const char* needle;
        const char* hay;
        int occurs;
        int atc;
    } cases[] = {
        {"a", "banana", 3, 2},   {"ana", "banana", 1, 2}, {"aa", "aaaa", 2, 1},
        {"AN", "banana", 0, 2},  {"", "banana", 0, 0},    {"x", "", 0, 0},
        {"Ba", "baBA", 0, 1},    {"/", "a/b/c/", 3, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Occurs(Usual(c.needle), Usual(c.hay)).asInt(), c.occurs) << c.needle << " in " << c.hay;
        EXPECT_EQ(AtC(Usual(c.needle), Usual(c.hay)).asInt(), c.atc) << c.needle << " in " << c.hay;
    }
    // NUL bytes are matched like any other byte.
    EXPECT_EQ(Occurs(Usual(std::string("\0", 1)), Usual(std::string("a\0b\0", 4))).asInt(), 2);
    catchErrors(Usual(-1));
    EXPECT_EQ(Occurs(Usual(1), Usual("a")).asInt(), -1);
    EXPECT_EQ(lastGencode(), EG_ARG);
    EXPECT_EQ(AtC(Usual("a"), kNil).asInt(), -1);
}

TEST_F(TextFunctions, CharacterClassesOfTheFirstByte) {
    struct Case {
        std::string s;
        bool alpha, digit, upper, lower;
    } cases[] = {
        {"abc", true, false, false, true},   {"Abc", true, false, true, false},
        {"9a", false, true, false, false},   {" a", false, false, false, false},
        {"", false, false, false, false},    {"\xE0", true, false, false, true},   // à
        {"\xC9", true, false, true, false},  {"\xDF", true, false, false, true},   // É ß
        {"\x8A", true, false, true, false},  {"\xFF", true, false, false, true},   // Š ÿ
        {"\xAA", true, false, false, false}, {"\xD7", false, false, false, false}, // ª ×
        {"\xF7", false, false, false, false}, {"\xB2", false, false, false, false}, // ÷ ²
        {"_", false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAlpha(Usual(c.s)).asLogic(), c.alpha) << c.s;
        EXPECT_EQ(IsDigit(Usual(c.s)).asLogic(), c.digit) << c.s;
        EXPECT_EQ(IsUpper(Usual(c.s)).asLogic(), c.upper) << c.s;
        EXPECT_EQ(IsLower(Usual(c.s)).asLogic(), c.lower) << c.s;
    }
    catchErrors(Usual(false));
    // A number raises an argument error, and the call answers the catch value false.
    EXPECT_FALSE(IsAlpha(Usual(65)).asLogic());
    EXPECT_EQ(lastGencode(), EG_ARG);
}

TEST_F(TextFunctions, CryptIsKeyedAndItsOwnInverse) {
    std::string data("Fattura n. 12\0\xFF end", 20);
    std::string a = cryptBytes(data, "chiave");
    EXPECT_EQ(a.size(), data.size());
    EXPECT_NE(a, data);
    EXPECT_EQ(cryptBytes(a, "chiave"), data);
    // A one-letter change in the key, or a longer key, gives other bytes; the empty key changes
    // nothing.
    EXPECT_NE(cryptBytes(data, "chiavf"), a);
    EXPECT_NE(cryptBytes(data, "chiave2"), a);
    EXPECT_EQ(cryptBytes(data, ""), data);
    EXPECT_EQ(cryptBytes("", "k"), "");
    // Equal bytes at different places encipher differently.
    std::string zeros = cryptBytes(std::string(64, '\0'), "k");
    // The result depends on position as well as key, so two runs of eight zero bytes encipher
    // differently.
    EXPECT_NE(zeros.substr(0, 8), zeros.substr(8, 8));
    EXPECT_EQ(Crypt(Crypt(Usual("abc"), Usual("k")), Usual("k")).str(), "abc");
    catchErrors();
    // A key that is not a string answers NIL after an argument error.
    EXPECT_TRUE(Crypt(Usual("abc"), Usual(1)).isNil());
    EXPECT_EQ(lastGencode(), EG_ARG);
}

TEST_F(TextFunctions, QOutStartsALineAndQQOutContinuesIt) {
    std::string out;
    ConsoleSink previous = setConsoleSink([&](std::string_view t) { out += t; });
    Usual values[] = {Usual("Tot"), Usual(12), Usual(true), kNil, ymd(2024, 3, 5)};
    QOut(values);
    QQOut(std::span<Usual>(values, 2));
    QOut({});
    CallFunction("QQOUT", {Usual("\xE0")});
    setConsoleSink(previous);
    // QOut writes a newline first, then each value as its text, separated by single blanks, and
    // the integer in 10 columns. QQOut writes no newline. QOut with no values writes only the
    // newline.
    EXPECT_EQ(out, "\nTot         12 .T. NIL 03/05/2024Tot         12\n\xE0");
}

TEST_F(TextFunctions, DescendInvertsEachKind) {
    // Each byte b becomes (256 - b) mod 256: 00 stays 00, 01 becomes FF, 80 stays 80, and 41
    // becomes BF. Applied twice, it gives back the text.
    EXPECT_EQ(descendBytes(std::string("\x00\x01\x80\xFF" "A", 5)), std::string("\x00\xFF\x80\x01\xBF", 5));
    EXPECT_EQ(descendBytes(descendBytes("Rossi")), "Rossi");
    // Descending keys sort in the reverse order of the texts.
    EXPECT_GT(descendBytes("ABC"), descendBytes("ABD"));
    EXPECT_EQ(Descend(Usual(5)).asInt(), -5);
    // Negating INT32_MIN gives 2147483648, so the result is wider than 32 bits.
    EXPECT_EQ(Str(Descend(Usual(INT32_MIN))).str(), "2147483648");
    Usual money = Descend(Usual::flt(12.5, 10, 2));
    EXPECT_EQ(money.asDouble(), -12.5);
    EXPECT_EQ(Str(money).str(), "    -12.50");  // width and decimals kept
    // A date gives its negated Julian day number, and a logic value is inverted.
    EXPECT_EQ(Descend(ymd(2024, 1, 31)).asInt(), -julianFromYmd(2024, 1, 31));
    EXPECT_TRUE(Descend(Usual(false)).asLogic());
    catchErrors(Usual(0));
    for (const Usual& v : {kNil, Usual(Array{}), Usual(Symbol("S"))}) {
        // lastError is cleared on each pass, so an error left by an earlier kind cannot satisfy
        // the check.
        lastError = Usual();
        EXPECT_EQ(Descend(v).asInt(), 0);
        EXPECT_EQ(lastGencode(), EG_ARG);
    }
}

TEST_F(TextFunctions, ElapTimeCountsIntoTheNextDay) {
    struct Case {
        const char* start;
        const char* end;
        const char* elapsed;
    } cases[] = {
        {"08:00:00", "17:30:05", "09:30:05"},
        {"23:59:59", "00:00:01", "00:00:02"},
        {"12:00:00", "12:00:00", "00:00:00"},
        {"12:00:01", "12:00:00", "23:59:59"},
        {"", "01:00", "01:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ElapTime(Usual(c.start), Usual(c.end)).str(), c.elapsed) << c.start;
    SetTimeSep(Usual("."));
    SetAmPm(Usual(true));
    // The answer uses the time separator set above.
    EXPECT_EQ(ElapTime(Usual("01.00.00"), Usual("14.00.00")).str(), "13.00.00");  // never AM / PM
}

TEST_F(TextFunctions, IntegerAndLog10) {
    // Integer cuts toward zero, and keeps 5e12 as a float.
    EXPECT_EQ(Integer(Usual::flt(-3.99, 0, 2)).asInt(), -3);
    EXPECT_TRUE(Integer(Usual::flt(5e12, 0, 0)).isFloat());
    EXPECT_EQ(Str(Log10(Usual(100))).str(), "         2.00");
    // Log10(0) overflows to the same asterisks as Log(0).
    EXPECT_EQ(Str(Log10(Usual(0))).str(), Str(Log(Usual(0))).str());  // the same asterisks
}

}  // namespace
