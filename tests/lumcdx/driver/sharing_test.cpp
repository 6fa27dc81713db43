// Processes sharing one table: opening while another appends, first opens at
// the same moment, a recycling append against a recall elsewhere, and a
// process that dies inside a transaction. Every other process is a real one.
#include "driver_test_support.h"
#include "platform/os/process.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

class Sharing : public LumTest {
protected:
    // A {NAME C 24} table of `rows` rows, closed, with no index file.
    std::string namesTable(const std::string& name, int rows) { return filledTable(name, rows, "NAME", 24, "row "); }
    static bool deletedOnDisk(const std::string& file, uint32_t recno) { return rawRecord(file, recno)[0] == '*'; }
};

TEST_F(Sharing, OpeningWhileAnotherProcessAppendsSucceeds) {
    // The other process opens the table empty and appends: half of its rows
    // before this one first opens the table, the rest while it opens it again
    // and again.
    const std::string file = path("BUSY.DBF");
    create(file, structure({{"NAME", "C", 24, 0}}));
    const int child = startChild({"append", file, "2000", path("half"), path("go")});
    ASSERT_TRUE(waitForFile(path("half")));
    {
        ErrorCapture errors;
        ASSERT_TRUE(open(file, true)) << log();
        rdd::DbCloseAll();
    }
    rddtest::writeFile(path("go"), "");
    int opens = 0;
    for (bool done = false; !done; ++opens) {
        int code = -1;
        done = os::waitProcess(child, 0, &code) == os::WaitResult::Exited;
        if (done) { EXPECT_EQ(code, 0); }
        ErrorCapture errors;
        ASSERT_TRUE(open(file, true)) << "open " << opens << ": error " << errors.lastGenCode() << "\n" << log();
        EXPECT_TRUE(errors.empty());
        rdd::DbCloseAll();
    }
    EXPECT_EQ(log().find("corruption"), std::string::npos) << log();
    ASSERT_TRUE(open(file));
    EXPECT_EQ(rdd::RecCount(), 2000u);
    EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), 2000);
}

TEST_F(Sharing, FirstOpensAtTheSameMomentAllSucceed) {
    // Four processes open a table without its index file at one moment, round
    // after round: each of them finds the tags missing and wants to build them.
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    constexpr int kRounds = 24, kOpeners = 4, kRows = 40;
    int failed = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string file = namesTable("FIRST" + std::to_string(round) + ".DBF", kRows);
        const std::string go = path("go" + std::to_string(round));
        std::vector<int> openers;
        for (int i = 0; i < kOpeners; ++i) openers.push_back(startChild({"open", file, go}));
        rddtest::writeFile(go, "");
        for (int pid : openers) {
            const int code = finishChild(pid, 60000);
            failed += code != 0;
            EXPECT_EQ(code, 0) << "round " << round << "\n" << log();
        }
        ASSERT_TRUE(open(file));
        EXPECT_EQ(rdd::OrdInfo(rdd::DBOI_ORDERCOUNT).toInt64(), 4) << "each tag once, round " << round;
        EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), kRows);
        rdd::DbCloseAll();
    }
    EXPECT_EQ(failed, 0) << "opens failed in " << kRounds << " rounds of " << kOpeners;
    EXPECT_EQ(log().find("corruption"), std::string::npos) << log();
}

// While armed, the BeforeEdit trigger lets the waiting child recall its row
// and waits until it is done: between the look at a recycling candidate and
// the lock on it.
struct RecallElsewhere {
    std::string go, done;
    bool armed = false;
};
RecallElsewhere& recallElsewhere() {
    static RecallElsewhere r;
    return r;
}

void registerRecallElsewhere() {
    static const bool done = [] {
        rt::registerFunction("LUMCDXTEST", "LumRecallElsewhere", [](rt::Args) {
            RecallElsewhere& r = recallElsewhere();
            if (r.armed) {
                r.armed = false;
                rddtest::writeFile(r.go, "");
                EXPECT_TRUE(waitForFile(r.done));
            }
            return rt::Usual(0);
        });
        return true;
    }();
    (void)done;
}

TEST_F(Sharing, ARecyclingAppendLeavesARowRecalledElsewhereBeforeItsLock) {
    registerRecallElsewhere();
    rddtest::writeFile(path("lumcdx-settings.db"),
                       "[MAIN]\r\nRecycleDeleted=1\r\n[RACE.DBF]\r\nTriggerBeforeEdit=BE\r\n"
                       "[BE]\r\n1=FUNCTION BE(nArea)\r\n2=RETURN LumRecallElsewhere(nArea)\r\n");
    const std::string file = namesTable("RACE.DBF", 5);
    ASSERT_TRUE(open(file, true));
    for (int recno : {2, 4}) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(recno)));
        ASSERT_TRUE(rdd::RLock());
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbUnlock());
    recallElsewhere() = {path("go"), path("done"), true};
    const int child = startChild({"recall", file, "2", "live elsewhere", path("ready"), path("go"), path("done")});
    ASSERT_TRUE(waitForFile(path("ready")));

    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(finishChild(child, 60000), 0);
    EXPECT_EQ(rdd::RecNo(), 4u) << "the next deleted row is taken";
    EXPECT_EQ(rawRecord(file, 2).substr(0, 15), " live elsewhere") << "the recalled row keeps what was written";
    EXPECT_FALSE(deletedOnDisk(file, 4));
    EXPECT_EQ(rdd::RecCount(), 5u);
}

TEST_F(Sharing, AProcessThatDiesInsideATransactionLeavesDeletedRowsForReuse) {
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    const std::string file = namesTable("DIES.DBF", 2);
    ASSERT_TRUE(open(file, true));
    rdd::DbCloseAll();
    EXPECT_EQ(finishChild(startChild({"die", file, "3"}), 60000), 0);

    ASSERT_TRUE(open(file, true));
    ASSERT_EQ(rdd::RecCount(), 5u);
    for (uint32_t recno = 3; recno <= 5; ++recno) EXPECT_TRUE(deletedOnDisk(file, recno)) << recno;
    rdd::SetDeleted(true);
    uint32_t visible = 0;
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) ++visible;
    EXPECT_EQ(visible, 2u) << "SET DELETED hides what the dead transaction appended";
    rdd::SetDeleted(false);
    ASSERT_TRUE(rdd::DbAppend());
    EXPECT_EQ(rdd::RecNo(), 3u) << "recycling reuses the row";
    EXPECT_EQ(rdd::RecCount(), 5u);
}

}  // namespace
}  // namespace lumtest
