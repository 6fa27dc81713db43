// The conversions between numbers, dates, times and text, each as a table of cases.
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

class Conversions : public FreshSettings {};

TEST_F(Conversions, StrWidthsDecimalsRoundingAndOverflow) {
    // The three inputs go to Str as they are; kNil stands for an omitted argument.
    struct Case {
        Usual n, width, dec;
        std::string text;
    };
    // Without a width, an integer takes 10 positions and a float takes 10 plus the point plus its
    // decimals, so 1.5 with 1 decimal fills 12. A value with more integer digits grows the field
    // instead. For -1/0 with 2 decimals, 10+1+2 gives 13 stars. A width alone drops the decimals,
    // width 0 and negative decimals fall back to the default, and a field that is too narrow is
    // filled with '*'.
    const Case cases[] = {
        {Usual(5), kNil, kNil, "         5"},
        {Usual(-5), kNil, kNil, "        -5"},
        {Usual::flt(12345678901.0, 0, 0), kNil, kNil, "12345678901"},  // the default grows
        {Usual::flt(1.5, 0, 1), kNil, kNil, "         1.5"},
        {Usual::flt(3.14159, 0, 5), kNil, kNil, "         3.14159"},
        {Usual::flt(0.5, 0, 1), kNil, kNil, "         0.5"},
        {Usual::flt(12.5, 8, 2), kNil, kNil, "   12.50"},  // a field's width
        {Usual::flt(123.45, 0, 2), Usual(4), kNil, " 123"},  // a width alone: no decimals
        {Usual::flt(123.45, 0, 2), Usual(2), kNil, "**"},
        {Usual::flt(1234.5, 0, 1), Usual(7), Usual(2), "1234.50"},
        {Usual::flt(1234.5, 0, 1), Usual(12), Usual(4), "   1234.5000"},
        {Usual::flt(123.45, 0, 2), Usual(10), Usual(1), "     123.5"},
        {Usual::flt(1.005, 0, 3), Usual(5), Usual(2), " 1.01"},
        {Usual::flt(2.5, 0, 1), Usual(3), Usual(0), "  3"},
        {Usual::flt(-2.5, 0, 1), Usual(3), Usual(0), " -3"},
        {Usual::flt(0.125, 0, 3), Usual(5), Usual(2), " 0.13"},
        {Usual::flt(-0.001, 0, 3), Usual(6), Usual(2), "  0.00"},  // no negative zero
        {Usual(42), Usual(6), Usual(2), " 42.00"},
        {Usual(12345), Usual(3), kNil, "***"},
        {Usual(-1), Usual(1), kNil, "*"},
        {Usual::flt(1e20, 0, 0), Usual(5), kNil, "*****"},
        {Usual::flt(0.1 + 0.2, 0, 2), Usual(19), Usual(17), "0.30000000000000000"},
        {Usual(7), Usual(0), kNil, "         7"},  // width 0: the default
        {Usual(7), kNil, Usual(-3), "         7"},
        {Usual::flt(-1.0 / 0.0, 0, 2), kNil, kNil, "*************"},
        {Usual::flt(9.995, 0, 3), Usual(6), Usual(2), " 10.00"},  // the carry adds a digit
        {Usual::flt(-999.9995, 0, 4), Usual(9), Usual(3), "-1000.000"},
        {Usual::flt(1.5e22, 0, 0), kNil, kNil, "15000000000000000000000"},
        {Usual::flt(1e-5, 0, 5), Usual(10), Usual(8), "0.00001000"},
        {Usual::flt(1e-300, 0, 2), Usual(5), Usual(2), " 0.00"},
        {Usual::flt(-1e-300, 0, 2), Usual(5), Usual(2), " 0.00"},
        {Usual::flt(1e300, 0, 0), kNil, kNil, "1" + std::string(300, '0')},
        {Usual(INT32_MIN), kNil, kNil, "-2147483648"},
        {Usual(9), Usual(3), Usual(300), "***"},
        {Usual(54321), Usual(10), kNil, "     54321"},
        {Usual(INT32_MIN), Usual(11), kNil, "-2147483648"},
        {Usual(INT32_MIN), Usual(10), kNil, "**********"},
        {Usual(-5), Usual(2), kNil, "-5"},
        {Usual(0), Usual(1), kNil, "0"},
    };
    for (const Case& c : cases) {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The stored double for 1.005
        // lies just below 1.005, yet it prints as 1.01. A carry can add a digit, as 9.995 becoming
        // 10.00 shows. Tiny negatives print without a sign. INT32_MIN needs 11 positions, so width
        // 10 gives stars.
        Usual s = Str(c.n, c.width, c.dec);
        EXPECT_EQ(s.str(), c.text) << c.n.asDouble() << " w" << c.width.asInt() << " d" << c.dec.asInt();
    }
}

TEST_F(Conversions, StrFollowsDigitsAndFixed) {
    // SET_DIGITS sets the default integer positions, so 5 prints in 5.
    Set(SET_DIGITS, Usual(5));
    EXPECT_EQ(Str(Usual(5)).str(), "    5");
    Set(SET_DIGITS, Usual(10));
    // With SET_FIXED on, floats take SET_DECIMALS decimals. 1.5 prints in 10+1+3 positions, and
    // the 8-wide, 2-decimal field keeps its 8-2-1 = 5 integer positions: "   12.500".
    Set(SET_FIXED, Usual(true));
    Set(SET_DECIMALS, Usual(3));
    EXPECT_EQ(Str(Usual::flt(1.5, 0, 1)).str(), "         1.500");
    EXPECT_EQ(Str(Usual(5)).str(), "         5");  // integers keep no decimals
    EXPECT_EQ(Str(Usual::flt(12.5, 8, 2)).str(), "   12.500");  // the field's integer positions
}

// A number read from an N(9,0) field prints in the field's 9 positions
// wherever a width is not given; arithmetic gives plain numbers again.
TEST_F(Conversions, AnIntegerWithAWidthPrintsInIt) {
    auto field = [](int32_t v) {
        Usual u(v);
        // setFormat(9, 0) gives the integer the width of an N(9,0) field.
        u.setFormat(9, 0);
        return u;
    };
    // An explicit width of 5 overrides the field's 9, and decimals 2 with no width give 9+1+2 = 12
    // characters. Negation and Abs keep the 9 positions, while opAdd and opMul give plain integers
    // in the default 10. StrZero fills the 9 positions with zeros after the sign.
    const TextCase cases[] = {
        {Str(field(-341)), "     -341"},
        {Str(field(123456789)), "123456789"},
        {Str(field(-341), Usual(5)), " -341"},
        {Str(field(7), kNil, Usual(2)), "        7.00"},
        {Transform(field(-341), Usual("")), "     -341"},
        {Transform(field(42), Usual("@B")), "42       "},
        {PadL(Str(field(5)), Usual(12)), "           5"},
        {Str(opNeg(field(341))), "     -341"},
        {Str(Abs(field(-341))), "      341"},
        {Str(opAdd(field(1), field(2))), "         3"},
        {Str(opMul(field(3), Usual(2))), "         6"},
        {StrZero(field(-5)), "-00000005"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.result.str(), c.expected);
}

TEST_F(Conversions, NTrimAndStrZero) {
    // NTrim keeps the value's decimals, so 1.5 with 2 decimals gives "1.50", and it prints values
    // past the int32 range in full. StrZero puts the zeros after the sign: -5 in 4 gives "-005".
    // Without a width it uses 10, and too narrow a width gives stars.
    const TextCase cases[] = {
        {NTrim(Usual::flt(1.5, 0, 2)), "1.50"},
        {NTrim(Usual(42)), "42"},
        {NTrim(Usual::flt(-0.5, 0, 1)), "-0.5"},
        {NTrim(Usual::flt(2147483648.0, 0, 0)), "2147483648"},
        {StrZero(Usual(5), Usual(4)), "0005"},
        {StrZero(Usual(-5), Usual(4)), "-005"},
        {StrZero(Usual::flt(1.5, 0, 1), Usual(6), Usual(2)), "001.50"},
        {StrZero(Usual(12345), Usual(3)), "***"},
        {StrZero(Usual(5)), "0000000005"},
        {StrZero(Usual(1234), Usual(4)), "1234"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.result.str(), c.expected);
}

TEST_F(Conversions, TransformPictures) {
    struct Case {
        Usual value;
        const char* picture;
        const char* text;
    };
    // In these pictures 9 is a digit, ',' a thousands separator and '.' the decimal point. With no
    // decimal positions, 1234.5 rounds to 1,235, and a minus sign takes a digit position, so -1234
    // overflows "9,999". @Z blanks a zero, @B aligns left, @E swaps the separators, and $ or *
    // fill leading blanks. For strings, ! upper-cases; without @R the literal characters replace
    // input, so "abcdef" under "XX-XX" gives "ab-de".
    const Case cases[] = {
        {Usual::flt(1234.5, 0, 1), "999,999.99", "  1,234.50"},
        {Usual::flt(1234.5, 0, 1), "9999,999", "   1,235"},
        {Usual(12), "999.##", " 12.00"},
        {Usual::flt(12.125, 0, 3), "99,999,999,999.999999", "            12.125000"},
        {Usual::flt(-1234.5, 0, 1), "999,999.99", " -1,234.50"},
        {Usual(-123), "9,999", " -123"},
        {Usual(-1234), "9,999", "*****"},
        {Usual(123456), "999.99", "***.**"},
        {Usual(123456), "(9999)", "(****)"},
        {Usual(5), "(9999)", "(   5)"},
        {Usual::flt(0.5, 0, 1), "9.99", "0.50"},
        {Usual::flt(0.5, 0, 1), ".99", ".50"},
        {Usual::flt(-0.004, 0, 3), "9.99", "0.00"},
        {Usual(0), "@Z 999", "   "},
        {Usual(7), "@Z 999", "  7"},
        {Usual(42), "@B 9999", "42  "},
        {Usual::flt(1234.5, 0, 1), "@E 999,999.99", "  1.234,50"},
        {Usual(1234), "$$$,$$9", "$$1,234"},
        {Usual(12), "***,**9", "*****12"},
        {Usual::flt(1.5, 0, 1), "", "         1.5"},
        {Usual::flt(1.5, 0, 1), "@E", "         1,5"},
        {Usual(0), "@Z", "          "},
        {Usual("abc"), "@!", "ABC"},
        {Usual("abcdef"), "@R XX-XX", "ab-cd"},
        {Usual("abcdef"), "XX-XX", "ab-de"},
        {Usual("ab"), "XXXX", "ab  "},
        {Usual("hello"), "!XXX", "Hell"},
        {Usual("hello"), "@! XXX", "HEL"},
        {Usual("1234567"), "@R 999-9999", "123-4567"},
        {Usual(true), "", "T"},
        {Usual(false), "L", "F"},
        {Usual(false), "Y", "N"},
        {Usual(true), "Y", "Y"},
        {ymd(2024, 3, 5), "", "03/05/2024"},
        {ymd(2024, 3, 5), "@E", "05/03/2024"},
        {Usual(), "999", ""},
    };
    // Logicals print T or F, and Y or N under a Y picture. Dates follow the date format, which @E
    // makes day-first. nil gives empty text.
    for (const Case& c : cases)
        EXPECT_EQ(Transform(c.value, Usual(c.picture)).str(), c.text) << "picture " << c.picture;
}

TEST_F(Conversions, TransformFollowsTheSeparatorSettings) {
    // With ',' as the decimal separator and '.' as the thousands separator, a plain picture prints
    // 1.234,50, while @E swaps them back to 1,234.50.
    SetDecimalSep(Usual(","));
    SetThousandSep(Usual(int32_t('.')));  // a character code works too
    EXPECT_EQ(Transform(Usual::flt(1234.5, 0, 1), Usual("999,999.99")).str(), "  1.234,50");
    EXPECT_EQ(Transform(Usual::flt(1234.5, 0, 1), Usual("@E 999,999.99")).str(), "  1,234.50");
    // Str stays data text.
    EXPECT_EQ(Str(Usual::flt(1.5, 0, 1), Usual(4), Usual(1)).str(), " 1.5");
}

TEST_F(Conversions, ValOnOddText) {
    struct Case {
        const char* text;
        double value;
        Kind kind;
        int decimals;
    };
    // Val reads a leading number and stops at the first character that cannot continue it. So
    // "12abc" gives 12, "1e3" gives 1, "1,5" gives 1 and "1.2.3" gives 1.2. Leading blanks and
    // tabs are skipped, but a blank after the sign gives 0. Decimals count the digits after the
    // point. A value past int32, such as 3000000000, becomes a Float with 0 decimals.
    const Case cases[] = {
        {"  12abc", 12, Kind::Integer, 0},
        {"1e3", 1, Kind::Integer, 0},
        {"-.5", -0.5, Kind::Float, 1},
        {"", 0, Kind::Integer, 0},
        {"1,5", 1, Kind::Integer, 0},
        {"12.50", 12.5, Kind::Float, 2},
        {"  -3", -3, Kind::Integer, 0},
        {"+7", 7, Kind::Integer, 0},
        {"abc", 0, Kind::Integer, 0},
        {"- 5", 0, Kind::Integer, 0},
        {"1.2.3", 1.2, Kind::Float, 1},
        {"3000000000", 3e9, Kind::Float, 0},
        {"\t8", 8, Kind::Integer, 0},
    };
    for (const Case& c : cases) {
        Usual v = Val(Usual(c.text));
        EXPECT_DOUBLE_EQ(v.asDouble(), c.value) << c.text;
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_EQ(v.decimals(), c.decimals) << c.text;
    }
    // The 2 decimals kept from "12.50" make Str print it in 10+1+2 = 13 positions.
    EXPECT_EQ(Str(Val(Usual("12.50"))).str(), "        12.50");
}

TEST_F(Conversions, DateTextsUnderFormats) {
    struct Case {
        const char* format;
        bool century;
        const char* text;   // DToC of 2024-03-05
        const char* empty;  // DToC of the empty date
    };
    // A format with YYYY turns SET_CENTURY on and one with YY turns it off, and lower-case letters
    // work too. The empty date keeps the format's separators, with blanks in place of the digits.
    const Case cases[] = {
        {"MM/DD/YYYY", true, "03/05/2024", "  /  /    "},
        {"DD.MM.YYYY", true, "05.03.2024", "  .  .    "},
        {"YYYY-MM-DD", true, "2024-03-05", "    -  -  "},
        {"DD/MM/YY", false, "05/03/24", "  /  /  "},
        {"YYYYMMDD", true, "20240305", "        "},
        {"dd-mm-yyyy", true, "05-03-2024", "  -  -    "},
    };
    Usual d = ymd(2024, 3, 5);
    SetEpoch(Usual(1950));  // two-digit years read back into this century
    for (const Case& c : cases) {
        SetDateFormat(Usual(c.format));
        EXPECT_EQ(Set(SET_CENTURY).asLogic(), c.century) << c.format;
        EXPECT_EQ(DToC(d).str(), c.text) << c.format;
        EXPECT_EQ(DToC(Usual::date(0)).str(), c.empty) << c.format;
        EXPECT_EQ(CToD(Usual(c.text)).asDate(), d.asDate()) << c.format;  // reads back
    }
    // SET CENTURY rewrites the format's year both ways.
    SetDateFormat(Usual("DD/MM/YY"));
    // SetCentury(true) rewrites YY as YYYY in the stored format, as GetDateFormat shows.
    SetCentury(Usual(true));
    EXPECT_EQ(GetDateFormat().str(), "DD/MM/YYYY");
    EXPECT_EQ(DToC(d).str(), "05/03/2024");
    SetCentury(Usual(false));
    EXPECT_EQ(DToC(d).str(), "05/03/24");
    // A raw Set of the century is honoured too.
    Set(SET_CENTURY, Usual(true));
    EXPECT_EQ(DToC(d).str(), "05/03/2024");
}

TEST_F(Conversions, CToDUnderFormatsAndEpochs) {
    struct Case {
        const char* format;
        int epoch;
        const char* text;
        int y, m, d;  // 0: the empty date
    };
    // A two-digit year falls in the 100 years starting at the epoch: with 1950, 49 is 2049 and 50
    // is 1950, and with 1900, 24 is 1924. Four digits ignore the epoch, and one-digit months and
    // days are accepted. Invalid days, month 0 or 13, text without digits and a missing year all
    // give the empty date.
    const Case cases[] = {
        {"MM/DD/YYYY", 1900, "03/05/2024", 2024, 3, 5},
        {"MM/DD/YYYY", 1900, "3/5/2024", 2024, 3, 5},
        {"MM/DD/YYYY", 1900, "02/29/2024", 2024, 2, 29},
        {"MM/DD/YYYY", 1900, "02/29/2023", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "02/30/2024", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "13/01/2024", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "00/10/2024", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "  /  /    ", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "ab/cd/efgh", 0, 0, 0},
        {"MM/DD/YYYY", 1900, "03/05", 0, 0, 0},
        {"DD/MM/YY", 1900, "05/03/24", 1924, 3, 5},
        {"DD/MM/YY", 1950, "05/03/24", 2024, 3, 5},
        {"DD/MM/YY", 1950, "05/03/49", 2049, 3, 5},
        {"DD/MM/YY", 1950, "05/03/50", 1950, 3, 5},
        {"DD/MM/YY", 1950, "05/03/60", 1960, 3, 5},
        {"DD/MM/YY", 2000, "31/12/99", 2099, 12, 31},
        {"DD/MM/YY", 1950, "05/03/2024", 2024, 3, 5},  // four digits: no epoch
        {"DD/MM/YYYY", 1950, "05/03/24", 2024, 3, 5},
        {"YYYYMMDD", 1900, "20240305", 2024, 3, 5},
        {"YYYY.MM.DD", 1900, "2024.12.31", 2024, 12, 31},
    };
    for (const Case& c : cases) {
        SetDateFormat(Usual(c.format));
        SetEpoch(Usual(c.epoch));
        // The empty date's value is 0, the same value julianFromYmd gives for an invalid date.
        int32_t expected = c.y ? julianFromYmd(c.y, c.m, c.d) : 0;
        EXPECT_EQ(CToD(Usual(c.text)).asDate(), expected) << c.format << " " << c.epoch << " " << c.text;
    }
}

TEST_F(Conversions, DateParts) {
    // The values are Julian day numbers, 2451545 for 2000-01-01; year 0 and an impossible day both
    // give 0.
    EXPECT_EQ(julianFromYmd(2000, 1, 1), 2451545);
    EXPECT_EQ(julianFromYmd(1, 1, 1), 1721426);
    EXPECT_EQ(julianFromYmd(0, 1, 1), 0);
    EXPECT_EQ(julianFromYmd(2023, 2, 29), 0);
    Usual d = ymd(2024, 3, 5);  // a Tuesday
    EXPECT_EQ(Day(d).asInt(), 5);
    EXPECT_EQ(Month(d).asInt(), 3);
    EXPECT_EQ(Year(d).asInt(), 2024);
    // Sunday counts as 1, so Tuesday is 3 and Saturday, 2000-01-01, is 7.
    EXPECT_EQ(DoW(d).asInt(), 3);
    EXPECT_EQ(CDoW(d).str(), "Tuesday");
    EXPECT_EQ(CMonth(d).str(), "March");
    EXPECT_EQ(DoW(ymd(2000, 1, 1)).asInt(), 7);
    Usual empty = Usual::date(0);
    // The empty date gives 0 for each part, an empty month name and 8 blanks from DToS.
    EXPECT_EQ(Day(empty).asInt(), 0);
    EXPECT_EQ(Year(empty).asInt(), 0);
    EXPECT_EQ(DoW(empty).asInt(), 0);
    EXPECT_EQ(CMonth(empty).str(), "");
    EXPECT_EQ(DToS(d).str(), "20240305");
    EXPECT_EQ(DToS(empty).str(), "        ");
    // Every day of a few years survives the round trip through its parts and DToS.
    for (int32_t j = julianFromYmd(1999, 12, 1); j < julianFromYmd(2001, 3, 1); ++j)
        ASSERT_EQ(SToD(DToS(Usual::date(j))).asDate(), j);

    struct SCase {
        const char* text;
        int32_t julian;
    };
    // SToD accepts exactly 8 digits that form a valid date; "20240230", 7 digits or a text with
    // separators give 0.
    const SCase stod[] = {
        {"20240305", d.asDate()}, {"20240230", 0}, {"2024023", 0}, {"        ", 0}, {"", 0}, {"2024-3-5", 0},
    };
    for (const SCase& c : stod) EXPECT_EQ(SToD(Usual(c.text)).asDate(), c.julian) << c.text;

    SetEpoch(Usual(1950));
    // ConDate applies the epoch to a two-digit year, so 24 becomes 2024; month 13 or 30 February
    // give 0.
    EXPECT_EQ(ConDate(Usual(24), Usual(3), Usual(5)).asDate(), d.asDate());
    EXPECT_EQ(ConDate(Usual(2024), Usual(2), Usual(30)).asDate(), 0);
    EXPECT_EQ(ConDate(Usual(2024), Usual(13), Usual(1)).asDate(), 0);
}

TEST_F(Conversions, TimeSecondsAndTwelveHourTexts) {
    LocalTime now;
    now.julian = julianFromYmd(2024, 3, 5);
    // 13:05:09.456 in milliseconds; (13*60+5)*60+9 = 47109 seconds.
    now.msOfDay = ((13 * 60 + 5) * 60 + 9) * 1000 + 456;
    // The replaced clock makes Date, Today, Time and Seconds read this fixed moment.
    setLocalClock([&now] { return now; });
    EXPECT_EQ(Date().asDate(), now.julian);
    EXPECT_EQ(Today().asDate(), now.julian);
    EXPECT_EQ(Time().str(), "13:05:09");
    // Seconds drops the last digit of .456 and keeps two decimals.
    EXPECT_DOUBLE_EQ(Seconds().asDouble(), 47109.45);
    EXPECT_EQ(Seconds().decimals(), 2);

    struct Case {
        long long seconds;
        bool twelve;
        const char* sep;
        const char* text;
    };
    // In 12-hour mode hour 0 shows as 12 AM and hour 12 as 12 PM, so 600 gives 12:10:00 AM and
    // 43800 gives 12:10:00 PM. 90000 wraps to 01:00:00 and -1 to 23:59:59.
    const Case cases[] = {
        {47109, false, ":", "13:05:09"}, {47109, true, ":", "01:05:09 PM"}, {600, true, ":", "12:10:00 AM"},
        {43800, true, ":", "12:10:00 PM"}, {28800, true, ":", "08:00:00 AM"}, {0, false, ":", "00:00:00"},
        {86399, false, ":", "23:59:59"}, {90000, false, ":", "01:00:00"}, {-1, false, ":", "23:59:59"},
        {47109, false, ".", "13.05.09"},
    };
    for (const Case& c : cases) {
        SetAmPm(Usual(c.twelve));
        SetTimeSep(Usual(c.sep));
        EXPECT_EQ(TString(Usual(int32_t(c.seconds))).str(), c.text) << c.seconds;
        // Secs reads the 24-hour texts back; it ignores a suffix.
        if (!c.twelve && c.seconds >= 0 && c.seconds < 86400) {
            EXPECT_EQ(Secs(Usual(c.text)).asInt(), c.seconds) << c.text;
        }
    }
    SetTimeSep(Usual(":"));
    SetAmPm(Usual(true));
    EXPECT_EQ(Time().str(), "01:05:09 PM");
    // SET_PMEXT replaces the PM suffix text.
    Set(SET_PMEXT, Usual("pm"));
    EXPECT_EQ(Time().str(), "01:05:09 pm");

    struct SecsCase {
        const char* text;
        int seconds;
    };
    // Secs ignores the suffix, so "01:05:00 PM" gives 3900 rather than 13:05. Missing seconds
    // count as 0, and 25 hours is not wrapped.
    const SecsCase secs[] = {{"01:05:00 PM", 3900}, {"", 0}, {"10:30", 37800}, {"00:00:01", 1}, {"25:00:00", 90000}};
    for (const SecsCase& c : secs) EXPECT_EQ(Secs(Usual(c.text)).asInt(), c.seconds) << c.text;
    // 59.9 seconds loses its fraction, and hour 0 shows as 12 AM.
    EXPECT_EQ(TString(Usual::flt(59.9, 0, 1)).str(), "12:00:59 AM");
}

TEST_F(Conversions, StringComparisonWithExactThroughTheFunctions) {
    struct Case {
        const char* element;
        const char* target;
        bool foundExactOff;
        bool foundExactOn;
    };
    // With EXACT off, an element matches when it starts with the target, so "ABC" matches "AB" and
    // anything matches "". With EXACT on, trailing blanks on either side are ignored and nothing
    // else is: "AB  " equals "AB". Case matters in both modes.
    const Case cases[] = {
        {"ABC", "AB", true, false}, {"AB", "ABC", false, false}, {"AB  ", "AB", true, true},
        {"AB", "AB  ", false, true}, {"ABC", "", true, false},   {"abc", "ABC", false, false},
    };
    for (const Case& c : cases) {
        Usual a(Array{Usual(c.element)});
        CallFunction("SETEXACT", {Usual(false)});
        EXPECT_EQ(CallFunction("ASCAN", {a, Usual(c.target)}).asInt(), c.foundExactOff ? 1 : 0)
            << c.element << " = " << c.target;
        CallFunction("SETEXACT", {Usual(true)});
        EXPECT_EQ(CallFunction("ASCAN", {a, Usual(c.target)}).asInt(), c.foundExactOn ? 1 : 0)
            << c.element << " = " << c.target << " exact";
        // opEqual follows the EXACT setting just made, so it agrees with the exact column.
        EXPECT_EQ(opEqual(Usual(c.element), Usual(c.target)).asLogic(), c.foundExactOn);
    }
    // SetExact answers the previous setting.
    EXPECT_TRUE(SetExact(Usual(false)).asLogic());
    EXPECT_FALSE(SetExact().asLogic());
}

}  // namespace
