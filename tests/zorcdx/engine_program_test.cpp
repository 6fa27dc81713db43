// The remote driver against the zor-engine program as built, in a child
// process: its transactions journal (the program finds the local driver where
// the build put it), and a client whose server was killed and started again
// sees its moves fail with the error raised and the area at end of file, so
// that a loop over the table ends.
#include "engine_program.h"
#include "zor40/session/session_track.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;

constexpr uint32_t kLoopRecords = 40;

class EngineProgram : public zct::EngineProgramTest {
protected:
    void SetUp() override {
        // LOOP: 40 records of N N(4,0), NAME C(10).
        zct::EngineProgramTest::SetUp();
        if (HasFatalFailure()) return;
        rdd::AreaSelection selection(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbCreate((root / "loop.dbf").string(),
                                  zct::structure({{"N", "N", 4, 0}, {"NAME", "C", 10, 0}}), "DBFCDX", true, false,
                                  "LOOPMAKE"));
        for (uint32_t n = 1; n <= kLoopRecords; ++n) {
            ASSERT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual(int32_t(n)));
            rdd::FieldPut(2, rt::Usual("name " + std::to_string(n)));
        }
        ASSERT_TRUE(rdd::DbCloseArea());
    }
    std::string name(uint32_t n) {
        rdd::DbGoto(rt::Usual(int32_t(n)));
        return std::string(rt::trimView(rdd::FieldGet(2).str()));
    }
};

TEST_F(EngineProgram, TransactionsJournalAndRollBack) {
    ASSERT_NE(openRemote("LOOP", "R"), nullptr) << lastRaisedDescription();
    zorcdx::StBegin();
    EXPECT_EQ(zorcdx::StCount(), 1) << engineProcess->log();
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)) && rdd::RLock());
    rdd::FieldPut(2, rt::Usual("CHANGED"));
    ASSERT_TRUE(rdd::DbCommit());
    EXPECT_EQ(name(3), "CHANGED");
    zorcdx::StRollBack();
    EXPECT_EQ(zorcdx::StCount(), 0);
    EXPECT_EQ(name(3), "name 3");
    EXPECT_EQ(raisedCount(), 0u) << lastRaisedDescription();
}

TEST_F(EngineProgram, AfterTheServerLostTheSessionALoopOverTheTableEnds) {
    rdd::WorkArea* a = openRemote("LOOP", "R");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    rdd::DbGoTop();
    rdd::DbSkip(3);
    ASSERT_EQ(rdd::RecNo(), 4u);
    // The server is killed and started again: it knows no session of this client.
    engineProcess->stop(SIGKILL);
    engineProcess = std::make_unique<zct::EngineProcess>(work->path(), root, enginePort);
    ASSERT_TRUE(engineProcess->running()) << engineProcess->log();
    const size_t before = raisedCount();
    // DO WHILE !EOF(); SKIP; ENDDO, bounded.
    uint32_t skips = 0;
    while (!rdd::Eof() && skips < 5 * kLoopRecords) {
        rdd::DbSkip(1);
        ++skips;
    }
    EXPECT_TRUE(rdd::Eof());
    EXPECT_LE(skips, kLoopRecords);
    EXPECT_GT(raisedCount(), before) << "the failed move raised its error";
    rt::Usual err = lastRaised();
    ASSERT_TRUE(err.isObject());
    EXPECT_EQ(rt::errGet(err.objectRef(), "SUBCODE").toInt64(), zor40::kSessionLostSubCode)
        << rt::errGet(err.objectRef(), "DESCRIPTION").string();
    // The other moves end at end of file too, each with its error.
    for (auto move : {+[] { return rdd::DbGoTop(); }, +[] { return rdd::DbGoBottom(); },
                      +[] { return rdd::DbGoto(rt::Usual(5)); }}) {
        const size_t raisedBefore = raisedCount();
        move();
        EXPECT_TRUE(rdd::Eof());
        EXPECT_GT(raisedCount(), raisedBefore);
    }
}

}  // namespace
