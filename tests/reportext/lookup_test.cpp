// Table look-ups over real DBF/CDX tables: LookUpTable's columns, blocks, seeks,
// filters and unique walks; DBREADFROM locally, through the host and nested in a
// column; RpDbGet's condition; the areas of the last report run; whole files.
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/dates.h"
#include "reportext/report_ext.h"
#include "tests/reportext/report_test.h"

using reporttest::ReportTest;
using reporttest::row;
using rt::Symbol;
using rt::Usual;

namespace {

// CODE C(3), NAME C(20), PROV C(2), POP N(8), DAY D, OK L; tags CODE and PROV.
class LookUp : public ReportTest {
protected:
    // Each test starts with the six-row cities table open as CITIES and selected; the test's area
    // number is stored in area.
    void SetUp() override {
        ReportTest::SetUp();
        // Record numbers follow the row order: MIL 1, ROM 2, MON 3, LEG 4, TIV 5, RHO 6. In CODE
        // order the rows read LEG, MIL, MON, RHO, ROM, TIV. In PROV order they read MON (MB), then
        // MIL, LEG, RHO (MI), then ROM, TIV (RM).
        makeTable("cities.dbf",
                  {{Usual("CODE"), Usual("C"), Usual(3), Usual(0)},
                   {Usual("NAME"), Usual("C"), Usual(20), Usual(0)},
                   {Usual("PROV"), Usual("C"), Usual(2), Usual(0)},
                   {Usual("POP"), Usual("N"), Usual(8), Usual(0)},
                   {Usual("DAY"), Usual("D"), Usual(8), Usual(0)},
                   {Usual("OK"), Usual("L"), Usual(1), Usual(0)}},
                  {{Usual("MIL"), Usual("Milano"), Usual("MI"), Usual(1352000), Usual::date(rt::julianFromYmd(2024, 1, 2)), Usual(true)},
                   {Usual("ROM"), Usual("Roma"), Usual("RM"), Usual(2750000), Usual::date(rt::julianFromYmd(2024, 1, 3)), Usual(false)},
                   {Usual("MON"), Usual("Monza"), Usual("MB"), Usual(123000), Usual::date(rt::julianFromYmd(2024, 1, 4)), Usual(true)},
                   {Usual("LEG"), Usual("Legnano"), Usual("MI"), Usual(60000), Usual::date(rt::julianFromYmd(2024, 1, 5)), Usual(true)},
                   {Usual("TIV"), Usual("Tivoli"), Usual("RM"), Usual(55000), Usual::date(rt::julianFromYmd(2024, 1, 6)), Usual(false)},
                   {Usual("RHO"), Usual("Rho"), Usual("MI"), Usual(50000), Usual::date(rt::julianFromYmd(2024, 1, 7)), Usual(true)}},
                  {{"CODE", "CODE"}, {"PROV", "PROV"}});
        open("cities.dbf", "CITIES");
        // Select() right after the open answers the area just opened.
        area = rdd::Select();
    }
    // The look-up's rows as texts: "v1|v2|..." with trimmed strings and whole numbers.
    static std::vector<std::string> rows(const Usual& result) {
        // Numbers go through toInt64, so 1352000 prints without decimals. Other non-strings use
        // asStringText, so logicals print as ".T." or ".F.".
        std::vector<std::string> out;
        for (const Usual& r : result.array()) {
            std::string line;
            for (const Usual& v : r.array()) {
                if (!line.empty()) line += "|";
                line += v.isString() ? std::string(rt::trimView(v.str()))
                        : v.isNumeric() ? std::to_string(v.toInt64())
                                        : rt::asStringText(v);
            }
            out.push_back(line);
        }
        return out;
    }
    // Passes the fixture's area as the first argument. Every optional argument defaults to NIL.
    Usual lookUp(const Usual& fields, const Usual& max = {}, const Usual& seek = {}, const Usual& whileText = {},
                 const Usual& unique = {}, const Usual& startRec = {}) {
        return reportext::LookUpTable(Usual(int32_t(area)), fields, max, seek, whileText, unique, startRec);
    }
    uint32_t area = 0;
};

using Rows = std::vector<std::string>;

}  // namespace

TEST_F(LookUp, ColumnsByNameSymbolNumberExpressionAndBlock) {
    // An empty focus gives natural record order, so the first two rows are records 1 and 2, MIL
    // and ROM.
    rdd::OrdSetFocus(Usual(""));
    rdd::DbGoTop();
    // The block answers an array holding RecNo() × 10: record 1 gives 10, record 2 gives 20.
    Usual recno = rt::MacroCompile("{|| {RecNo() * 10} }");
    rt::Array cols{Usual("NAME  "), Usual(Symbol("PROV")), Usual(4), Usual("=name + 'x'"), recno,
                   Usual(99), Usual("NOSUCHFIELD"), Usual(0), Usual(-2), Usual(Symbol("OK"))};
    // Ten column entries yield six values per row. The block gives 10. NAME, PROV and field 4 give
    // Milano, MI and 1352000. The expression gives NAME plus X, with NAME padded to 20 characters.
    // OK gives .T. The entries 99, "NOSUCHFIELD", 0 and -2 add nothing.
    Usual result = lookUp(Usual(cols), Usual(2));
    EXPECT_EQ(rows(result), (Rows{"10|Milano|MI|1352000|Milano              X|.T.",
                                 "20|Roma|RM|2750000|Roma                X|.F."}))
        << "a block's values come before the still open block text's";
    // The caller's list is rewritten in place: NAME becomes 2, #PROV becomes 3, 4 stays, and #OK
    // becomes 6. Unknown names and out-of-range numbers stay as they were.
    EXPECT_EQ(cols[0].toInt64(), 2) << "a field column becomes its number in the caller's list";
    EXPECT_EQ(cols[1].toInt64(), 3);
    EXPECT_EQ(cols[2].toInt64(), 4);
    EXPECT_EQ(cols[3].string(), "=NAME + 'X'") << "expressions are upper-cased as a whole, quotes included";
    EXPECT_EQ(cols[5].toInt64(), 99);
    EXPECT_EQ(cols[6].string(), "NOSUCHFIELD");
    EXPECT_EQ(cols[8].toInt64(), -2) << "a negative number adds no column";
    EXPECT_EQ(cols[9].toInt64(), 6);
    EXPECT_EQ(rdd::Select(), area) << "the area stays selected";
}

// A limit of 1 from the top reads record 1, MIL, with its date and logical fields in structure
// positions 5 and 6.
TEST_F(LookUp, AnEmptyColumnListReadsEveryFieldInStructureOrder) {
    rdd::DbGoTop();
    rt::Array empty;
    Usual result = lookUp(Usual(empty), Usual(1));
    ASSERT_EQ(result.array().size(), 1u);
    rt::Array r = result.array()[0].array();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].string(), "MIL");
    EXPECT_TRUE(r[4].isDate());
    EXPECT_TRUE(r[5].isLogic());
    EXPECT_TRUE(empty.empty()) << "the caller's empty list stays empty";
    rdd::DbGoTop();
    // With NIL columns and no limit, all six records are read.
    EXPECT_EQ(rows(lookUp(Usual())).size(), 6u);
}

TEST_F(LookUp, FieldAliasesSeparatorsAndMarkers) {
    rdd::DbGoTop();
    std::string areaText = std::to_string(area);
    // "<" is a marker. The lower-case "_field->" expression is rewritten with the area's number. A
    // bare "_FIELD->NAME" has no leading '=' and names no field.
    rt::Array cols{Usual("<"), Usual("=_field->code"), Usual("_FIELD->NAME")};
    Usual result = lookUp(Usual(cols), Usual(1));
    ASSERT_EQ(result.array().size(), 1u);
    rt::Array r = result.array()[0].array();
    ASSERT_EQ(r.size(), 2u) << "a leading '<' leaves an empty first column; a bare _FIELD-> text names no field";
    EXPECT_TRUE(r[0].isNil());
    EXPECT_EQ(r[1].string(), "MIL");
    // The alias _field is replaced by the area number, and the whole text is upper-cased.
    EXPECT_EQ(cols[1].string(), "=" + areaText + "->CODE");
    EXPECT_EQ(cols[2].string(), "_FIELD->NAME");
}

TEST_F(LookUp, LongColumnListsSplitIntoSeveralBlocksAndKeepTheirOrder) {
    rdd::DbGoTop();
    // 30 field columns: the first block text takes 28 of them, so the block that
    // follows comes after those 28 and before the other two and the last field.
    rt::Array cols;
    // 1 + i % 4 cycles through fields 1 to 4 (CODE, NAME, PROV, POP), so entries i = 28, 29 are
    // CODE and NAME again.
    for (int i = 0; i < 30; ++i) cols.push_back(Usual(1 + i % 4));
    cols.push_back(rt::MacroCompile("{|| {'B'} }"));
    cols.push_back(Usual(Symbol("CODE")));
    rt::Array r = lookUp(Usual(cols), Usual(1)).array()[0].array();
    ASSERT_EQ(r.size(), 32u);
    // The first 28 columns are field values, so each is a string or a number.
    for (int i = 0; i < 28; ++i) EXPECT_EQ(r[size_t(i)].isString() || r[size_t(i)].isNumeric(), true);
    EXPECT_EQ(r[28].string(), "B");
    // r[28] is the block's 'B'. r[29] and r[30] come from entries 28 and 29. r[31] is the trailing
    // #CODE.
    EXPECT_EQ(r[29].string(), "MIL");  // field 1 again (column 29)
    EXPECT_EQ(r[31].string(), "MIL");

    // Expressions: the third would take the text past 240 characters.
    rdd::DbGoTop();
    // Each expression is 5 + 90 = 95 characters. Two make 190 and fit under the limit; a third
    // would reach 285. So the block's 1 lands after NAME and before PROV, giving MIL, Milano, 1,
    // MI.
    std::string pad(90, ' ');
    rt::Array exprs{Usual("=CODE" + pad), Usual("=NAME" + pad), Usual("=PROV" + pad), rt::MacroCompile("{|| {1} }")};
    rt::Array e = lookUp(Usual(exprs), Usual(1)).array()[0].array();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].string(), "MIL");
    EXPECT_EQ(rt::trimView(e[1].str()), "Milano");
    EXPECT_EQ(e[2].toInt64(), 1);
    EXPECT_EQ(e[3].string(), "MI");

    // One expression longer than the limit makes a longer block of its own.
    std::string longExpr = "=NAME";
    for (int i = 0; i < 60; ++i) longExpr += " + ''";
    rdd::DbGoTop();
    EXPECT_EQ(rows(lookUp(Usual(rt::Array{Usual(longExpr)}), Usual(1))), (Rows{"Milano"}));
}

// The CODE tag gives the order LEG, MIL, MON, RHO, ROM, TIV.
TEST_F(LookUp, LimitsSeeksWhileConditionsAndStartRecords) {
    rdd::OrdSetFocus(Usual("CODE"));
    rdd::DbGoTop();
    rt::Array code{Usual("CODE")};
    // A limit of 0 reads nothing. A limit of 1 from the top reads LEG.
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(0))), Rows{});
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(1))), (Rows{"LEG"}));
    // A seek starts at the found key and runs to the end of the order.
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual("MON"))), (Rows{"MON", "RHO", "ROM", "TIV"})) << "a hard seek";
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual("MOX"))), Rows{}) << "a missing key without a while condition";
    // MOX is not a key. With a while condition, reading starts at the next key, RHO, and CODE <
    // 'S' stops it before TIV.
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual("MOX"), Usual("CODE < 'S'"))), (Rows{"RHO", "ROM"}))
        << "with a while condition the seek is soft";
    // Record 5 is TIV, the last key in CODE order, so only that row follows.
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual(), Usual(), Usual(), Usual(5))), (Rows{"TIV"}))
        << "a start record (Tivoli, the last code)";
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual("MIL"), Usual(), Usual(), Usual(5))), (Rows{"MIL", "MON", "RHO", "ROM", "TIV"}))
        << "a seek key drops the start record";
}

// The area is left at the bottom, which proves the read restarts from the top. With PROV == 'MI',
// CODE order gives LEG, MIL, RHO.
TEST_F(LookUp, AnEqualsSeekFiltersTheWholeArea) {
    rdd::OrdSetFocus(Usual("CODE"));
    rdd::DbGoBottom();
    rt::Array code{Usual("CODE")};
    EXPECT_EQ(rows(lookUp(Usual(code), Usual(), Usual("=PROV == 'MI'"), Usual(".F."), Usual(), Usual(6))),
              (Rows{"LEG", "MIL", "RHO"}))
        << "from the top, without the while condition and the start record";
    EXPECT_EQ(rdd::DbInfo(rdd::DBI_DBFILTER).string(), "UNKNOWN") << "the filter stays set, as a block alone";
}

// With the PROV tag active, each key is read once: MB, MI, RM. With no active order, the unique
// flag has no effect and all six rows come back.
TEST_F(LookUp, UniqueWalksNeedAnActiveOrder) {
    rt::Array prov{Usual("PROV")};
    rdd::OrdSetFocus(Usual("PROV"));
    rdd::DbGoTop();
    EXPECT_EQ(rows(lookUp(Usual(prov), Usual(), Usual(), Usual(), Usual(true))), (Rows{"MB", "MI", "RM"}));
    rdd::OrdSetFocus(Usual(""));
    rdd::DbGoTop();
    EXPECT_EQ(rows(lookUp(Usual(prov), Usual(), Usual(), Usual(), Usual(true))).size(), 6u);
}

TEST_F(LookUp, ThroughReportExpressions) {
    rdd::OrdSetFocus(Usual("PROV"));
    rdd::DbGoTop();
    // PROV order, a seek on RM, the while condition PROV == "RM" and a limit of 2 give the two RM
    // cities, Roma and Tivoli.
    EXPECT_EQ(rows(eval("LookUpTable(Select(), {'NAME', 'POP'}, 2, 'RM', 'PROV == \"RM\"')")),
              (Rows{"Roma|2750000", "Tivoli|55000"}));
    // _Fg reads the current record, record 2 (ROM). Without an argument it answers field 1; with 3
    // it answers PROV.
    rdd::DbGoto(Usual(2));
    EXPECT_EQ(eval("_Fg()").string(), "ROM");
    EXPECT_EQ(eval("_Fg(3)").string(), "RM");
    Usual recovered;
    // rt::Sequence answers false when the expression raises. The table has six fields, so 7 is out
    // of range.
    EXPECT_FALSE(rt::Sequence([] { eval("_Fg(7)"); }, &recovered)) << "a field number past the last raises";
    EXPECT_TRUE(rt::Sequence([] { eval("LookUpTable(Select(), {'NAME'}, NIL, NIL, NIL, .T.)"); }));
    EXPECT_FALSE(rt::Sequence([] { eval("LookUpTable(Select(), {'NAME'}, NIL, NIL, NIL, 'text')"); }, &recovered))
        << "a unique flag that is not logical is the runtime's error";
}

// The text after ';' names the order to use, and a column can refer to the read's own alias
// __DBREAD__. The first three rows in PROV order are Monza (MB), then Milano and Legnano (MI, in
// record order).
TEST_F(LookUp, DbReadFromOpensReadsAndClosesItsOwnArea) {
    // Moves to record 3 first, to prove the caller's record is kept.
    rdd::DbGoto(Usual(3));
    Usual result = eval("DBREADFROM('cities.dbf;PROV', {'NAME', '=__DBREAD__->CODE'}, 3)");
    EXPECT_EQ(rows(result), (Rows{"Monza|MON", "Milano|MIL", "Legnano|LEG"}));
    EXPECT_EQ(rdd::Select(Usual("__DBREAD__")), 0u) << "no look-up area stays open";
    EXPECT_EQ(rdd::Select(), area) << "the caller's area is selected again";
    EXPECT_EQ(rdd::RecNo(), 3u);
    EXPECT_EQ(traces().front(), "DBREADFROM");
    // Without an order name the rows come in natural order, records 1 and 2.
    EXPECT_EQ(rows(eval("DBREADFROM('cities.dbf', {'CODE'}, 2)")), (Rows{"MIL", "ROM"})) << "natural order";
}

TEST_F(LookUp, DbReadFromFailuresAnswerAnEmptyArrayAndTraceTheReason) {
    // Saved so the error block can be compared after the failing call.
    Usual before = rt::ErrorBlock();
    EXPECT_EQ(eval("Len(DBREADFROM('nosuch.dbf', {'CODE'}))").toInt64(), 0);
    EXPECT_EQ(rt::ErrorBlock().identity(), before.identity()) << "the caller's error block is back";
    ASSERT_GE(traces().size(), 2u);
    // The second trace line starts with the call and file name and must carry a non-empty reason
    // after the colon.
    EXPECT_EQ(traces()[1].rfind("DBREADFROM nosuch.dbf: ", 0), 0u) << traces()[1];
    EXPECT_GT(traces()[1].size(), std::string("DBREADFROM nosuch.dbf: ").size());
    EXPECT_EQ(eval("Len(DBREADFROM('cities.dbf;NOSUCH', {'CODE'}))").toInt64(), 0) << "a missing order";
    EXPECT_EQ(eval("Len(DBREADFROM('cities.dbf', {'=NOSUCH('}))").toInt64(), 0) << "a column that does not compile";
    EXPECT_EQ(rdd::Select(Usual("__DBREAD__")), 0u);
    EXPECT_EQ(rdd::Select(), area);
}

TEST_F(LookUp, ANestedDbReadFromInAColumnTakesItsOwnArea) {
    makeTable("orders.dbf", {{Usual("NUM"), Usual("N"), Usual(4), Usual(0)}, {Usual("CITY"), Usual("C"), Usual(3), Usual(0)}},
              {{Usual(1), Usual("ROM")}, {Usual(2), Usual("MIL")}, {Usual(3), Usual("XXX")}});
    // Selects the cities area again, so the final assertion compares against a known selection.
    rdd::DbSetSelect(area);
    // Each order's city name, looked up in cities by code while orders is being read.
    Usual result = eval("DBREADFROM('orders.dbf', {'NUM', \"=DBREADFROM('CITIES.DBF;CODE', {'NAME'}, 1, __DBREAD__->CITY)\"})");
    ASSERT_EQ(result.array().size(), 3u);
    // The second column of row i holds the inner DBREADFROM's rows; an empty inner result maps to
    // "-".
    auto nested = [&](size_t i) {
        rt::Array inner = result.array()[i].array()[1].array();
        return inner.empty() ? std::string("-") : std::string(rt::trimView(inner[0].array()[0].str()));
    };
    EXPECT_EQ(nested(0), "Roma");
    EXPECT_EQ(nested(1), "Milano");
    EXPECT_EQ(nested(2), "-") << "a key that is missing reads nothing";
    EXPECT_EQ(rdd::Select(Usual("__DBREAD__")), 0u);
    // Both the outer alias and the inner read's alias __DBREAD__2 must be closed afterwards.
    EXPECT_EQ(rdd::Select(Usual("__DBREAD__2")), 0u);
    EXPECT_EQ(rdd::Select(), area);
}

TEST_F(LookUp, TheHostAnswersDbReadFromWhenItHasTheMethod) {
    // A host built with the DBREADFROM method answers the read itself; the row echoes what the
    // host received.
    rt::SetAppObject(reporttest::makeHost(true));
    Usual result = eval("DBREADFROM('remote.dbf', {'A'}, 5, NIL, NIL, .T.)");
    EXPECT_EQ(rows(result), (Rows{"remote.dbf|.T.|6"}));
    // The trace records that the call was delegated to the host's method.
    EXPECT_EQ(traces()[1], "GetAppObject(), #DBREADFROM");
    EXPECT_EQ(rows(eval("RpDbGet('remote.dbf', {'A'}, 'POP > 100000')")), (Rows{"remote.dbf|POP > 100000|6"}))
        << "the host receives the condition unchanged";
    // A host without the method leaves the read to the local table.
    rt::SetAppObject(reporttest::makeHost(false));
    // MIL (1352000, .T.) and MON (123000, .T.) pass. ROM has the population but OK .F., and the
    // rest are below 100000.
    EXPECT_EQ(rows(eval("RpDbGet('cities.dbf', {'CODE'}, 'POP > 100000 .AND. OK')")), (Rows{"MIL", "MON"}))
        << "locally the condition filters the rows";
    // An empty condition filters nothing, so all six rows come back.
    EXPECT_EQ(rows(eval("RpDbGet('cities.dbf', {'CODE'}, '')")).size(), 6u);
}

TEST_F(LookUp, TheFixtureCustomersReadInTagOrderAndUniqueCities) {
    namespace fs = std::filesystem;
    // Copies the fixture table, index and memo file, and gives each copy owner read and write
    // whatever the source files' modes.
    for (const char* f : {"customer.dbf", "customer.cdx", "customer.fpt"}) {
        fs::copy_file(std::string(ZOR_CDX_FIXTURES) + "/" + f, dir() + f);
        fs::permissions(dir() + f, fs::perms::owner_read | fs::perms::owner_write);
    }
    // No order, limit or seek: every one of the 3000 records, with the memo NOTE read in full.
    Usual all = reportext::DBREADFROM(Usual("customer.dbf"), Usual(rt::Array{Usual("CITY"), Usual("NOTE")}), Usual(),
                                      Usual(), Usual(), Usual());
    ASSERT_EQ(all.array().size(), 3000u);
    std::set<std::string> cities;
    size_t longNotes = 0;
    for (const Usual& r : all.array()) {
        cities.insert(r.array()[0].string());
        if (r.array()[1].str().size() > 512) ++longNotes;
    }
    EXPECT_EQ(longNotes, 61u) << "memo columns come whole";
    // A unique walk on the CITY tag must give each city once, in the same order as the sorted set
    // built above.
    Usual unique = reportext::DBREADFROM(Usual("customer.dbf;CITY"), Usual(rt::Array{Usual("CITY")}), Usual(), Usual(),
                                         Usual(), Usual(true));
    std::vector<std::string> walked;
    for (const Usual& r : unique.array()) walked.push_back(r.array()[0].string());
    EXPECT_EQ(walked, std::vector<std::string>(cities.begin(), cities.end()));
    // The ID tag, a limit of 3 and a seek on 0 give three rows, the first with ID 0.
    Usual seek = reportext::DBREADFROM(Usual("customer.dbf;ID"), Usual(rt::Array{Usual("ID")}), Usual(3), Usual(0),
                                       Usual(), Usual());
    ASSERT_EQ(seek.array().size(), 3u);
    EXPECT_EQ(seek.array()[0].array()[0].toInt64(), 0) << "record 17 has ID 0";
}

TEST_F(LookUp, DataSourcesOfTheLastReportRun) {
    // A function-local static runs the lambda once, so the classes are defined only on this test's
    // first run in the process.
    static bool defined = [] {
        rt::ClassBuilder("TESTREPORTER").ivars({"RPOBJECT"});
        rt::ClassBuilder("TESTRPOBJECT").ivars({"SECTIONS"});
        rt::ClassBuilder("TESTSECTION").ivars({"DATASOURCE"});
        rt::ClassBuilder("TESTDATASOURCE").ivars({"OPRIMARY"});
        rt::ClassBuilder("TESTRPTABLE").ivars({"ABSTRACTNAME", "ACHILDTABLES", "NAREA"});
        return true;
    }();
    (void)defined;
    // Creates an instance of the named class and stores each field in its ivar.
    auto make = [](const char* cls, std::vector<std::pair<const char*, Usual>> fields) {
        Usual o = rt::CreateInstance(Symbol(cls));
        for (auto& [k, v] : fields) rt::IVarPut(o, Symbol(k), v);
        return o;
    };
    auto table = [&](const char* name, int32_t nArea, rt::Array children = {}) {
        return make("TESTRPTABLE", {{"ABSTRACTNAME", Usual(name)}, {"ACHILDTABLES", Usual(children)}, {"NAREA", Usual(nArea)}});
    };
    auto section = [&](Usual primary) {
        return make("TESTSECTION", {{"DATASOURCE", make("TESTDATASOURCE", {{"OPRIMARY", primary}})}});
    };
    // Section 1: FATTURE with the child RIGHE (area 7) and CLIENTI (area 9); section 2: a title
    // without data; section 3: CLIENTI as primary, in the cities area.
    rt::Array sections{section(table("Fatture", 5, {table("RIGHE", 7), table("clienti", 9)})),
                       make("TESTSECTION", {}), section(table("CLIENTI", int32_t(area)))};
    // The host's LASTREPORTER leads through RPOBJECT and SECTIONS to each section's DATASOURCE and
    // its OPRIMARY table. Each table has ABSTRACTNAME, ACHILDTABLES and NAREA.
    Usual host = reporttest::makeHost();
    rt::IVarPut(host, Symbol("LASTREPORTER"), make("TESTREPORTER", {{"RPOBJECT", make("TESTRPOBJECT", {{"SECTIONS", Usual(sections)}})}}));
    rt::SetAppObject(host);
    // Names match regardless of case: 'FATTURE' finds "Fatture", and #Righe finds "RIGHE".
    EXPECT_EQ(eval("RpDbArea('FATTURE')").toInt64(), 5);
    EXPECT_EQ(eval("RpDbArea(#Righe)").toInt64(), 7);
    // clienti is a child with area 9 in section 1 and the primary in section 3; the answer is
    // section 3's area.
    EXPECT_EQ(eval("RpDbArea('clienti')").toInt64(), area) << "a later section's primary wins over an earlier child";
    // An unknown name answers 0. Section 2 has no data source and is passed over without error.
    EXPECT_EQ(eval("RpDbArea('NESSUNA')").toInt64(), 0);

    // Leaves the cities area on record 2 (Roma) and then selects a different area, so the read
    // must go to CLIENTI's area without reselecting it.
    rdd::DbGoto(Usual(2));
    makeTable("other.dbf", {{Usual("X"), Usual("N"), Usual(2), Usual(0)}}, {{Usual(1)}});
    open("other.dbf", "OTHER");
    uint32_t other = rdd::Select();
    // NAME is C(20), so Roma comes back padded to 20 characters.
    EXPECT_EQ(eval("rpFieldGetAlias('CLIENTI', 'NAME')").string(), "Roma                ");
    EXPECT_EQ(rdd::Select(), other) << "read without changing the selected area";
    EXPECT_TRUE(eval("rpFieldGetAlias('NESSUNA', 'NAME')").isNil());
}

TEST_F(ReportTest, WholeFilesAsTexts) {
    std::string bytes(1025, '\0');
    // Multiplying by 7 runs the bytes through all 256 values, starting with a zero byte. This
    // shows the file is read whole, past NUL bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    std::ofstream(dir() + "blob.bin", std::ios::binary) << bytes;
    // The temporary stream closes at once, leaving a file of zero bytes.
    std::ofstream(dir() + "empty.bin", std::ios::binary);
    EXPECT_EQ(eval("RpReadFile('blob.bin')").string(), bytes);
    // BlobFromFile is given the full path, while RpReadFile above is given the bare name.
    EXPECT_EQ(eval("BlobFromFile('" + dir() + "blob.bin')").string(), bytes);
    EXPECT_EQ(eval("RpReadFile('empty.bin')").string(), "");
    EXPECT_EQ(eval("RpReadFile('missing.bin')").string(), "");
    EXPECT_EQ(eval("RpReadFile(NIL)").string(), "");
}
