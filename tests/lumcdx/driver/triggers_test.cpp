// Trigger scripts from a real settings file, run around inserts, deletes and
// edits; record locks inside a transaction; lock tracking in __ROW_LOCK.
#include <cstdio>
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
#include "platform/runtime/wallclock.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

// What the scripts report through LumNote(name, area): the calls in order, and
// the answer each name gives (0 when none is set).
struct Notes {
    std::vector<std::string> names;
    std::vector<int64_t> areas;
    std::map<std::string, rt::Usual> answers;
};
Notes& notes() {
    static Notes n;
    return n;
}

void registerNote() {
    static const bool done = [] {
        rt::registerFunction("LUMCDXTEST", "LumNote", [](rt::Args a) {
            const std::string name(rt::arg(a, 0).str());
            notes().names.push_back(name);
            notes().areas.push_back(rt::arg(a, 1).toInt64());
            auto it = notes().answers.find(name);
            return it == notes().answers.end() ? rt::Usual(0) : it->second;
        });
        return true;
    }();
    (void)done;
}

// A trigger section whose script reports its name and answers what the test set.
std::string noteSection(const std::string& name) {
    return "[" + name + "]\r\n1=FUNCTION " + name + "(nArea)\r\n2=RETURN LumNote('" + name + "', nArea)\r\n";
}

const char kAllSix[] =
    "[TRIG.DBF]\r\n"
    "TriggerBeforeEdit=BE\r\nTriggerBeforeInsert=BI\r\nTriggerBeforeDelete=BD\r\n"
    "TriggerAfterEdit=AE\r\nTriggerAfterInsert=AI\r\nTriggerAfterDelete=AD\r\n";

class Triggers : public LumTest {
protected:
    void SetUp() override {
        LumTest::SetUp();
        registerNote();
        notes() = {};
    }
    // TRIG.DBF with one row, shared, under a settings file of `main` and `sections`.
    void table(const std::string& main, const std::string& sections, bool shared = true) {
        rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\n" + main + sections);
        createAndOpen(file, structure({{"NAME", "C", 8, 0}}), shared);
        appendRow({rt::Usual("first")});
        ASSERT_TRUE(rdd::DbCommit());
        ASSERT_TRUE(rdd::DbUnlock());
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
    const uint32_t here = rdd::Select();
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(calls(), (Calls{"BI", "AI"}));
    ASSERT_TRUE(rdd::DbUnlock());
    ASSERT_TRUE(rdd::RLock());
    EXPECT_EQ(calls(), (Calls{"BE"}));
    ASSERT_TRUE(rdd::DbRUnlock(rt::Usual(int32_t(rdd::RecNo()))));
    EXPECT_EQ(calls(), (Calls{"AE"}));
    ASSERT_TRUE(rdd::RLock());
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
    ASSERT_TRUE(rdd::RLock());
    for (const auto& c : cases) {
        notes().answers = {{"BD", c.answer}};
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
    EXPECT_FALSE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecCount(), 2u) << "AfterInsert fails an append that happened";
    ASSERT_TRUE(rdd::DbUnlock());

    notes().answers = {{"BE", rt::Usual(-1)}};
    EXPECT_FALSE(rdd::RLock());
    EXPECT_FALSE(rdd::isRecordLocked(area(), rdd::RecNo())) << "no lock taken";

    notes().answers = {{"AE", rt::Usual(-1)}};
    ASSERT_TRUE(rdd::RLock());
    EXPECT_FALSE(rdd::DbRUnlock(rt::Usual(int32_t(rdd::RecNo()))));
    EXPECT_TRUE(rdd::isRecordLocked(area(), rdd::RecNo())) << "AfterEdit keeps the record locked";

    notes().answers = {{"AD", rt::Usual(-1)}};
    EXPECT_FALSE(rdd::DbDelete());
    EXPECT_TRUE(rdd::Deleted()) << "AfterDelete fails a delete that happened";
    notes().answers = {{"AD", rt::Usual(7)}};
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_TRUE(rdd::DbDelete()) << "any other result is no failure";
}

TEST_F(Triggers, AScriptThatBreaksVetoesNothing) {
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
    EXPECT_TRUE(rdd::DbAppend());
}

TEST_F(Triggers, CompiledOncePerSettingsFileAndTable) {
    table("", allSix());
    const rt::Usual first = state()->ABTRIGGERNEW;
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\n");
    ASSERT_TRUE(open(file, true, "SECOND"));
    EXPECT_EQ(state()->ABTRIGGERNEW.object(), first.object()) << "the cache serves the second open";
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(calls(), (Calls{"BI", "AI"}));
}

TEST_F(Triggers, InsideATransactionLocksAreRecordedWithoutTrigger) {
    moduleState().trackLocks = true;
    table("TrackRecordLocks=1\r\n", allSix());
    notes().answers = {{"BE", rt::Usual(-1)}};
    const std::string before = rawRecord(file, 1);
    ASSERT_TRUE(_TBegin());
    EXPECT_TRUE(rdd::RLock()) << "granted although BeforeEdit would veto";
    EXPECT_TRUE(rdd::isRecordLocked(area(), 1));
    EXPECT_TRUE(rdd::DbRLock(rt::Usual(5))) << "the record asked for is recorded";
    EXPECT_TRUE(rdd::isRecordLocked(area(), 5));
    ASSERT_TRUE(rdd::DbAppend());
    ASSERT_TRUE(rdd::DbRUnlock(rt::Usual(1)));
    ASSERT_TRUE(rdd::DbDelete());
    ASSERT_TRUE(rdd::DbRecall());
    EXPECT_EQ(calls(), (Calls{"BI", "AI", "AE"})) << "no edit, delete or recall trigger";
    EXPECT_EQ(rawRecord(file, 1), before) << "__ROW_LOCK not written";
    ASSERT_TRUE(_TRollBack());
    EXPECT_FALSE(rdd::isRecordLocked(area(), 5)) << "the recorded lock goes with the transaction";
}

class Tracking : public Triggers {
protected:
    void SetUp() override {
        Triggers::SetUp();
        moduleState().trackLocks = true;
        table("TrackRecordLocks=1\r\n", "");
        appendRow({rt::Usual("second")});
        ASSERT_TRUE(rdd::DbCommit());
        ASSERT_TRUE(rdd::DbUnlock());
        ASSERT_EQ(rdd::FieldName(4), "__ROW_LOCK");
    }
    // __ROW_LOCK and __ROW_UPD of a record as stored.
    std::string lockColumn(uint32_t recno) { return rawRecord(file, recno).substr(25, 8); }
    std::string updColumn(uint32_t recno) { return rawRecord(file, recno).substr(17, 8); }
};

std::string pidHex(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(pid));
    return text;
}

TEST_F(Tracking, ALockWritesTheProcessIdWhenTheRowIsLeft) {
    const int32_t day = rt::julianFromYmd(2025, 3, 4);
    rt::LocalClock old = rt::setLocalClock([=] { return rt::LocalTime{day, 3600 * 1000}; });
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::RLock());
    EXPECT_EQ(lockColumn(1), std::string(8, ' ')) << "the row is only hot yet";
    ASSERT_TRUE(rdd::DbSkip(1));
    EXPECT_EQ(lockColumn(1), lockOwnerText());
    EXPECT_EQ(lockOwnerText(), pidHex(os::GetCurrentProcessId()));
    EXPECT_EQ(updColumn(1), __MakeDateTime(rt::Usual::date(day), rt::Usual(3600)));
    ASSERT_TRUE(rdd::DbUnlock());
    EXPECT_EQ(lockColumn(1), lockOwnerText()) << "an unlock leaves the column";

    // A record other than the current one gets the id written at once.
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    ASSERT_TRUE(rdd::DbRLock(rt::Usual(2)));
    EXPECT_EQ(lockColumn(2), lockOwnerText());
    EXPECT_EQ(rdd::RecNo(), 1u);
    rt::setLocalClock(old);
}

TEST_F(Tracking, AnotherProcessLeavesItsIdAndARefusedLockWritesNothing) {
    rdd::DbCloseAll();
    const int child = startChild({"edit", file, "2", "child"});
    EXPECT_EQ(finishChild(child, 20000), 0);
    EXPECT_EQ(lockColumn(2), pidHex(child));

    ASSERT_TRUE(open(file, true));
    const int holder = startChild({"hold", file, "1", path("ready"), path("release")});
    ASSERT_TRUE(waitForFile(path("ready")));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(1)));
    EXPECT_FALSE(rdd::RLock());
    EXPECT_FALSE(area()->fHot) << "a refused lock leaves the row alone";
    rddtest::writeFile(path("release"), "");
    EXPECT_EQ(finishChild(holder, 20000), 0);
    EXPECT_EQ(lockColumn(1), pidHex(holder));
}

}  // namespace
}  // namespace lumtest
