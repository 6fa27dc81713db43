// The library's surface: the 54 exports, the designer's signature list, and every
// function reached from a report expression through the macro compiler.
#include <algorithm>
#include <set>

#include "platform/runtime/registry.h"
#include "reportext/report_ext.h"
#include "tests/reportext/report_test.h"

using reporttest::ReportTest;
using rt::Symbol;
using rt::Usual;

namespace {

// The exact texts and order that rpFunctionList must answer: 44 entries. Four of them
// (ArrotondaEuro, GetRpVar, N2Time, SetRpVar) name functions that are not among the exports below.
const std::vector<std::string> kSignatures = {
    "AlfaCifre(n,x)", "Aget(a,i1,i2,i3)", "ArrayLen(a)", "ArraySum(a,iCol)", "ArrayGetMatrix(a,i1,i2,i3)",
    "ArrotondaEuro(v)", "AttributoFirma(firma, nome)", "Azienda_Logo()", "BlobSave(x, [isjpg])", "BlobFromFile(cFile)",
    "DatiAzienda()", "CompatList( Array )", "ConvertiEAN(x)", "CRLF()", "EmptyRows(x)", "Firma2Bitmap(x)",
    "FormatValue(uValue, cPicture)", "GeneraQR( cData, nSize, nType )", "GetArrayElement( aFuncs, sItem, uDefault )",
    "GetArrayElemenN( aFuncs, sItem, uDefault )", "GetArrayElemenL( aFuncs, sItem, uDefault )",
    "GetRpVar( cVarId, nSection)", "GroupPgNo( uGroup )", "IsHtmlValid(c)", "ListArrayElements( x, iColumn, cChar )",
    "RpLog10(x)", "MaxLines(c,n)", "N2Time(n)", "NumeroLettere(n,iseuro)", "RpDbArea( xAlias )",
    "RpGetEnumItemName(cGroup, cItem, uDefault)", "RpReadFile( cFile )", "RpDbGet(cTable, aFields, cFor)",
    "rpFieldGetAlias(xAlias, xField)", "RpGoTop( xSection )", "Secs2String(n)", "Secs2Time(n)",
    "SetRpVar(cVarId, nSection, uValue)", "String2Secs(c)", "Tabify(items,align)", "Valuta( n, Lun, Dec )",
    "ValutaFlex( n, Lun, MinDec )", "ScorporaIVA(importo, aliquota)", "AggiungiIVA(importo, aliquota)"};

// The 54 names the module must register, no more and no fewer. They are compared as Symbols, so
// spelling case does not matter; the signature list's "Aget" matches "AGet" here.
const std::vector<std::string> kExports = {
    "rpFunctionList", "CAPaintIsLoaded", "RpGoTop", "RpStampaHtml", "DBREADFROM", "RpDbGet", "LookUpTable", "RpDbArea",
    "rpFieldGetAlias", "RpReadFile", "BlobFromFile", "BlobSave", "BlobSaveCache", "BlobClearCache", "Firma2Bitmap",
    "Firma2BitmapCache", "FirmaClearCache", "AttributoFirma", "Azienda_Logo", "IsHtmlValid", "FabGetTempFile",
    "ConvertiEAN", "NumtoBinary8", "NumtoBinary13", "GeneraQR", "Valuta", "ValutaFlex", "NumeroLettere", "AggiungiIVA",
    "ScorporaIVA", "AlfaCifre", "RpLog10", "FormatValue", "Secs2String", "Secs2Time", "String2Secs", "CRLF",
    "CompatList", "MaxLines", "EmptyRows", "ListArrayElements", "Tabify", "GetArrayElement", "GetArrayElemenN",
    "GetArrayElemenL", "ArrayLen", "ArraySum", "ArrayGetMatrix", "AGet", "GroupPgNo", "DatiAzienda",
    "RpGetEnumItemName", "ArrayAppend", "_Fg"};

// Flattens an array of strings into std::strings, so whole lists compare with EXPECT_EQ and a
// failure prints every text.
std::vector<std::string> texts(const Usual& a) {
    std::vector<std::string> out;
    for (const Usual& v : a.array()) out.push_back(v.string());
    return out;
}

}  // namespace

TEST_F(ReportTest, TheSignatureListHasItsFortyFourTextsInOrder) {
    Usual list = eval("rpFunctionList()");
    EXPECT_EQ(texts(list), kSignatures);
    // The call leaves two trace lines: its upper-cased name, then the text of the array assignment
    // it runs.
    EXPECT_EQ(traces(), (std::vector<std::string>{"RPFUNCTIONLIST", "aFuncs :=\t{}"}));
    // If the function handed back a shared array, this overwrite and the shrink to three elements
    // would show up in the next call's answer.
    list.array()[0] = Usual("changed");
    list.array().resize(3);
    EXPECT_EQ(texts(eval("rpFunctionList()")), kSignatures) << "every call answers a new array";
}

// Sets make the comparison ignore order, so only membership counts.
TEST_F(ReportTest, TheFiftyFourExportsAreRegisteredAndTheListNamesFortyOfThem) {
    std::set<Symbol> registered;
    for (Symbol s : rt::moduleFunctions(reportext::kModule)) registered.insert(s);
    std::set<Symbol> expected;
    for (const std::string& n : kExports) expected.insert(Symbol(n));
    EXPECT_EQ(kExports.size(), 54u);
    EXPECT_EQ(registered, expected);
    EXPECT_FALSE(registered.count(Symbol("XQOUT"))) << "the trace helper stays internal";

    // Signature names with no export behind them. They are upper-case because Symbol names are
    // compared through name(), which yields the upper-cased text.
    std::set<std::string> foreign = {"ARROTONDAEURO", "GETRPVAR", "N2TIME", "SETRPVAR"};
    int listed = 0;
    for (const std::string& sig : kSignatures) {
        // The text before the first '(' is the function name. For example, "CompatList( Array )"
        // gives CompatList and "Aget(a,i1,i2,i3)" gives the Symbol AGET.
        Symbol name(sig.substr(0, sig.find('(')));
        if (foreign.count(std::string(name.name()))) continue;
        EXPECT_TRUE(registered.count(name)) << sig;
        ++listed;
    }
    // The 44 signatures minus the 4 skipped ones leave 40, and each of those must be registered.
    EXPECT_EQ(listed, 40);
}

TEST_F(ReportTest, TheTrivialExportsAnswerTheirFixedValues) {
    EXPECT_TRUE(eval("CAPaintIsLoaded()").asLogic());
    // RpGoTop answers false both with a section argument and without one.
    EXPECT_FALSE(eval("RpGoTop(1)").asLogic());
    EXPECT_FALSE(eval("RpGoTop()").asLogic());
    EXPECT_TRUE(eval("RpStampaHtml()").isNil());
    EXPECT_EQ(eval("CRLF()").string(), "\r\n");
}

// Every function once from an expression text, as a report calls it; the other
// tests check each behaviour in depth.
TEST_F(ReportTest, EveryFunctionAnswersFromAReportExpression) {
    // The host carries the values some functions read: DatiAzienda answers DATIAZIENDA, and both
    // path ivars point at the temporary directory so the paths checked below start there.
    Usual host = reporttest::makeHost();
    rt::IVarPut(host, Symbol("DATIAZIENDA"), Usual("Ditta Srl"));
    rt::IVarPut(host, Symbol("PATHUTENTE"), Usual(dir()));
    rt::IVarPut(host, Symbol("PATHTMP"), Usual(dir()));
    rt::SetAppObject(host);
    // Worked values: AggiungiIVA(100, 22) is 100 × 1.22 = 122, and ScorporaIVA(122, 22) is 122 /
    // 1.22 = 100. Secs2String(3725) splits 3725 into 1 h, 2 min and 5 s. String2Secs reverses
    // that, and RpLog10(1000) is 3.
    expectResults({
        {"Valuta(1234.5, 10, 2)", Usual("  1,234.50")},
        {"ValutaFlex(12.5)", Usual("            12.50")},
        {"NumeroLettere(21)", Usual("ventuno/00")},
        {"AggiungiIVA(100, 22)", Usual(122.0)},
        {"ScorporaIVA(122, 22)", Usual(100.0)},
        {"AlfaCifre(1905)", Usual("BJAF")},
        {"RpLog10(1000)", Usual(3.0)},
        {"FormatValue(12, '999.##')", Usual(" 12")},
        {"Secs2String(3725)", Usual("01:02:05")},
        {"Secs2Time(90000)", Usual("25:00:00")},
        {"String2Secs('01:02:05')", Usual(3725)},
        {"CompatList({'a', 0, 'b'})", Usual("a\r\nb\r\n")},
        {"MaxLines('a' + CRLF() + 'b', 1)", Usual("a\r\n")},
        {"EmptyRows(0)", Usual("  \r\n")},
        {"ListArrayElements({'a', 'b'}, NIL, '-  ')", Usual("- a\r\n- b\r\n")},
        {"GetArrayElement({{'A', 1}, {'B', 2}}, 'B ')", Usual(2)},
        {"GetArrayElemenN({{'A', 'x'}}, 'A', 7)", Usual(7)},
        {"GetArrayElemenL({{'A', .T.}}, 'A')", Usual(true)},
        {"ArrayLen({1, 2, 3})", Usual(3)},
        {"ArraySum({{1, 2}, {3, 4}}, 2)", Usual(6.0)},
        {"ArrayGetMatrix({{1, {7, 8}}}, 1, 2, 2)", Usual(8)},
        {"AGet({'x'}, 1)", Usual("x")},
        {"GroupPgNo('G', 1)", Usual(1)},
        {"DatiAzienda()", Usual("Ditta Srl")},
        {"RpGetEnumItemName('STATO', 'A', 'nessuno')", Usual("STATO.A|nessuno")},
        {"ArrayLen(ArrayAppend({1}, {2, 3}))", Usual(3)},
        {"ConvertiEAN('96385074')", Usual(",JGDI/5074,")},
        {"NumtoBinary8('1234')", Usual(",BC/34,")},
        {"NumtoBinary13('0000000000000')", Usual("0,AAAAAA/000000,")},
        {"IsHtmlValid('<p>x</p>')", Usual(true)},
        {"AttributoFirma('firma', 'NOME')", Usual("")},
        {"Firma2Bitmap('F1', 2)", Usual("FIRMA:F1:3")},
        {"Firma2BitmapCache('F2', NIL)", Usual("FIRMA:F2:1")},
        {"FirmaClearCache()", Usual("")},
        {"BlobSave('')", Usual("")},
        {"BlobSaveCache('')", Usual("")},
        {"BlobClearCache()", Usual("")},
        {"RpReadFile('missing.txt')", Usual("")},
        {"BlobFromFile('missing.txt')", Usual("")},
        {"Len(DBREADFROM('missing.dbf', {}))", Usual(0)},
        {"Len(RpDbGet('missing.dbf', {}, 'X > 1'))", Usual(0)},
        {"Tabify({{1}})", Usual("<style>tr{align:right}</style><html><body style='margin:0'><table border=0 "
                                "width='100%'><tr><td align='left'>         1</td></tr></table>")},
    });
    // The logo path is built from the directory set on the host above.
    EXPECT_EQ(eval("Azienda_Logo()").string(), dir() + "Azienda_Logo.Jpg");
    // rfind with position 0 succeeds only at the start, so this checks for a prefix; the rest of
    // the QR file name is not fixed.
    EXPECT_EQ(eval("GeneraQR('x')").string().rfind(dir() + "__QrCode", 0), 0u);
    // The frame scopes the private CNAME to this block. FabGetTempFile receives it by reference
    // (@) and writes a file name into it.
    rt::PrivateFrame frame;
    rt::PrivateCreate(Symbol("CNAME"), Usual(""));
    EXPECT_TRUE(eval("FabGetTempFile(@cName, 'rpt')").asLogic());
    EXPECT_NE(rt::MemVarGet(Symbol("CNAME")).string(), "");
    // Deletes the file named in CNAME so nothing is left in the directory.
    std::remove(rt::MemVarGet(Symbol("CNAME")).string().c_str());
}
