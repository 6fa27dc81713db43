// A served table that a program of its own changes through the local driver
// (as another process of the office does, past the engine): after each change
// the remote area moves and seeks where a local reader of the same file does.
// The changes move the order's first and last keys most of the time, so that
// every answer that the engine or the client derives from the order's ends
// (the skip window of each reply, the seeks it answers) must follow them.
// ZORCDX_OTHER_SEEDS=N runs seeds 1 to N (default 4), or A-B.
#include <random>

#include "nav_fixture.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;

constexpr uint32_t kOtherRecords = 60;

std::string otherKey(uint32_t n) { return zct::numberedKey(n, 3); }

// OW: K C(5), N N(6,0); tag K on K.
void makeOtherTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), zct::structure({{"K", "C", 5, 0}, {"N", "N", 6, 0}}), "DBFCDX", true,
                              false, "OWMAKE"));
    for (uint32_t n = 1; n <= kOtherRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(otherKey(300 + (n * 7) % 400)));
        rdd::FieldPut(2, rt::Usual(int32_t(n)));
    }
    zct::createTags({{"K", "K", false}});
    ASSERT_TRUE(rdd::DbCloseArea());
}

std::vector<uint32_t> otherSeeds() { return zct::seedsFromEnv("ZORCDX_OTHER_SEEDS", 4); }

class OtherWriter : public DriverTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        makeOtherTable(root / "ow.dbf");
        connect();
    }
    uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); }

    // The writer's change: a key moved, most often past either end of the
    // order, or one time in five a new record appended.
    std::string change(rdd::WorkArea* writer) {
        rdd::AreaSelection selection(writer->uiArea);
        const uint32_t roll = pick(0, 9);
        const uint32_t n = roll < 4 ? pick(0, 99) : roll < 8 ? pick(900, 999) : pick(0, 999);
        const std::string key = otherKey(n);
        if (pick(0, 4) == 0) {
            EXPECT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual(key));
            rdd::FieldPut(2, rt::Usual(int32_t(writer->lRecno)));
            EXPECT_TRUE(rdd::DbCommit());
            EXPECT_TRUE(rdd::DbUnlock());
            return "append " + std::to_string(writer->lRecno) + " " + key;
        }
        const uint32_t recno = pick(1, writer->lRecCount);
        EXPECT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
        EXPECT_TRUE(rdd::RLock());
        rdd::FieldPut(1, rt::Usual(key));
        EXPECT_TRUE(rdd::DbCommit());
        EXPECT_TRUE(rdd::DbUnlock());
        return "record " + std::to_string(recno) + " to " + key;
    }

    std::mt19937 rng;
};

TEST_P(OtherWriter, TheRemoteAreaFollowsEveryChangeOfTheOrdersEnds) {
    rng.seed(GetParam() * 104729u);
    rdd::WorkArea* remote = openRemote("OW", "R");
    ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    rdd::WorkArea* reader = openLocal("ow.dbf", "RD");
    ASSERT_NE(reader, nullptr);
    rdd::WorkArea* writer = openLocal("ow.dbf", "WR");
    ASSERT_NE(writer, nullptr);
    // Every third seed in natural order, where nothing but the header counts
    // the appended records.
    const uint32_t order = GetParam() % 3 == 0 ? 0 : 1;
    focusRemote(remote, order);
    focusLocal(reader, order);
    focusLocal(writer, order);
    std::string steps;
    auto goBoth = [&](uint32_t to) {
        steps += "goto " + std::to_string(to) + "; ";
        for (rdd::WorkArea* a : {remote, reader})
            ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(a, to), rdd::SUCCESS)
                << (a == remote ? "remote: " + lastRaisedDescription() : std::string("reader")) << "; seed "
                << GetParam() << ": " << steps;
        ASSERT_EQ(zct::sameRecord(remote, reader), "") << "seed " << GetParam() << ": " << steps;
    };
    for (uint32_t i = 0; i < 250; ++i) {
        const uint32_t before = writer->lRecCount;
        if (i % 3 != 2) steps += change(writer) + "; ";
        // A record just appended is there for its number, whatever the area
        // holds in its caches.
        if (writer->lRecCount != before) goBoth(writer->lRecCount);
        if (HasFatalFailure()) return;
        // What the area cached goes, as a user's refresh has it; then a move
        // that the engine answers, whose reply brings the order's ends.
        {
            rdd::AreaSelection selection(remote->uiArea);
            zorcdx::ZorDbCacheRefresh();
        }
        goBoth(pick(1, writer->lRecCount));
        if (HasFatalFailure()) return;
        // Then moves that the ends answer: a seek below, past or inside them,
        // the top, the bottom, and a step beyond either.
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t roll = pick(0, order ? 5 : 3);
            std::string step;
            for (rdd::WorkArea* a : {remote, reader}) {
                rdd::AreaSelection selection(a->uiArea);
                switch (roll) {
                    case 0: rdd::DbGoTop(); break;
                    case 1: rdd::DbGoBottom(); break;
                    case 2:
                        rdd::DbGoTop();
                        rdd::DbSkip(-1);
                        break;
                    case 3:
                        rdd::DbGoBottom();
                        rdd::DbSkip(1);
                        break;
                    default: break;
                }
            }
            if (roll >= 4) {
                const uint32_t n = pick(0, 3) == 0 ? pick(0, 999) : pick(0, 1) ? pick(0, 120) : pick(880, 999);
                const bool soft = pick(0, 1) == 1, last = pick(0, 3) == 0;
                const std::string key = otherKey(n).substr(0, pick(2, 4));
                for (rdd::WorkArea* a : {remote, reader}) {
                    rdd::AreaSelection selection(a->uiArea);
                    rdd::DbSeek(rt::Usual(key), rt::Usual(soft), last);
                }
                step = "seek " + key + (soft ? " soft" : "") + (last ? " last" : "");
            } else {
                step = roll == 0 ? "top" : roll == 1 ? "bottom" : roll == 2 ? "top, skip -1" : "bottom, skip 1";
            }
            steps += step + "; ";
            ASSERT_EQ(zct::sameRecord(remote, reader), "") << "seed " << GetParam() << ": " << steps;
            ASSERT_EQ(remote->fFound, reader->fFound) << "seed " << GetParam() << ": " << steps;
        }
        if (steps.size() > 4000) steps.erase(0, steps.size() - 3000);
    }
    closeArea(writer);
    closeArea(reader);
    closeArea(remote);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OtherWriter, ::testing::ValuesIn(otherSeeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& p) { return "Seed" + std::to_string(p.param); });

}  // namespace
