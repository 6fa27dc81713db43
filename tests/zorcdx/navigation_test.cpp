// Navigation against the local driver on the same file: random sequences of
// skips, tops, bottoms and go-tos in natural order and on an ascending and a
// descending tag, with SET DELETED off and on, compared step by step; the round
// trips a browse costs; the records that come with a go-to; the navigation
// rules as one table of cases.
#include <algorithm>
#include <random>

#include "nav_fixture.h"
#include "platform/os/clock.h"

namespace {

using zct::kNavRecords;
using zct::kNavTagAmountDesc;
using zct::kNavTagName;
using zct::NavTest;
using namespace zorcdx;

// One step of a random walk, done on both areas.
struct Step {
    enum Kind { Skip, Top, Bottom, Goto } kind;
    int32_t n = 0;
    std::string text() const {
        switch (kind) {
            case Skip: return "skip " + std::to_string(n);
            case Top: return "top";
            case Bottom: return "bottom";
            case Goto: return "goto " + std::to_string(n);
        }
        return {};
    }
};

Step randomStep(std::mt19937& rng) {
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    int roll = pick(0, 99);
    if (roll < 30) return {Step::Skip, 1};
    if (roll < 50) return {Step::Skip, -1};
    if (roll < 60) return {Step::Skip, pick(2, 40)};
    if (roll < 70) return {Step::Skip, -pick(2, 40)};
    if (roll < 73) return {Step::Skip, 0};
    if (roll < 76) return {Step::Skip, pick(0, 1) ? pick(200, 1200) : -pick(200, 1200)};
    if (roll < 81) return {Step::Top};
    if (roll < 86) return {Step::Bottom};
    if (roll < 98) return {Step::Goto, pick(1, int32_t(kNavRecords))};
    return {Step::Goto, pick(0, 1) ? 0 : int32_t(kNavRecords) + 1};
}

int run(rdd::WorkArea* a, const Step& s) {
    switch (s.kind) {
        case Step::Skip: return rdd::dispatch<rdd::Slot::Skip>(a, s.n);
        case Step::Top: return rdd::dispatch<rdd::Slot::GoTop>(a);
        case Step::Bottom: return rdd::dispatch<rdd::Slot::GoBottom>(a);
        case Step::Goto: return rdd::dispatch<rdd::Slot::GoToId>(a, rt::Usual(s.n));
    }
    return rdd::FAILURE;
}

// Orders and SET DELETED as above, with the skip cache's usual bound or one
// of 40 entries, which a record block passes nearly every time.
struct NavCase {
    bool deleted;
    uint32_t order;
    uint32_t skipCacheEntries;
};

void PrintTo(const NavCase& c, std::ostream* os) {
    *os << "{deleted " << c.deleted << ", order " << c.order << ", skip cache " << c.skipCacheEntries << "}";
}

class RandomNavigation : public NavTest, public ::testing::WithParamInterface<NavCase> {
protected:
    void TearDown() override {
        driver().skipCacheEntries = usualBound_;
        NavTest::TearDown();
    }
    const uint32_t usualBound_ = driver().skipCacheEntries;
};

TEST_P(RandomNavigation, EveryLandingEqualsTheLocalDriver) {
    const NavCase c = GetParam();
    const bool small = c.skipCacheEntries != 0;
    if (small) driver().skipCacheEntries = c.skipCacheEntries;
    openPair(c.deleted, c.order);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(local), rdd::SUCCESS);
    ASSERT_EQ(zct::sameRecord(remote, local), "");
    std::mt19937 rng(20240 + c.order * 2 + c.deleted + (small ? 7 : 0));
    const uint64_t before = roundTrips();
    constexpr int kSteps = 500;
    std::string history;
    uint32_t held = 0, renewed = 0;
    for (int i = 0; i < kSteps; ++i) {
        Step s = randomStep(rng);
        history += s.text() + "; ";
        const uint32_t last = positioned();
        ASSERT_EQ(run(remote, s), rdd::SUCCESS) << history;
        ASSERT_EQ(run(local, s), rdd::SUCCESS) << history;
        ASSERT_EQ(zct::sameRecord(remote, local), "") << "step " << i << ": " << history;
        ASSERT_NE(info(remote).aOrderPointers, nullptr);
        held = std::max(held, positioned());
        if (positioned() < last) ++renewed;
    }
    uint64_t trips = roundTrips() - before;
    RecordProperty("round_trips", int(trips));
    RecordProperty("most_entries", int(held));
    if (!small) {
        // The caches answer a good share of the steps.
        EXPECT_LT(trips, uint64_t(kSteps) * 3 / 4);
        return;
    }
    // Far past its bound: started again many times, never much above it.
    EXPECT_GT(renewed, 20u);
    EXPECT_LT(held, kNavRecords / 4);
}

std::string configName(const ::testing::TestParamInfo<NavCase>& p) {
    static const char* orders[] = {"Natural", "Name", "AmountDescending"};
    return std::string(p.param.deleted ? "DeletedOn" : "DeletedOff") + orders[p.param.order] +
           (p.param.skipCacheEntries ? "SmallSkipCache" : "");
}

std::vector<NavCase> navCases() {
    std::vector<NavCase> cases;
    for (uint32_t bound : {0u, 40u})
        for (bool deleted : {false, true})
            for (uint32_t order : {0u, kNavTagName, kNavTagAmountDesc}) cases.push_back({deleted, order, bound});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, RandomNavigation, ::testing::ValuesIn(navCases()), configName);

class Browse : public NavTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Browse, AThousandForwardSkipsCostAtMostFiftyRoundTripsAndTheWayBackNone) {
    openPair(false, GetParam());
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);
    uint64_t before = roundTrips();
    uint32_t skips = 0;
    while (!remote->fEof) {
        ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, 1), rdd::SUCCESS);
        ++skips;
    }
    EXPECT_EQ(skips, kNavRecords);
    EXPECT_LE(roundTrips() - before, 50u);
    before = roundTrips();
    ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, -1), rdd::SUCCESS);  // the way back starts with a go-bottom
    uint64_t afterBottom = roundTrips();
    while (!remote->fBof) ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, -1), rdd::SUCCESS);
    EXPECT_LE(afterBottom - before, 1u);
    // Only the top of the natural order, which has no window, asks for BOF.
    EXPECT_LE(roundTrips() - afterBottom, 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, Browse, ::testing::Values(0u, kNavTagName, kNavTagAmountDesc));

// Go-tos: a client that goes to records to read or change them gets them alone
// after a few, one that reads on from the records it goes to gets the records
// after them again, and a walk by record number gets blocks all along; every
// landing is the local driver's.
class GoTos : public NavTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void go(uint32_t n) {
        ASSERT_EQ(rdd::dispatch<rdd::Slot::GoToId>(remote, rt::Usual(int32_t(n))), rdd::SUCCESS);
        ASSERT_EQ(rdd::dispatch<rdd::Slot::GoToId>(local, rt::Usual(int32_t(n))), rdd::SUCCESS);
        ASSERT_EQ(zct::sameRecord(remote, local), "") << "goto " << n;
    }
    void skip(int32_t n) {
        ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, n), rdd::SUCCESS);
        ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(local, n), rdd::SUCCESS);
        ASSERT_EQ(zct::sameRecord(remote, local), "") << "skip " << n;
    }
    // The record at position p of the order, as the local driver finds it.
    uint32_t recnoAt(uint32_t p) {
        rdd::dispatch<rdd::Slot::GoTop>(local);
        rdd::dispatch<rdd::Slot::Skip>(local, int32_t(p) - 1);
        return local->lRecno;
    }
};

TEST_P(GoTos, ScatteredOnesComeAloneAndReadingOnBringsTheRecordsAfterThemBack) {
    openPair(false, GetParam());
    // As an update loop goes: four go-tos with their blocks, then one record each.
    uint32_t before = positioned();
    for (uint32_t i = 0; i < 100; ++i) ASSERT_NO_FATAL_FAILURE(go(1 + (i * 379) % kNavRecords));
    EXPECT_LE(positioned() - before, 4 * 17 + 100u);
    // Each go-to now reads on, five records (never to the end): the first skip
    // after a go-to answered alone asks the server and brings the blocks
    // back, for twice as many go-tos each time. Go-tos that stayed alone would
    // cost a server skip each; a few skips from the edge of a block held
    // before are asked with blocks too.
    const uint64_t skipsBefore = counted("SKIPFROM");
    for (uint32_t i = 0; i < 60; ++i) {
        ASSERT_NO_FATAL_FAILURE(go(recnoAt(1 + (i * 613 + 7) % (kNavRecords - 10))));
        for (int k = 0; k < 5; ++k) ASSERT_NO_FATAL_FAILURE(skip(1));
    }
    const uint64_t skips = counted("SKIPFROM") - skipsBefore;
    EXPECT_GE(skips, 1u);
    EXPECT_LE(skips, 15u);
}

class GoToWalk : public GoTos {};

TEST_F(GoToWalk, ByRecordNumberGetsBlocksAfterScatteredGoTos) {
    openPair(false, 0);
    for (uint32_t i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(go(1 + (i * 379) % kNavRecords));
    const uint64_t before = roundTrips();
    for (uint32_t n = 1; n <= 340; ++n) ASSERT_NO_FATAL_FAILURE(go(n));
    // One go-to alone, then a block of 17 records per round trip.
    EXPECT_LE(roundTrips() - before, 2 + 340 / 17u);
}

INSTANTIATE_TEST_SUITE_P(Orders, GoTos, ::testing::Values(0u, kNavTagName, kNavTagAmountDesc));

// The rules of movement, one case each; "calls" are the server's table commands.
class NavigationRules : public NavTest {
public:
    using NavTest::counted;
    using NavTest::info;
    using NavTest::openPair;
    using NavTest::recorded;
    using NavTest::local;
    using NavTest::remote;
    using NavTest::roundTrips;

    rt::Array lastCommand(const char* name) {
        auto r = recorded(name);
        return r.empty() ? rt::Array() : r.back().command;
    }
    void skip(int32_t n) { ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, n), rdd::SUCCESS); }
    void go(uint32_t n) { ASSERT_EQ(rdd::dispatch<rdd::Slot::GoToId>(remote, rt::Usual(int32_t(n))), rdd::SUCCESS); }
    // Drops position p from the skip cache.
    void forget(uint32_t p) {
        uint32_t r = AreaPipeGetPosRecno(info(remote), p);
        PipeDel(info(remote).aRecnoPointers, p);
        PipeDel(info(remote).aOrderPointers, r);
    }
};

TEST_F(NavigationRules, Cases) {
    struct Case {
        const char* what;
        bool deleted;
        uint32_t order;
        std::function<void(NavigationRules&)> run;
    };
    const Case cases[] = {
        {"skip 0 asks the server, drops the record cache and reads the record again", false, 0,
         [](NavigationRules& t) {
             t.go(5);
             uint64_t calls = t.counted("SKIPFROM");
             ASSERT_TRUE(_Zor__InCache(t.remote, 2));
             t.skip(0);
             EXPECT_EQ(t.counted("SKIPFROM"), calls + 1);
             EXPECT_EQ(t.remote->lRecno, 5u);
             EXPECT_FALSE(_Zor__InCache(t.remote, 2));
             EXPECT_TRUE(_Zor__InCache(t.remote, 6));
         }},
        {"skip -1 at the end of an order is a go-bottom", false, kNavTagName,
         [](NavigationRules& t) {
             t.go(kNavRecords + 1);
             ASSERT_TRUE(t.remote->fEof);
             uint64_t skips = t.counted("SKIPFROM");
             t.skip(-1);
             EXPECT_EQ(t.counted("SKIPFROM"), skips);
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoBottom>(t.local), rdd::SUCCESS);
             EXPECT_EQ(t.remote->lRecno, t.local->lRecno);
         }},
        // Back from the end of file in natural order the skip starts at the end
        // the table has now (record 0 names it to the server), not at the record
        // number past the end, which another user's append may have made a
        // record since.
        {"skip -1 at the end of the file in natural order counts back from the table's end", false, 0,
         [](NavigationRules& t) {
             t.go(kNavRecords + 1);
             ASSERT_TRUE(t.remote->fEof);
             uint64_t skips = t.counted("SKIPFROM");
             t.skip(-1);
             EXPECT_EQ(t.counted("SKIPFROM"), skips + 1);
             EXPECT_EQ(t.lastCommand("SKIPFROM").at(1).toInt64(), 0);
             EXPECT_EQ(t.remote->lRecno, kNavRecords);
         }},
        {"skip -1 at the end of a view with nothing in it stands at both ends", false, kNavTagName,
         [](NavigationRules& t) {
             for (rdd::WorkArea* a : {t.remote, t.local}) {
                 rdd::AreaSelection selection(a->uiArea);
                 rdd::OrdScope(0, rt::Usual("ZZZZZ1"));
                 rdd::OrdScope(1, rt::Usual("ZZZZZ2"));
                 ASSERT_TRUE(rdd::DbGoBottom());
                 ASSERT_TRUE(rdd::DbSkip(-1));
                 EXPECT_TRUE(rdd::Eof());
                 EXPECT_TRUE(rdd::Bof());
                 rdd::OrdScope(0, rt::Usual());
                 rdd::OrdScope(1, rt::Usual());
             }
         }},
        // Nothing lies past the end: the record number there may be another's new record.
        {"skip +1 at the end of the file stays there without a call", false, 0,
         [](NavigationRules& t) {
             t.go(kNavRecords + 1);
             uint64_t skips = t.counted("SKIPFROM");
             t.skip(1);
             EXPECT_EQ(t.counted("SKIPFROM"), skips);
             EXPECT_TRUE(t.remote->fEof);
         }},
        {"skip +n from the last position lands on the end of the file without a call", false, 0,
         [](NavigationRules& t) {
             t.go(kNavRecords);
             uint64_t calls = t.roundTrips();
             t.skip(3);
             EXPECT_EQ(t.roundTrips(), calls);
             EXPECT_TRUE(t.remote->fEof);
             EXPECT_EQ(t.remote->lRecno, kNavRecords + 1);
         }},
        {"skip -1 from the window's top record sets BOF without a call while the window is fresh", true, kNavTagName,
         [](NavigationRules& t) {
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(t.remote), rdd::SUCCESS);
             uint32_t top = t.remote->lRecno;
             uint64_t calls = t.roundTrips();
             t.skip(-1);
             EXPECT_EQ(t.roundTrips(), calls);
             EXPECT_TRUE(t.remote->fBof);
             EXPECT_EQ(t.remote->lRecno, top);
             os::setTickOffset(kSkipWindowLifeMs + 1000);
             t.skip(-1);
             EXPECT_EQ(t.roundTrips(), calls + 1);
             EXPECT_TRUE(t.remote->fBof);
             EXPECT_EQ(t.remote->lRecno, top);
         }},
        {"skip +1 from the window's bottom record lands on the end of the file without a call while it is fresh",
         true, kNavTagAmountDesc,
         [](NavigationRules& t) {
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoBottom>(t.remote), rdd::SUCCESS);
             uint64_t calls = t.roundTrips();
             t.skip(1);
             EXPECT_EQ(t.roundTrips(), calls);
             EXPECT_TRUE(t.remote->fEof);
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoBottom>(t.remote), rdd::SUCCESS);
             os::setTickOffset(kSkipWindowLifeMs + 1000);
             calls = t.roundTrips();
             t.skip(1);
             EXPECT_EQ(t.roundTrips(), calls + 1);
             EXPECT_TRUE(t.remote->fEof);
         }},
        {"a walk that meets a missing entry asks the server for the whole count from the start", false, 0,
         [](NavigationRules& t) {
             t.go(3);
             t.forget(10);
             t.skip(12);
             rt::Array sent = t.lastCommand("SKIPFROM");
             EXPECT_EQ(sent.at(1).toInt64(), 3);
             EXPECT_EQ(sent.at(2).toInt64(), 12);
             EXPECT_EQ(t.remote->lRecno, 15u);
         }},
        {"a walk whose link turns back asks the server", false, 0,
         [](NavigationRules& t) {
             t.go(3);
             bool found = false;
             PipeSeek(t.info(t.remote).aRecnoPointers, 6, found)->next = 4;
             uint64_t calls = t.counted("SKIPFROM");
             t.skip(5);
             EXPECT_EQ(t.counted("SKIPFROM"), calls + 1);
             EXPECT_EQ(t.remote->lRecno, 8u);
         }},
        {"a cached landing on a deleted record while deleted records are hidden skips once more on the server", false, 0,
         [](NavigationRules& t) {
             t.go(5);
             rdd::SetDeleted(true);
             // Positions cached before the area looked at the setting (a change
             // it has seen drops them: the next case).
             t.info(t.remote).lDeletedSeen = true;
             t.skip(-3);
             rt::Array sent = t.lastCommand("SKIPFROM");
             EXPECT_EQ(sent.at(1).toInt64(), 2);
             EXPECT_EQ(sent.at(2).toInt64(), -1);
         }},
        {"a change of SET DELETED drops the positions: the skip asks the server from where it stood", false, 0,
         [](NavigationRules& t) {
             t.go(5);
             rdd::SetDeleted(true);
             t.skip(-3);
             rt::Array sent = t.lastCommand("SKIPFROM");
             EXPECT_EQ(sent.at(1).toInt64(), 5);
             EXPECT_EQ(sent.at(2).toInt64(), -3);
         }},
        {"a server skip of -1 that does not move sets BOF and links nothing", false, 0,
         [](NavigationRules& t) {
             t.go(1);
             t.skip(-1);
             EXPECT_TRUE(t.remote->fBof);
             EXPECT_EQ(t.remote->lRecno, 1u);
             bool found = false;
             EXPECT_EQ(PipeSeek(t.info(t.remote).aOrderPointers, 1, found)->previous, 0u);
         }},
        {"a server skip of one record links the two records for the way back", false, 0,
         [](NavigationRules& t) {
             t.go(kNavRecords);
             t.skip(-1);
             t.skip(-1);
             uint64_t calls = t.roundTrips();
             t.skip(1);
             t.skip(1);
             EXPECT_EQ(t.roundTrips(), calls);
             EXPECT_EQ(t.remote->lRecno, kNavRecords);
         }},
        {"go-to past the count: the next number without a call, larger numbers and an empty skip cache ask", false, 0,
         [](NavigationRules& t) {
             uint64_t calls = t.counted("GOTO");
             ASSERT_TRUE(_Zor_Goto(t.remote, kNavRecords + 1));
             EXPECT_EQ(t.counted("GOTO"), calls);
             ASSERT_TRUE(_Zor_Goto(t.remote, kNavRecords + 5));
             EXPECT_EQ(t.counted("GOTO"), calls + 1);
             _ZorDiscardSkipCache(t.remote, 0);
             ASSERT_TRUE(_Zor_Goto(t.remote, kNavRecords + 1));
             EXPECT_EQ(t.counted("GOTO"), calls + 2);
             ASSERT_TRUE(_Zor_ReadRecordData(t.remote));
             EXPECT_TRUE(t.remote->fEof);
         }},
        {"go-top with the reload flag drops the record cache and asks the server", true, kNavTagName,
         [](NavigationRules& t) {
             // A record no reply of this order brings: hidden while deleted records are.
             std::string image(t.remote->uiRecSize, 'x');
             _Zor__CacheStoreRaw(t.remote, 999, reinterpret_cast<const uint8_t*>(image.data()), false, false, true);
             ASSERT_TRUE(_Zor__InCache(t.remote, 999));
             t.info(t.remote).lGoTopReload = true;
             uint64_t tops = t.counted("GOTOP");
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(t.remote), rdd::SUCCESS);
             EXPECT_EQ(t.counted("GOTOP"), tops + 1);
             EXPECT_FALSE(t.info(t.remote).lGoTopReload);
             EXPECT_FALSE(_Zor__InCache(t.remote, 999));
         }},
        {"go-top and go-bottom come from a fresh window, and from the server once it expired", false, kNavTagName,
         [](NavigationRules& t) {
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoBottom>(t.remote), rdd::SUCCESS);
             uint32_t bottom = t.remote->lRecno;
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(t.remote), rdd::SUCCESS);
             uint32_t top = t.remote->lRecno;
             uint64_t calls = t.roundTrips();
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoBottom>(t.remote), rdd::SUCCESS);
             EXPECT_EQ(t.remote->lRecno, bottom);
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(t.remote), rdd::SUCCESS);
             EXPECT_EQ(t.remote->lRecno, top);
             EXPECT_EQ(t.roundTrips(), calls);
             os::setTickOffset(kSkipWindowLifeMs + 1000);
             uint64_t tops = t.counted("GOTOP");
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(t.remote), rdd::SUCCESS);
             EXPECT_EQ(t.counted("GOTOP"), tops + 1);
             EXPECT_EQ(t.remote->lRecno, top);
         }},
        {"go-to a negative id is a go-top", false, kNavTagName,
         [](NavigationRules& t) {
             t.go(700);
             ASSERT_EQ(rdd::dispatch<rdd::Slot::GoToId>(t.remote, rt::Usual(-1)), rdd::SUCCESS);
             EXPECT_EQ(t.remote->lRecno, AreaPipeGetPosRecno(t.info(t.remote), 1));
         }},
        {"with a local append pending a go-to only sets the record number", false, 0,
         [](NavigationRules& t) {
             t.info(t.remote).lServerAppend = false;
             ASSERT_EQ(rdd::dispatch<rdd::Slot::Append>(t.remote, false), rdd::SUCCESS);
             uint64_t calls = t.roundTrips();
             t.go(7);
             EXPECT_EQ(t.remote->lRecno, 7u);
             EXPECT_EQ(t.roundTrips(), calls);
             __CANCELAPPEND(t.remote);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openPair(c.deleted, c.order);
        c.run(*this);
        os::setTickOffset(0);
        closeArea(remote);
        closeArea(local);
    }
}

}  // namespace
