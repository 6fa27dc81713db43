// Trigger scripts from a real settings file, run around inserts, deletes and
// edits; record locks inside a transaction; lock tracking in __ROW_LOCK.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_locks.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/transaction.h"
#include "lumcdx/driver/triggers.h"
#include "platform/os/process.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"
#include "platform/runtime/wallclock.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

// What the scripts report through LumNote(name, area): the calls in order, and
// the answer each name gives (0 when none is set).
struct Notes {
    // Each LumNote call's first argument, in call order; calls() returns and clears it, so each
    // expectation sees only the calls since the previous one.
    std::vector<std::string> names;
    // Second LumNote argument, parallel to names. calls() does not clear it, so it keeps every
    // area reported since the last reset of notes().
    std::vector<int64_t> areas;
    // Looked up by the name a script passes; a name with no entry makes LumNote return 0.
    std::map<std::string, rt::Usual> answers;
};
// A function-local static, so the registered LumNote lambda and the tests share one instance;
// SetUp and table() reset it by assigning an empty Notes.
Notes& notes() {
    static Notes n;
    return n;
}

void registerNote() {
    // The static initialiser runs the registration once per process, although SetUp calls
    // registerNote before every test.
    static const bool done = [] {
        rt::registerFunction("LUMCDXTEST", "LumNote", [](rt::Args a) {
            const std::string name(rt::arg(a, 0).str());
            notes().names.push_back(name);
            notes().areas.push_back(rt::arg(a, 1).toInt64());
            auto it = notes().answers.find(name);
            // A name with no answer gets 0, which the veto test shows never vetoes.
            return it == notes().answers.end() ? rt::Usual(0) : it->second;
        });
        return true;
    }();
    (void)done;
}

// A trigger section whose script reports its name and answers what the test set.
std::string noteSection(const std::string& name) {
    // For example, noteSection("BI") gives "[BI]\r\n1=FUNCTION BI(nArea)\r\n2=RETURN LumNote('BI',
    // nArea)\r\n", so the trigger returns whatever LumNote answers for "BI".
    return "[" + name + "]\r\n1=FUNCTION " + name + "(nArea)\r\n2=RETURN LumNote('" + name + "', nArea)\r\n";
}

// Binds each of the six trigger keys under [TRIG.DBF] to a section named by two letters; allSix()
// appends those sections.
const char kAllSix[] =
    "[TRIG.DBF]\r\n"
    "TriggerBeforeEdit=BE\r\nTriggerBeforeInsert=BI\r\nTriggerBeforeDelete=BD\r\n"
    "TriggerAfterEdit=AE\r\nTriggerAfterInsert=AI\r\nTriggerAfterDelete=AD\r\n";

class Triggers : public LumTest {
protected:
    void SetUp() override {
        LumTest::SetUp();
        registerNote();
        // Clears answers and calls left by an earlier test, since notes() outlives each test.
        notes() = {};
    }
    // TRIG.DBF with one row, shared, under a settings file of `main` and `sections`.
    void table(const std::string& main, const std::string& sections, bool shared = true) {
        // The settings file is written before the table opens, so the open reads these triggers.
        // `main` goes right after the [MAIN] header and `sections` follows it.
        rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\n" + main + sections);
        createAndOpen(file, structure({{"NAME", "C", 8, 0}}), shared);
        appendRow({rt::Usual("first")});
        ASSERT_TRUE(rdd::DbCommit());
        ASSERT_TRUE(rdd::DbUnlock());
        // appendRow above already ran any insert triggers; clearing here keeps those calls out of
        // the test's first calls().
        notes() = {};
    }
    static std::string allSix() {
        std::string s = kAllSix;
        for (const char* n : {"BE", "BI", "BD", "AE", "AI", "AD"}) s += noteSection(n);
        return s;
    }
    static std::vector<std::string> calls() {
        std::vector<std::string> out = notes().names;
        notes().names.clear();
        return out;
    }
    const std::string file = path("TRIG.DBF");
};

using Calls = std::vector<std::string>;

TEST_F(Triggers, EachRunsAroundItsOperationWithTheAreaNumber) {
    table("", allSix());
    // Kept so the loop at the end can check every recorded area against the area that was current
    // when the table opened.
    const uint32_t here = rdd::Select();
    ASSERT_TRUE(rdd::DbAppend());
    // An append runs BeforeInsert and then AfterInsert, both in the same call.
    EXPECT_EQ(calls(), (Calls{"BI", "AI"}));
    ASSERT_TRUE(rdd::DbUnlock());
    // Taking a record lock counts as the start of an edit and runs BeforeEdit. Releasing that one
    // record runs AfterEdit.
    ASSERT_TRUE(rdd::RLock());
    EXPECT_EQ(calls(), (Calls{"BE"}));
    ASSERT_TRUE(rdd::DbRUnlock(rt::Usual(int32_t(rdd::RecNo()))));
    EXPECT_EQ(calls(), (Calls{"AE"}));
    ASSERT_TRUE(rdd::RLock());
    // Delete runs under the lock taken above, so BeforeEdit appears first in this batch.
    ASSERT_TRUE(rdd::DbDelete());
    ASSERT_TRUE(rdd::DbUnlock());
    EXPECT_EQ(calls(), (Calls{"BE", "BD", "AD"})) << "unlocking all runs no AfterEdit";
    for (int64_t a : notes().areas) EXPECT_EQ(a, int64_t(here));
}

TEST_F(Triggers, OnlyTheNumberMinusOneVetoes) {
    table("", allSix());
    struct Case {
        const char* what;
        rt::Usual answer;
        bool vetoes;
    } cases[] = {
        {"-1", rt::Usual(-1), true},
        {"-1.0", rt::Usual(-1.0), true},
        {"0", rt::Usual(0), false},
        {"5", rt::Usual(5), false},
        {"text -1", rt::Usual("-1"), false},
        {"FALSE", rt::Usual(false), false},
        {"NIL", rt::Usual(), false},
    };
    // One lock serves every case. Each iteration recalls the row, so the next case starts from an
    // undeleted record.
    ASSERT_TRUE(rdd::RLock());
    for (const auto& c : cases) {
        notes().answers = {{"BD", c.answer}};
        // Only numeric -1, as an integer or a float, vetoes. Text "-1", FALSE, NIL, 0 and 5 all
        // let the delete through.
        EXPECT_EQ(rdd::DbDelete(), !c.vetoes) << c.what;
        EXPECT_EQ(rdd::Deleted(), !c.vetoes) << c.what;
        ASSERT_TRUE(rdd::DbRecall());
    }
}

TEST_F(Triggers, VetoesAndAfterResults) {
    table("", allSix());
    notes().answers = {{"BI", rt::Usual(-1)}};
    EXPECT_FALSE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 1u) << "BeforeInsert stops the append";

    notes().answers = {{"AI", rt::Usual(-1)}};
    // The AfterInsert answer changes only the result of DbAppend, not the row count.
    EXPECT_FALSE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 2u) << "AfterInsert fails an append that happened";
    // Releases the locks left by the appends, so the BeforeEdit veto below runs on a fresh lock
    // attempt.
    ASSERT_TRUE(rdd::DbUnlock());

    notes().answers = {{"BE", rt::Usual(-1)}};
    EXPECT_FALSE(rdd::RLock());
    EXPECT_FALSE(rdd::isRecordLocked(area(), rdd::RecNo())) << "no lock taken";

    notes().answers = {{"AE", rt::Usual(-1)}};
    ASSERT_TRUE(rdd::RLock());
    // The record stays locked from the RLock above, and the delete below runs under that same
    // lock.
    EXPECT_FALSE(rdd::DbRUnlock(rt::Usual(int32_t(rdd::RecNo()))));
    EXPECT_TRUE(rdd::isRecordLocked(area(), rdd::RecNo())) << "AfterEdit keeps the record locked";

    notes().answers = {{"AD", rt::Usual(-1)}};
    EXPECT_FALSE(rdd::DbDelete());
    EXPECT_TRUE(rdd::Deleted()) << "AfterDelete fails a delete that happened";
    // 7 is not -1, so after the recall the delete reports success.
    notes().answers = {{"AD", rt::Usual(7)}};
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_TRUE(rdd::DbDelete()) << "any other result is no failure";
}

TEST_F(Triggers, AScriptThatBreaksVetoesNothing) {
    // The script compiles (the check below) but fails when it runs; the append still goes through
    // and the row count rises to 2.
    table("", "[TRIG.DBF]\r\nTriggerBeforeInsert=BAD\r\n[BAD]\r\n1=FUNCTION Bad(nArea)\r\n2=RETURN NoSuchFunction(nArea)\r\n");
    ASSERT_TRUE(state()->ABTRIGGERNEW.isObject());
    EXPECT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 2u);
}

TEST_F(Triggers, ScriptLinesStopAtTheFirstMissingKey) {
    table("", "[TRIG.DBF]\r\nTriggerBeforeInsert=GAP\r\n"
              "[GAP]\r\n1=FUNCTION Gap(nArea)\r\n2=LumNote('line 2', nArea)\r\n4=LumNote('line 4', nArea)\r\n");
    EXPECT_EQ(rt::IVarGet(state()->ABTRIGGERNEW, rt::Symbol("SOURCECODE")).string(),
              "FUNCTION Gap(nArea)\r\nLumNote('line 2', nArea)\r\n");
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(calls(), (Calls{"line 2"}));
    // A section name that does not exist in the file gives NIL rather than a script.
    EXPECT_TRUE(__BUILDSCRIPTFROMFILE(path("lumcdx-settings.db"), "NOLINES").isNil());
}

TEST_F(Triggers, AbsentTriggersLeaveTheTableOpen) {
    table("", "[TRIG.DBF]\r\nTriggerBeforeInsert=NOHEADER\r\nTriggerAfterInsert=MISSING\r\nTriggerBeforeDelete=\r\n"
              "TriggerAfterDelete=FINE\r\n"
              "[NOHEADER]\r\n1=RETURN -1\r\n" + noteSection("FINE"));
    EXPECT_TRUE(state()->ABTRIGGERNEW.isNil()) << "does not compile";
    EXPECT_TRUE(state()->ABTRIGGERAFTERNEW.isNil()) << "names a section without line 1";
    EXPECT_TRUE(state()->ABTRIGGERDELETE.isNil()) << "empty key";
    EXPECT_TRUE(state()->ABTRIGGERAFTERDELETE.isObject());
    EXPECT_NE(log().find("trigger script [NOHEADER] of "), std::string::npos);
    EXPECT_NE(log().find("does not compile: FUNCTION Missing"), std::string::npos);
    // The table still opens and appends even with no insert triggers compiled.
    EXPECT_TRUE(rdd::DbAppend());
}

TEST_F(Triggers, CompiledOncePerSettingsFileAndTable) {
    table("", allSix());
    // Kept to compare object identity after the settings file no longer defines any trigger.
    const rt::Usual first = state()->ABTRIGGERNEW;
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\n");
    // The reopen under alias SECOND still gets the first compiled object, and its triggers still
    // run on append.
    ASSERT_TRUE(open(file, true, "SECOND"));
    EXPECT_EQ(state()->ABTRIGGERNEW.object(), first.object()) << "the cache serves the second open";
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(calls(), (Calls{"BI", "AI"}));
}

TEST_F(Triggers, InsideATransactionLocksAreTakenWithoutTrigger) {
    // Tracking needs both the module flag and TrackRecordLocks=1 in the settings.
    moduleState().trackLocks = true;
    table("TrackRecordLocks=1\r\n", allSix());
    notes().answers = {{"BE", rt::Usual(-1)}};
    // Raw bytes taken before the transaction, compared after all the edits to show the lock column
    // stays untouched.
    const std::string before = rawRecord(file, 1);
    ASSERT_TRUE(_TBegin());
    EXPECT_TRUE(rdd::RLock()) << "granted although BeforeEdit would veto";
    EXPECT_TRUE(rdd::isRecordLocked(area(), 1));
    EXPECT_TRUE(rdd::DbRLock(rt::Usual(5))) << "the record asked for is taken";
    EXPECT_TRUE(rdd::isRecordLocked(area(), 5));
    // Inside the transaction insert triggers still run, and so does AfterEdit on the unlock at the
    // next step.
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(rdd::DbRUnlock(rt::Usual(1)));
    EXPECT_TRUE(rdd::isRecordLocked(area(), 1)) << "the transaction keeps what it took until it ends";
    ASSERT_TRUE(rdd::DbDelete());
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_EQ(calls(), (Calls{"BI", "AI", "AE"})) << "no edit, delete or recall trigger";
    EXPECT_EQ(rawRecord(file, 1), before) << "__ROW_LOCK not written";
    // Rolling back releases record 5 and record 1 together.
    ASSERT_TRUE(_TRollBack());
    EXPECT_FALSE(rdd::isRecordLocked(area(), 5)) << "the lock goes with the transaction";
    EXPECT_FALSE(rdd::isRecordLocked(area(), 1));
}

TEST_F(Triggers, ATriggerThatClosesItsAreaFailsTheOperationClearly) {
    struct Case {
        const char* key;
        const char* close;
        std::function<bool()> operation;
    } cases[] = {
        {"TriggerBeforeInsert", "DbCloseArea()", [] { return rdd::DbAppend(); }},
        {"TriggerBeforeInsert", "DbCloseAll()", [] { return rdd::DbAppend(); }},
        {"TriggerAfterInsert", "DbCloseArea()", [] { return rdd::DbAppend(); }},
        {"TriggerBeforeDelete", "DbCloseArea()", [] { return rdd::RLock() && rdd::DbDelete(); }},
        {"TriggerAfterDelete", "DbCloseAll()", [] { return rdd::RLock() && rdd::DbDelete(); }},
        {"TriggerBeforeEdit", "DbCloseArea()", [] { return rdd::RLock(); }},
        {"TriggerAfterEdit", "DbCloseArea()", [] { return rdd::RLock() && rdd::DbRUnlock(rt::Usual(1)); }},
    };
    std::string settings = "[MAIN]\r\n";
    // For i = 0 this adds "[C0.DBF]\r\nTriggerBeforeInsert=CLOSE0\r\n[CLOSE0]\r\n1=FUNCTION
    // Close(nArea)\r\n2=DbCloseArea()\r\n3=RETURN 0\r\n". All cases share one settings file
    // written once, each table with its own trigger.
    for (size_t i = 0; i < std::size(cases); ++i)
        settings += "[C" + std::to_string(i) + ".DBF]\r\n" + cases[i].key + "=CLOSE" + std::to_string(i) + "\r\n[CLOSE" +
                    std::to_string(i) + "]\r\n1=FUNCTION Close(nArea)\r\n2=" + cases[i].close + "\r\n3=RETURN 0\r\n";
    rddtest::writeFile(path("lumcdx-settings.db"), settings);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The plain driver puts the row in, without the triggers.
        const std::string table = path("C" + std::to_string(i) + ".DBF");
        create(table, structure({{"NAME", "C", 8, 0}}));
        ASSERT_TRUE(rdd::DbUseArea(true, "DBFCDX", table));
        appendRow({rt::Usual("first")});
        // Closes everything so the next create and the later opens start with no area in use.
        rdd::DbCloseAll();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(open(path("C" + std::to_string(i) + ".DBF"), true));
        ErrorCapture errors;
        // The script closes the area and returns 0, so it gives no veto. The operation must still
        // fail, leave no area in use and report EG_NOTABLE.
        EXPECT_FALSE(c.operation()) << c.key << " " << c.close;
        EXPECT_FALSE(rdd::Used()) << c.key;
        EXPECT_EQ(errors.lastGenCode(), rt::EG_NOTABLE) << c.key << " " << c.close;
        // The description is checked only when an error was captured.
        if (!errors.empty()) {
            EXPECT_EQ(errors.errors().back().description, "work area closed by a trigger") << c.key;
        }
        rdd::DbCloseAll();
    }
}

// The bytes this process has read so far (every read call, files and pipes).
int64_t bytesRead() {
    // Returns -1 when the file cannot be read or has no rchar: entry; the -1 is the skip signal
    // for the test below.
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = -1;
    // The file holds whitespace-separated key/value pairs. Each pass reads one label and its
    // number.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST_F(Triggers, AScriptIsBuiltFromOneReadOfTheSettingsFile) {
    if (bytesRead() < 0) GTEST_SKIP() << "no read accounting in /proc/self/io";
    std::string settings = "[MAIN]\r\n[TRIG.DBF]\r\nTriggerBeforeInsert=LONG\r\n[LONG]\r\n1=FUNCTION Long(nArea)\r\n";
    constexpr int kLines = 2000;
    for (int i = 2; i < kLines; ++i) settings += std::to_string(i) + "=nArea := nArea + 0\r\n";
    settings += std::to_string(kLines) + "=RETURN LumNote('long', nArea)\r\n";
    rddtest::writeFile(path("lumcdx-settings.db"), settings);

    const int64_t before = bytesRead();
    const rt::Usual script = __BUILDSCRIPTFROMFILE(path("lumcdx-settings.db"), "LONG");
    const int64_t read = bytesRead() - before;
    ASSERT_TRUE(script.isObject());
    EXPECT_LT(read, 3 * int64_t(settings.size())) << "bytes read to build a script of " << kLines << " lines";

    const int64_t opening = bytesRead();
    createAndOpen(file, structure({{"NAME", "C", 8, 0}}), true);
    // Opening also compiles the triggers; the extra 64 KiB allows for the table's own reads.
    EXPECT_LT(bytesRead() - opening, 3 * int64_t(settings.size()) + 64 * 1024) << "bytes read to open the table";
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(calls(), (Calls{"long"}));
}

TEST_F(Triggers, ATriggerDoesNotRunAgainInsideItselfOnTheSameArea) {
    // Both insert triggers append: each append would start two more.
    static int runs = 0;
    runs = 0;
    static const bool registered = [] {
        rt::registerFunction("LUMCDXTEST", "LumOnceMore", [](rt::Args) { return rt::Usual(++runs <= 40); });
        return true;
    }();
    (void)registered;
    const std::string appends = "1=FUNCTION Appends(nArea)\r\n2=IF LumOnceMore()\r\n3=DbAppend()\r\n4=ENDIF\r\n5=RETURN 0\r\n";
    table("", "[TRIG.DBF]\r\nTriggerBeforeInsert=BIA\r\nTriggerAfterInsert=AIA\r\n[BIA]\r\n" + appends + "[AIA]\r\n" + appends);
    // Reset again because the append inside table() already ran both triggers.
    runs = 0;
    const uint32_t rows = rdd::RecCount();
    EXPECT_TRUE(rdd::DbAppend());
    // BeforeInsert's append is refused; AfterInsert's append runs BeforeInsert
    // once more, whose append is refused, and its own AfterInsert is refused.
    EXPECT_EQ(runs, 3) << "trigger runs";
    // The outer append and AfterInsert's inner append each add a row.
    EXPECT_EQ(rdd::RecCount(), rows + 2);
    // The log names the trigger key, the upper-cased table path and the work area number.
    EXPECT_NE(log().find("TriggerBeforeInsert of " + rt::upper(file) + " already running in work area " +
                         std::to_string(rdd::Select()) + ": not run again"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("TriggerAfterInsert of "), std::string::npos) << log();
}

class Tracking : public Triggers {
protected:
    // Builds a two-row tracked table with no triggers; every Tracking test starts from it.
    void SetUp() override {
        Triggers::SetUp();
        moduleState().trackLocks = true;
        table("TrackRecordLocks=1\r\n", "");
        appendRow({rt::Usual("second")});
        ASSERT_TRUE(rdd::DbCommit());
        ASSERT_TRUE(rdd::DbUnlock());
        // The byte offsets in lockColumn and updColumn depend on this layout.
        ASSERT_EQ(rdd::FieldName(4), "__ROW_LOCK");
    }
    // __ROW_LOCK and __ROW_UPD of a record as stored.
    std::string lockColumn(uint32_t recno) { return rawRecord(file, recno).substr(25, 8); }
    std::string updColumn(uint32_t recno) { return rawRecord(file, recno).substr(17, 8); }
};

// Eight zero-padded upper-case hex digits; pid 4660 gives "00001234".
std::string pidHex(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(pid));
    return text;
}

TEST_F(Tracking, ALockWritesTheProcessIdWhenTheRowIsLeft) {
    const int32_t day = rt::julianFromYmd(2025, 3, 4);
    // Pins the clock to `day` at 3600 * 1000, which matches the 3600 passed to __MakeDateTime
    // below. The old clock is restored at the end of the test.
    rt::LocalClock old = rt::setLocalClock([=] { return rt::LocalTime{day, 3600 * 1000}; });
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::RLock());
    // Locking the current row marks it hot; the id is written only when the row is left, here by
    // the skip below.
    EXPECT_EQ(lockColumn(1), std::string(8, ' ')) << "the row is only hot yet";
    ASSERT_TRUE(rdd::DbSkip(1));
    EXPECT_EQ(lockColumn(1), lockOwnerText());
    EXPECT_EQ(lockOwnerText(), pidHex(os::GetCurrentProcessId()));
    EXPECT_EQ(updColumn(1), __MakeDateTime(rt::Usual::date(day), rt::Usual(3600)));
    ASSERT_TRUE(rdd::DbUnlock());
    EXPECT_EQ(lockColumn(1), lockOwnerText()) << "an unlock leaves the column";

    // A record other than the current one gets the id written at once.
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    // Locking a record other than the current one writes its column at once and leaves the record
    // pointer on record 1.
    ASSERT_TRUE(rdd::DbRLock(rt::Usual(2)));
    EXPECT_EQ(lockColumn(2), lockOwnerText());
    EXPECT_EQ(rdd::RecNo(), 1u);
    rt::setLocalClock(old);
}

TEST_F(Tracking, AnotherProcessLeavesItsIdAndARefusedLockWritesNothing) {
    // Closes this process's area before the child opens the file; the child edits record 2 and
    // must return 0.
    rdd::DbCloseAll();
    const int child = startChild({"edit", file, "2", "child"});
    EXPECT_EQ(finishChild(child, 20000), 0);
    EXPECT_EQ(lockColumn(2), pidHex(child));

    ASSERT_TRUE(open(file, true));
    // The holder child locks record 1, creates the ready file, and keeps the lock until the
    // release file appears.
    const int holder = startChild({"hold", file, "1", path("ready"), path("release")});
    ASSERT_TRUE(waitForFile(path("ready")));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    EXPECT_FALSE(rdd::RLock());
    EXPECT_FALSE(area()->fHot) << "a refused lock leaves the row alone";
    // Creating the release file lets the holder finish; record 1's column then holds the holder's
    // id.
    rddtest::writeFile(path("release"), "");
    EXPECT_EQ(finishChild(holder, 20000), 0);
    EXPECT_EQ(lockColumn(1), pidHex(holder));
}

}  // namespace
}  // namespace lumtest
