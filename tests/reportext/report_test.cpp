/*
 * Gives each report test a known starting state: SetUp registers the report functions, resets
 * settings, closes every area, clears the application object, creates a temporary folder and
 * redirects trace lines into the fixture. TearDown undoes these steps in reverse. The host classes
 * are defined once per process, and each makeHost call resets the shared signature counter.
 * makeTable builds a DBFCDX table, fills it and indexes it, then closes it, so tests reopen it
 * with open.
 */
#include "tests/reportext/report_test.h"

#include "platform/rdd/core/workarea_functions.h"
#include "reportext/report_ext.h"

namespace reporttest {
namespace {

// Counted by FIRMA2BITMAPSTREAM, read by signatureRequests and reset to 0 by makeHost.
int g_signatureRequests = 0;

rt::Array arrayOf(const std::vector<Usual>& values) {
    rt::Array a;
    for (const Usual& v : values) a.push_back(v);
    return a;
}

void defineHostClasses() {
    // A static initialised by a lambda runs once per process, so the classes are registered once
    // however many tests call makeHost.
    static bool done = [] {
        rt::ClassBuilder("TESTHOST")
            .ivars({"PATHUTENTE", "PATHTMP", "DATIAZIENDA", "LASTREPORTER"})
            .method("FIRMA2BITMAPSTREAM",
                    [](rt::Object&, rt::Args a) {
                        ++g_signatureRequests;
                        // Example: a call with "abc" and two arguments answers "FIRMA:abc:2".
                        return Usual("FIRMA:" + rt::asStringText(rt::arg(a, 0)) + ":" + std::to_string(a.size()));
                    })
            .method("GETENUMITEMNAME", [](rt::Object&, rt::Args a) {
                // Example: arguments "A", "B", "C" give "A.B|C".
                return Usual(rt::asStringText(rt::arg(a, 0)) + "." + rt::asStringText(rt::arg(a, 1)) + "|" +
                             rt::asStringText(rt::arg(a, 2)));
            });
        // TESTREADHOST inherits from TESTHOST. DBREADFROM answers a one-row array holding the
        // first argument, the sixth argument and the number of arguments.
        rt::ClassBuilder("TESTREADHOST", "TESTHOST").method("DBREADFROM", [](rt::Object&, rt::Args a) {
            return Usual(rt::Array{Usual(rt::Array{rt::arg(a, 0), rt::arg(a, 5), Usual(int32_t(a.size()))})});
        });
        return true;
    }();
    (void)done;
}

}  // namespace

void ReportTest::SetUp() {
    reportext::registerReportExt();
    rt::resetSettings();
    rdd::DbCloseAll();
    rt::SetAppObject(Usual());
    work_ = std::make_unique<testcommon::TempWorkDir>("reportext");
    // The previous sink is kept so TearDown can restore it; the new sink captures this, so it must
    // be replaced before the fixture goes away.
    previousSink_ = rt::setTraceSink([this](std::string_view l) { traces_.emplace_back(l); });
}

void ReportTest::TearDown() {
    // The sink is restored first, so nothing traced during cleanup reaches traces_.
    rt::setTraceSink(previousSink_);
    rdd::DbCloseAll();
    rt::SetAppObject(Usual());
    rt::resetSettings();
    // The folder is removed last, after DbCloseAll has closed any table files inside it.
    work_.reset();
}

Usual ReportTest::eval(const std::string& expression) { return rt::MacroEval(expression); }

void ReportTest::expectResults(const std::vector<std::pair<std::string, Usual>>& cases) {
    for (const auto& [expression, expected] : cases) {
        Usual v = eval(expression);
        // Numbers match within 1e-9, so for example 0.1 + 0.2 passes for an expected 0.3.
        if (expected.isNumeric()) {
            EXPECT_TRUE(v.isNumeric()) << expression;
            EXPECT_NEAR(v.asDouble(), expected.asDouble(), 1e-9) << expression;
        } else {
            EXPECT_EQ(rt::asStringText(v), rt::asStringText(expected)) << expression;
        }
    }
}

void ReportTest::makeTable(const std::string& path, const std::vector<std::vector<Usual>>& structure,
                           const std::vector<std::vector<Usual>>& rows,
                           const std::vector<std::pair<std::string, std::string>>& tags) {
    rt::Array st;
    for (const auto& f : structure) st.push_back(Usual(arrayOf(f)));
    // An ASSERT failure returns only from makeTable; the calling test goes on.
    ASSERT_TRUE(rdd::DbCreate(path, Usual(st), "DBFCDX"));
    // Opened under alias MAKING, with the flag that open() sets to true for sharing left false
    // here.
    ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", path, "MAKING", false, false));
    for (const auto& r : rows) {
        ASSERT_TRUE(rdd::DbAppend());
        // Field numbers start at 1, so r[0] goes to field 1.
        for (size_t i = 0; i < r.size(); ++i) rdd::FieldPut(uint32_t(i + 1), r[i]);
    }
    // Tags are built after the rows are appended, on the filled table.
    for (const auto& [name, key] : tags) ASSERT_TRUE(rdd::OrdCreate(Usual(), Usual(name), Usual(key)));
    ASSERT_TRUE(rdd::DbCloseArea());
}

void ReportTest::open(const std::string& path, const std::string& alias) {
    ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", path, alias, true, false));
}

Usual makeHost(bool withDbReadFrom) {
    defineHostClasses();
    g_signatureRequests = 0;
    return rt::CreateInstance(rt::Symbol(withDbReadFrom ? "TESTREADHOST" : "TESTHOST"));
}

int signatureRequests() { return g_signatureRequests; }

Usual row(std::vector<Usual> values) { return Usual(arrayOf(values)); }

}  // namespace reporttest
