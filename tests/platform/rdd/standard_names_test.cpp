// The standard functions that user text calls by name: every one through the
// macro compiler with its value or its error, and the registry's names of the
// modules "Runtime" and "Platform" against the list of them.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/console.h"
#include "platform/runtime/stdfuncs.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// The names user text reaches by name, as user text writes them.
const char* const kNames[] = {
    "QOut",   "QQOut",   "ALen",       "Integer", "Descend",        "Occurs",       "AtC",
    "IsAlpha", "IsDigit", "IsUpper",   "IsLower", "MemoRead",       "MemoWrit",     "GetEnv",
    "CurDir", "CreateInstance", "Send", "IVarGet", "IVarPut",       "ClassName",    "IsInstanceOf",
    "IsMethod", "Crypt",  "Log10",     "GetTickCount", "ElapTime",  "DbGetSelect",  "RecSize",
    "Header", "DbFilter", "OrdBagExt", "RddName", "DbGoToId",       "DirMake",
};

// "N:3", "N:1.50", "C:text", "L:T", "D:20240131", "U", "O:CLASS", "#:NAME", "E:<gencode>".
std::string show(const rt::Usual& v) {
    // Integers and floats share the "N:" prefix, shown as Str's text with its padding trimmed. Any
    // other kind shows valType's single letter.
    switch (v.kind()) {
        case rt::Kind::Integer:
        case rt::Kind::Float: return "N:" + std::string(rt::trimView(rt::Str(v).str()));
        case rt::Kind::String: return "C:" + v.string();
        case rt::Kind::Logic: return v.asLogic() ? "L:T" : "L:F";
        case rt::Kind::Date: return "D:" + rt::DToS(v).string();
        case rt::Kind::Nil: return "U";
        case rt::Kind::Object: return "O:" + std::string(v.object()->className().name());
        case rt::Kind::Symbol: return "#:" + std::string(v.asSymbol().name());
        default: return std::string(1, rt::valType(v));
    }
}

class StandardNames : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        // Three records are appended with QTY 1, 2 and 3 in the STOCK table, so RecNo and DbGoToId
        // have records to work on.
        rddtest::createAndOpen(dir / "stock.dbf",
                               rddtest::structure({{"NAME", "C", 10, 0}, {"QTY", "N", 5, 0}}), "STOCK");
        for (int q : {1, 2, 3}) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual("item"));
            FieldPut(2, rt::Usual(q));
        }
        // Only the filter's text matters here, since DbFilter() must give it back unchanged.
        ASSERT_TRUE(DbSetFilter(rt::Usual(), rt::Usual("QTY > 1")));
        // Provides the class used by the CreateInstance, Send, IVarGet, IVarPut, ClassName,
        // IsInstanceOf and IsMethod cases. TWICE returns its first argument times 2, so 21 gives
        // 42.
        rt::ClassBuilder("NAMESTEST").ivar("COUNT").method("TWICE", [](rt::Object&, rt::Args a) {
            return rt::opMul(rt::arg(a, 0), rt::Usual(2));
        });
        ::setenv("ZOR_NAMES_TEST", "valore", 1);
        ::unsetenv("ZOR_NAMES_UNSET");
        std::filesystem::create_directories(dir / "Work");
        // Drive C is rooted at the temporary folder, so CurDir() reports the working folder below
        // that root, "Work".
        os::setDriveRoot('C', dir.path());
        // Remembered so TearDown can return to the original folder before the path settings are
        // reloaded.
        before_ = os::workingFolder();
        ASSERT_EQ(os::DirChange(dir / "Work"), 0);
    }
    void TearDown() override {
        os::DirChange(before_);
        os::reloadPathSettings();
        RddTest::TearDown();
    }

    // The text's value, or "E:" and the gencode of the error that broke out.
    std::string run(const std::string& text) {
        rt::Usual value, broke;
        // Sequence returns false when an error broke out of the evaluation. broke then holds the
        // error object, and its GENCODE becomes the result.
        if (!rt::Sequence([&] { value = rt::MacroEval(text); }, &broke)) {
            rt::ObjectRef err = broke.objectRef();
            return "E:" + std::to_string(rt::errGet(err, "GENCODE").toInt64());
        }
        return show(value);
    }

    std::string before_;
};

TEST_F(StandardNames, EveryNameThroughMacroTextWithItsValueOrError) {
    std::string out;
    // Captures what QOut and QQOut print. setConsoleSink returns the sink it replaces, which is
    // put back once all cases have run.
    rt::ConsoleSink previous = rt::setConsoleSink([&](std::string_view t) { out += t; });
    // The memo written holds 'riga 1', CR LF and 'riga 2', which is 6 + 2 + 6 = 14 characters;
    // MemoRead must return them all.
    const std::string memo = dir / "memo.txt";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"QOut('Tot', 3)", "U"},
        {"QQOut('!')", "U"},
        {"ALen({1, 2, 3})", "N:3"},
        {"ALen('abc')", "E:1"},
        {"Integer(-7.9)", "N:-7"},
        {"Integer('7')", "E:1"},
        {"Descend('AB') == Chr(191) + Chr(190)", "L:T"},
        {"Descend(12)", "N:-12"},
        {"Descend(SToD('20240131'))", "N:-2460341"},
        {"Descend(.T.)", "L:F"},
        {"Descend(NIL)", "E:1"},
        {"Occurs('aa', 'aaaaa')", "N:2"},
        {"Occurs(1, 'a')", "E:1"},
        {"AtC('NA', 'banana')", "N:3"},
        {"IsAlpha('x1')", "L:T"},
        {"IsAlpha(1)", "E:1"},
        {"IsDigit('7a')", "L:T"},
        {"IsUpper('Ab')", "L:T"},
        {"IsLower('Ab')", "L:F"},
        {"MemoWrit('" + memo + "', 'riga 1' + Chr(13) + Chr(10) + 'riga 2')", "L:T"},
        {"Len(MemoRead('" + memo + "'))", "N:14"},
        {"MemoRead('" + (dir / "missing.txt") + "')", "C:"},
        {"MemoRead(1)", "E:1"},
        {"GetEnv('ZOR_NAMES_TEST')", "C:valore"},
        {"GetEnv('ZOR_NAMES_UNSET')", "C:"},
        {"GetEnv(1)", "E:1"},
        {"CurDir()", "C:Work"},
        {"CreateInstance(#NAMESTEST)", "O:NAMESTEST"},
        {"CreateInstance(#NOSUCHCLASS)", "E:19"},
        {"CreateInstance(1)", "E:1"},
        {"Send(CreateInstance('NamesTest'), #Twice, 21)", "N:42"},
        {"Send(CreateInstance('NamesTest'), #NoSuchMethod)", "E:13"},
        {"IVarGet(IVarPut(CreateInstance(#NAMESTEST), #COUNT, 5), #COUNT)", "E:16"},
        {"IVarPut(CreateInstance(#NAMESTEST), 'count', 5)", "N:5"},
        {"IVarGet(CreateInstance(#NAMESTEST), #COUNT)", "U"},
        {"IVarGet(CreateInstance(#NAMESTEST), 1)", "E:1"},
        {"ClassName(CreateInstance(#NAMESTEST))", "#:NAMESTEST"},
        {"ClassName('x')", "E:1"},
        {"IsInstanceOf(CreateInstance(#NAMESTEST), #NAMESTEST)", "L:T"},
        {"IsInstanceOf('x', #NAMESTEST)", "L:F"},
        {"IsMethod(CreateInstance(#NAMESTEST), #TWICE)", "L:T"},
        {"IsMethod(CreateInstance(#NAMESTEST), 'COUNT')", "L:F"},
        {"Crypt(Crypt('segreto', 'k'), 'k')", "C:segreto"},
        {"Crypt('segreto', 'k') == 'segreto'", "L:F"},
        {"Crypt('a', 1)", "E:1"},
        {"Log10(1000)", "N:3.00"},
        {"Log10('x')", "E:1"},
        {"GetTickCount() >= 0", "L:T"},
        {"ElapTime('23:00:00', '01:30:15')", "C:02:30:15"},
        {"ElapTime('10:00:00', 1)", "E:1"},
        {"DbGetSelect()", "N:1"},
        {"RecSize()", "N:16"},
        {"Header()", "N:98"},  // 32 + 2 x 32 + the terminator and its pad byte
        {"DbFilter()", "C:QTY > 1"},
        {"OrdBagExt()", "C:.CDX"},
        {"RddName()", "C:DBFCDX"},
        {"DbGoToId(3)", "L:T"},
        {"RecNo()", "N:3"},
        {"DirMake('" + (dir / "Made") + "')", "N:0"},
        {"DirMake('" + (dir / "no/such/x") + "')", "N:3"},
        {"DirMake(1)", "E:1"},
    };
    // Some expected values come from worked numbers. ElapTime from 23:00:00 to 01:30:15 crosses
    // midnight: 1 hour before it plus 1:30:15 after it gives 02:30:15. RecSize is 1 deletion flag
    // + 10 + 5 = 16. DbGoToId(3) and RecNo() run in order, so the second case sees the move made
    // by the first.
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
    rt::setConsoleSink(previous);
    // QOut starts a new line and spaces its values apart, with the number in its padded form.
    // QQOut then adds '!' on the same line.
    EXPECT_EQ(out, "\nTot          3!");
    // Only the first DirMake, the one that returned 0, must have left a folder.
    EXPECT_TRUE(os::folderExists(dir / "Made"));
}

TEST_F(StandardNames, TheRegistryListsEveryNameInTheRuntimeOrPlatformModule) {
    std::set<std::string> registered;
    for (const char* module : {"Runtime", "Platform"})
        for (rt::Symbol s : rt::moduleFunctions(module)) registered.insert(std::string(s.name()));
    for (const char* name : kNames) {
        std::string key = rt::upper(name);
        EXPECT_TRUE(registered.count(key)) << name << " is in neither module";
        const rt::FunctionEntry* e = rt::findFunction(rt::Symbol(key));
        ASSERT_NE(e, nullptr) << name;
        // A call by name reaches this registration first.
        EXPECT_TRUE(e->module == "RUNTIME" || e->module == "PLATFORM") << name << " first found in " << e->module;
    }
}

TEST_F(StandardNames, WorkAreaNamesWithoutATable) {
    // With every area closed, area 1 stays selected but empty. The work-area names then answer
    // with zeros, empty text or the default driver, and only DbGoToId raises an error.
    DbCloseAll();
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"RecSize()", "N:0"}, {"Header()", "N:0"}, {"DbFilter()", "C:"},
        {"RddName()", "C:DBFCDX"}, {"OrdBagExt()", "C:.CDX"}, {"DbGetSelect()", "N:1"},
        {"DbGoToId(1)", "E:35"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
    // The selected number changes even though area 7 holds no table.
    DbSetSelect(7);
    EXPECT_EQ(run("DbGetSelect()"), "N:7");
}

}  // namespace
