// Amounts, VAT, times, lists and key tables, through report expressions.
#include "platform/runtime/settings.h"
#include "reportext/report_ext.h"
#include "tests/reportext/report_test.h"

using reporttest::ReportTest;
using rt::Usual;

namespace {

// Switches the runtime to comma decimals and dot thousands; it stays set for the rest of the
// calling test.
void italianSeparators() {
    rt::Set(rt::SET_DECIMALSEP, Usual(","));
    rt::Set(rt::SET_THOUSANDSEP, Usual("."));
}

}  // namespace

// The answer is the words, '/', then two cent digits. With .F. as the second argument, "/00" is
// dropped but "/05" is kept. -5 reads as 5. 12.999 rounds to 13.00. 999999999999.996 rounds up to
// 10^12, which, like 10^12 itself and a date, answers "".
TEST_F(ReportTest, NumeroLettereWritesAmountsInItalianWords) {
    expectResults({
        {"NumeroLettere(1234.56)", "milleduecentotrentaquattro/56"},
        {"NumeroLettere(21)", "ventuno/00"},
        {"NumeroLettere(28)", "ventotto/00"},
        {"NumeroLettere(180)", "centottanta/00"},
        {"NumeroLettere(101)", "centouno/00"},
        {"NumeroLettere(118)", "centodiciotto/00"},
        {"NumeroLettere(2500000)", "duemilionicinquecentomila/00"},
        {"NumeroLettere(21000)", "ventunomila/00"},
        {"NumeroLettere(1001)", "milleuno/00"},
        {"NumeroLettere(1000000)", "unmilione/00"},
        {"NumeroLettere(1000000000)", "unmiliardo/00"},
        {"NumeroLettere(0, .F.)", "zero"},
        {"NumeroLettere(0)", "zero/00"},
        {"NumeroLettere(0.5)", "zero/50"},
        {"NumeroLettere(10, .F.)", "dieci"},
        {"NumeroLettere(10.05, .F.)", "dieci/05"},
        {"NumeroLettere(-5)", "cinque/00"},
        {"NumeroLettere('1234,56')", "milleduecentotrentaquattro/56"},
        {"NumeroLettere('1234.56')", "milleduecentotrentaquattro/56"},
        {"NumeroLettere(' 1.234,56 ')", "milleduecentotrentaquattro/56"},
        {"NumeroLettere('77')", "settantasette/00"},
        {"NumeroLettere(12.999)", "tredici/00"},
        {"NumeroLettere(999999999999.99)",
         "novecentonovantanovemiliardinovecentonovantanovemilioninovecentonovantanovemilanovecentonovantanove/99"},
        {"NumeroLettere(1000000000000)", ""},
        {"NumeroLettere(999999999999.996)", ""},
        {"NumeroLettere(CToD(''))", ""},
    });
    // Evaluations from here on run under the Italian separators.
    italianSeparators();
    EXPECT_EQ(eval("NumeroLettere('88,10')").string(), "ottantotto/10") << "separators do not change the reading";
}

TEST_F(ReportTest, NumeroLettereReadsTextAmountsWithTheirSeparators) {
    // A mark that stands more than once groups thousands; of two marks the later is
    // the decimal one; a single mark is the decimal one when it is the runtime's
    // decimal separator or when it is not followed by three digits.
    struct Case {
        const char* text;
        const char* withDefaults;  // SET DECIMALSEP "." and THOUSANDSEP ","
        const char* italian;       // SET DECIMALSEP "," and THOUSANDSEP "."
    } cases[] = {
        {"1.234", "uno/23", "milleduecentotrentaquattro/00"},
        {"1,234", "milleduecentotrentaquattro/00", "uno/23"},
        {"1.234.567", "unmilioneduecentotrentaquattromilacinquecentosessantasette/00",
         "unmilioneduecentotrentaquattromilacinquecentosessantasette/00"},
        {"1,234,567", "unmilioneduecentotrentaquattromilacinquecentosessantasette/00",
         "unmilioneduecentotrentaquattromilacinquecentosessantasette/00"},
        {"1.234,56", "milleduecentotrentaquattro/56", "milleduecentotrentaquattro/56"},
        {"1,234.56", "milleduecentotrentaquattro/56", "milleduecentotrentaquattro/56"},
        {"1.234.567,8", "unmilioneduecentotrentaquattromilacinquecentosessantasette/80",
         "unmilioneduecentotrentaquattromilacinquecentosessantasette/80"},
        {"1234,56", "milleduecentotrentaquattro/56", "milleduecentotrentaquattro/56"},
        {"1234.56", "milleduecentotrentaquattro/56", "milleduecentotrentaquattro/56"},
        {"12,5", "dodici/50", "dodici/50"},
        {" -1.234.000 ", "unmilioneduecentotrentaquattromila/00", "unmilioneduecentotrentaquattromila/00"},
        {"2.500.000,00", "duemilionicinquecentomila/00", "duemilionicinquecentomila/00"},
    };
    // Under the defaults, "1.234" has one mark, and it is the decimal separator, so it reads 1.23
    // (uno/23). Under the Italian separators the same '.' is not the decimal one and is followed
    // by three digits, so it reads 1234. "12,5" has one digit after its mark, so the mark is
    // decimal either way.
    for (const Case& c : cases) {
        EXPECT_EQ(rt::asStringText(reportext::NumeroLettere(Usual(c.text), Usual())), c.withDefaults) << c.text;
    }
    italianSeparators();
    for (const Case& c : cases) {
        EXPECT_EQ(rt::asStringText(reportext::NumeroLettere(Usual(c.text), Usual())), c.italian) << c.text << " (Italian)";
    }
    // The same text through a report expression gives the Italian reading, because the separators
    // are still switched.
    EXPECT_EQ(eval("NumeroLettere('1.234')").string(), "milleduecentotrentaquattro/00");
}

TEST_F(ReportTest, AmountPicturesWithDefaultAndItalianSeparators) {
    struct Case {
        const char* call;
        const char* text;
        const char* italian;
    } cases[] = {
        {"Valuta(1234.5, 10, 2)", "  1,234.50", "  1.234,50"},
        {"Valuta(1234.5, 8)", "   1,235", "   1.235"},
        {"Valuta(1234567)", " 1,234,567", " 1.234.567"},
        {"ValutaFlex(12.5)", "            12.50", "            12,50"},
        {"ValutaFlex(12.125, 0, 0)", "            12.125", "            12,125"},
        {"ValutaFlex(12, 0, 0)", "            12", "            12"},
        {"ValutaFlex(12.1, 0, 9)", "            12.100000", "            12,100000"},
        {"FormatValue(12, '999.##')", " 12", " 12"},
        {"FormatValue(12.5, '999.##')", " 12.5", " 12,5"},
        {"FormatValue(12.25, '999.##')", " 12.25", " 12,25"},
        {"FormatValue(1234, '9,999')", "1,234", "1.234"},
    };
    // Each case is first checked under the default separators, then again after the switch.
    for (const Case& c : cases) EXPECT_EQ(eval(c.call).string(), c.text) << c.call;
    italianSeparators();
    for (const Case& c : cases) EXPECT_EQ(eval(c.call).string(), c.italian) << c.call;
}

TEST_F(ReportTest, VatAddedAndTakenOut) {
    // AggiungiIVA(50.5, 10) is 50.5 × 1.10 = 55.55. A negative amount gets negative VAT: -100 ×
    // 1.04 = -104.
    expectResults({
        {"AggiungiIVA(100, 22)", 122.0},   {"ScorporaIVA(122, 22)", 100.0},  {"AggiungiIVA(50.5, 10)", 55.55},
        {"ScorporaIVA(110, 10)", 100.0},   {"AggiungiIVA(100, 0)", 100.0},   {"ScorporaIVA(73.2, 0)", 73.2},
        {"AggiungiIVA(-100, 4)", -104.0},
    });
    rt::Usual recovered;
    EXPECT_FALSE(rt::Sequence([] { eval("AggiungiIVA('100', 22)"); }, &recovered)) << "a text amount is an error";
}

TEST_F(ReportTest, LettersForDigitsLogarithmsAndTimes) {
    // The text is trimmed before conversion, giving the same letters per digit as AlfaCifre(1905)
    // does in the library checks.
    EXPECT_EQ(eval("AlfaCifre(' 2024 ')").string(), "CACE");
    // Pairs apply in list order: '212' first becomes "2X2" (1 to X), then "1X1" (2 to 1).
    EXPECT_EQ(eval("AlfaCifre('212', {{'X', '1'}, {'1', '2'}})").string(), "1X1");
    EXPECT_EQ(eval("AlfaCifre('1', {{'2', '1'}, {'Z', '2'}})").string(), "Z") << "a later pair replaces again";
    EXPECT_DOUBLE_EQ(eval("RpLog10(100)").asDouble(), 2.0);
    // Zero and negative arguments answer 0 instead of a logarithm.
    EXPECT_EQ(eval("RpLog10(0)").toInt64(), 0);
    EXPECT_EQ(eval("RpLog10(-5)").toInt64(), 0);
    // Unlike Secs2String's "01:02:05", the hours carry no leading zero. A zero count answers an
    // empty text.
    EXPECT_EQ(eval("Secs2Time(3725)").string(), "1:02:05");
    EXPECT_EQ(eval("Secs2Time(90000)").string(), "25:00:00");
    EXPECT_EQ(eval("Secs2Time(0)").string(), "");
    EXPECT_EQ(eval("Secs2String(0)").string(), "");
    EXPECT_EQ(eval("String2Secs('')").toInt64(), 0);
    // The separator comes from SET TIMESEP, so the same 3725 seconds read "1.02.05".
    rt::Set(rt::SET_TIMESEP, Usual("."));
    EXPECT_EQ(eval("Secs2Time(3725)").string(), "1.02.05");
}

TEST_F(ReportTest, LineAndListTexts) {
    // MaxLines keeps the first n lines, each ending in CRLF, and leaves the text whole when n
    // covers it or is 0 or missing. A number becomes a 10-wide text. EmptyRows gives one "  \r\n"
    // for counts up to 2, plus one " \r\n" per further line. A three-line text, or 30 characters
    // at width 10, counts like 3.
    expectResults({
        {"MaxLines('a' + CRLF() + 'b' + CRLF() + 'c', 5)", "a\r\nb\r\nc"},
        {"MaxLines('a' + CRLF() + 'b' + CRLF() + 'c', 3)", "a\r\nb\r\nc"},
        {"MaxLines('a' + CRLF() + 'b' + CRLF() + 'c', 2)", "a\r\nb\r\n"},
        {"MaxLines('a' + CRLF() + 'b' + CRLF() + 'c', 1)", "a\r\n"},
        {"MaxLines('a' + CRLF() + 'b', 0)", "a\r\nb"},
        {"MaxLines('a' + CRLF() + 'b')", "a\r\nb"},
        {"MaxLines(12, 1)", "        12"},
        {"EmptyRows(0)", "  \r\n"},
        {"EmptyRows(1)", "  \r\n"},
        {"EmptyRows(2)", "  \r\n"},
        {"EmptyRows(3)", "  \r\n \r\n"},
        {"EmptyRows('a' + CRLF() + 'b' + CRLF() + 'c')", "  \r\n \r\n"},
        {"EmptyRows(Replicate('x', 30), 10)", "  \r\n \r\n"},
        {"ListArrayElements({{1, 'uno'}, {2, 'due'}}, 2, '*')", "* uno\r\n* due\r\n"},
        {"ListArrayElements({'a'}, NIL, '')", "a\r\n"},
        {"ListArrayElements('a')", ""},
        {"Tabify({})", ""},
        {"Tabify({'a'})", ""},
    });
    // 1e12 rows would give a huge text. The four-character first row plus 99998 three-character
    // rows total 1 + 3 × 99999 characters.
    EXPECT_EQ(reportext::EmptyRows(Usual(1e12), Usual()).string().size(), 1u + 3u * 99999u) << "a wild count is bounded";
}

TEST_F(ReportTest, CompatListBlanksZerosInTheCallersArray) {
    rt::Array a{Usual(0), Usual("uno"), Usual(""), Usual(2), Usual(false), Usual(0.0)};
    // Zeros and empty strings give no line, and the logical false gives none either. The number 2
    // is written 10 wide.
    EXPECT_EQ(reportext::CompatList(Usual(a)).string(), "uno\r\n         2\r\n");
    // The zeros in the caller's own array are replaced by empty strings; the logical entry stays
    // false.
    EXPECT_EQ(a[0].string(), "");
    EXPECT_EQ(a[5].string(), "");
    EXPECT_FALSE(a[4].asLogic());
}

TEST_F(ReportTest, TabifyMakesASmallHtmlTable) {
    const std::string head = "<style>tr{align:right}</style><html><body style='margin:0'><table border=0 width='100%'>";
    EXPECT_EQ(eval("Tabify({{'a', 'b'}, {'c', 'd'}})").string(),
              head + "<tr><td align='left'>a</td><td align='left'>b</td></tr>"
                     "<tr><td align='left'>c</td><td align='left'>d</td></tr></table>");
    // The arguments after the rows are the per-column alignments, the border width and the style
    // text. The fourth cell is dropped.
    EXPECT_EQ(eval("Tabify({{'a', 'b', 'c', 'd'}}, {'right'}, 1, 'td{x}')").string(),
              "<style>td{x}</style><html><body style='margin:0'><table border=1 width='100%'>"
              "<tr><td align='right'>a</td><td align='left'>b</td><td align='left'>c</td></tr></table>")
        << "three columns at most; missing alignments are left";
    EXPECT_EQ(eval("Tabify({{'<b>&'}})").string(), head + "<tr><td align='left'><b>&</td></tr></table>")
        << "cells are not escaped: stored reports put markup in them";
    Usual recovered;
    EXPECT_FALSE(rt::Sequence([] { eval("Tabify({{'a', 'b'}, {'c'}})"); }, &recovered)) << "a short row is a bound error";
}

TEST_F(ReportTest, KeyTablesAndNestedElements) {
    // Keys are matched after trimming the search key ('B ' finds B) but with case kept ('b' finds
    // nothing). An empty or NIL table answers "" rather than the default. A row without a value
    // answers its key, and a number picks a row's value by position. Missing keys answer 0 for the
    // N variant and .F. for the L variant, whatever the default.
    expectResults({
        {"GetArrayElement({{'A', 1}, {'B', 2}}, 'B ')", Usual(2)},
        {"GetArrayElement({{'A', 1}, {'B', 2}}, 'C', 'none')", Usual("none")},
        {"GetArrayElement({{'A', 1}, {'B', 2}}, 'b')", Usual("")},
        {"GetArrayElement({}, 'A', 'none')", Usual("")},
        {"GetArrayElement(NIL, 'A', 'none')", Usual("")},
        {"GetArrayElement({{'A', 1}, {'B'}}, 'B')", Usual("B")},
        {"GetArrayElement({{'A', 1}, {'B', 2}}, 2)", Usual(2)},
        {"GetArrayElement({{'A', 1}}, 5, 'none')", Usual("none")},
        {"GetArrayElement({'x ', 'y'}, 'y  ')", Usual("y")},
        {"GetArrayElement('text', 'A', 'none')", Usual("none")},
        {"GetArrayElemenN({{'A', 1}}, 'C', 9)", Usual(0)},
        {"GetArrayElemenN({{'A', 'x'}}, 'A', 9)", Usual(9)},
        {"GetArrayElemenL({{'A', 1}}, 'C', .T.)", Usual(false)},
        {"ArrayGetMatrix({1, 2}, 0)", Usual("")},
        {"ArrayGetMatrix({1, 2}, 3)", Usual("")},
        {"ArrayGetMatrix('x', 1)", Usual("")},
        {"ArrayGetMatrix({{1, 2}}, 1, 2)", Usual(2)},
        {"ArraySum('x', 1)", Usual(0)},
        {"ArraySum({{1.5}, {2.25}}, 1)", Usual(3.75)},
    });
    // One of the calls above must have left the trace line "Not ARRAY!".
    EXPECT_TRUE(std::find(traces().begin(), traces().end(), "Not ARRAY!") != traces().end());
    Usual recovered;
    // The inner array {1} has one element, so index 3 is out of bounds and raises.
    EXPECT_FALSE(rt::Sequence([] { eval("ArrayGetMatrix({{1}}, 1, 3)"); }, &recovered));
}

TEST_F(ReportTest, GroupPagesCountWithinAGroup) {
    std::vector<int64_t> pages;
    // The count starts at 1 when the group changes or the page number is 1, and otherwise goes up
    // by one: A gives 1, 2, 3; B at page 4 restarts at 1; B at page 1 restarts again.
    for (const char* call : {"GroupPgNo('A', 1)", "GroupPgNo('A', 2)", "GroupPgNo('A', 3)", "GroupPgNo('B', 4)",
                             "GroupPgNo('B', 5)", "GroupPgNo('B', 1)", "GroupPgNo(7, 2)", "GroupPgNo(7, 3)"})
        pages.push_back(eval(call).toInt64());
    EXPECT_EQ(pages, (std::vector<int64_t>{1, 2, 3, 1, 2, 1, 1, 2}));
}
