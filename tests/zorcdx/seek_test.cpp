// Seeks against the local driver on the customer table: hard, soft and last
// seeks of character (partial too), numeric and date keys on ascending tags and
// a descending one, each asked twice (the second time the seek buffer may
// answer); the window's shortcuts and their expiry on a shifted clock; the seek
// buffer's rules; ValueSeek's worked table; the local seek over cached positions.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "nav_fixture.h"
#include "platform/os/clock.h"
#include "platform/runtime/dates.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// The customer table's tags by number.
constexpr uint32_t kTagId = 1, kTagName = 2, kTagBornDate = 5, kTagBalanceDesc = 6;

class Seeks : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
    }
    void openPair(bool deleted) {
        rdd::SetDeleted(deleted);
        remote = openRemote("CUSTOMER", "R");
        ASSERT_NE(remote, nullptr) << lastRaisedDescription();
        local = openLocal("customer.dbf", "L");
        ASSERT_NE(local, nullptr);
    }
    void focus(uint32_t order) {
        focusLocal(local, order);
        focusRemote(remote, order);
    }
    // The key of local record n in the local area's controlling order.
    rt::Usual keyOf(uint32_t n) {
        rdd::AreaSelection selection(local->uiArea);
        rdd::DbGoto(rt::Usual(int32_t(n)));
        return rdd::OrdKeyVal();
    }
    static int seek(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last) {
        rdd::DbSeekInfo info;
        info.itmKey = key;
        info.fSoft = soft;
        info.fLast = last;
        return rdd::dispatch<rdd::Slot::Seek>(a, &info);
    }
    bool remoteSeek(const rt::Usual& key, bool soft, bool last = false) {
        EXPECT_EQ(seek(remote, key, soft, last), rdd::SUCCESS);
        return remote->fFound;
    }

    rdd::WorkArea* remote = nullptr;
    rdd::WorkArea* local = nullptr;
};

class SeeksAgainstTheOracle : public Seeks, public ::testing::WithParamInterface<bool> {};

TEST_P(SeeksAgainstTheOracle, EverySeekLandsWhereTheLocalDriverDoes) {
    openPair(GetParam());
    const int32_t day = rt::SToD(rt::Usual("19750615")).asDate();
    struct Tag {
        uint32_t order;
        std::vector<rt::Usual> extra;  // keys no record has exactly
    };
    const Tag tags[] = {
        {kTagName, {rt::Usual(""), rt::Usual("!"), rt::Usual("~~"), rt::Usual("\xFF"), rt::Usual("M"), rt::Usual("ZZZZZZZZZZZZZZZZZZZZZ")}},
        {kTagId, {rt::Usual(0), rt::Usual(-100000000), rt::Usual(99999999), rt::Usual::flt(10.5, 10, 1)}},
        {kTagBornDate, {rt::Usual::date(0), rt::Usual::date(day), rt::Usual::date(1), rt::Usual::date(9999999)}},
        {kTagBalanceDesc, {rt::Usual::flt(999999999.99, 12, 2), rt::Usual::flt(-99999999.99, 12, 2), rt::Usual(0),
                           rt::Usual::flt(12345.678, 12, 3), rt::Usual::flt(-1e12, 14, 0)}},
    };
    for (const Tag& t : tags) {
        focus(t.order);
        std::vector<rt::Usual> keys = t.extra;
        for (uint32_t n : {10u, 17u, 1500u, 2999u}) {
            rt::Usual k = keyOf(n);
            keys.push_back(k);
            // Partial keys: a record's key cut short.
            if (k.isString()) {
                keys.push_back(rt::Usual(k.str().substr(0, 3)));
                keys.push_back(rt::Usual(k.str().substr(0, 1)));
            }
        }
        const uint64_t asked = counted("ORDERINFOEX");
        for (const rt::Usual& key : keys) {
            for (bool soft : {false, true}) {
                for (bool last : {false, true}) {
                    for (int again = 0; again < 2; ++again) {
                        SCOPED_TRACE("order " + std::to_string(t.order) + " key [" + zor40::valueText(key) + "] soft " +
                                     std::to_string(soft) + " last " + std::to_string(last) + " try " +
                                     std::to_string(again));
                        ASSERT_EQ(seek(remote, key, soft, last), rdd::SUCCESS);
                        ASSERT_EQ(seek(local, key, soft, last), rdd::SUCCESS);
                        ASSERT_EQ(zct::sameRecord(remote, local), "");
                    }
                    ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(remote, 1), rdd::SUCCESS);
                    ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(local, 1), rdd::SUCCESS);
                    ASSERT_EQ(zct::sameRecord(remote, local), "") << "after a skip";
                }
            }
        }
        // The kind of the order's keys is asked once, however many seeks use it.
        EXPECT_LE(counted("ORDERINFOEX"), asked + 1) << "order " << t.order;
    }
}

INSTANTIATE_TEST_SUITE_P(SetDeleted, SeeksAgainstTheOracle, ::testing::Bool());

TEST_F(Seeks, TheWindowAnswersKeysOutsideTheOrderWithoutACallWhileItIsFresh) {
    openPair(false);
    focus(kTagName);
    const rt::Usual low = skipWindowEnd(info(remote), false).array().at(1);
    const uint32_t top = skipWindowEnd(info(remote), false).array().at(0).asInt();
    uint64_t calls = counted("SEEK");
    struct Case {
        const char* what;
        rt::Usual key;
        bool soft;
        bool asks;
        int eof;  // -1: whatever the server answers
        int result = rdd::SUCCESS;
    };
    const Case cases[] = {
        {"a hard seek above the last key", rt::Usual("\xFF\xFF"), false, false, true},
        {"a hard seek below the first key", rt::Usual("!"), false, false, true},
        {"a soft seek below the first key stands on the first record", rt::Usual("!"), true, false, false},
        {"a soft seek at or above the first key", low, true, true, false},
        // Refused before anything is sent: the error is raised and the area stands where it was.
        {"a soft seek of another type", rt::Usual(5), true, false, 0, rdd::FAILURE},
        {"a hard seek of an empty text never uses the window", rt::Usual(""), false, true, false},
        {"a hard seek of a text that begins the first key", rt::Usual(low.str().substr(0, 2)), false, true, false},
        {"a soft seek of a text that begins the first key finds it", rt::Usual(low.str().substr(0, 2)), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t raisedBefore = raisedCount();
        EXPECT_EQ(seek(remote, c.key, c.soft, false), c.result);
        EXPECT_EQ(raisedCount(), raisedBefore + (c.result == rdd::SUCCESS ? 0 : 1));
        EXPECT_EQ(counted("SEEK"), calls + (c.asks ? 1 : 0));
        calls = counted("SEEK");
        if (c.eof >= 0) {
            EXPECT_EQ(remote->fEof, c.eof == 1);
        }
        if (!c.asks && !c.eof) {
            EXPECT_EQ(remote->lRecno, top);
        }
        if (!c.asks && c.result == rdd::SUCCESS) {
            EXPECT_FALSE(remote->fFound);
        }
    }
    // Each reply brings a fresh window: the clock moves past each in turn.
    uint32_t offset = 0;
    for (bool soft : {false, true}) {
        os::setTickOffset(offset += kSkipWindowLifeMs + 1000);
        remoteSeek(rt::Usual(soft ? "!" : "\xFF\xFF"), soft);
        EXPECT_EQ(counted("SEEK"), ++calls) << "expired window, soft " << soft;
    }
}

TEST_F(Seeks, ADescendingOrdersSoftSeekBelowItsLowestKeyAsksTheServer) {
    openPair(false);
    focus(kTagBalanceDesc);
    uint64_t calls = counted("SEEK");
    EXPECT_FALSE(remoteSeek(rt::Usual::flt(-1e12, 14, 0), true));
    EXPECT_EQ(counted("SEEK"), calls + 1);
    EXPECT_TRUE(remote->fEof);
    // Above the highest key, in a descending order the first record.
    EXPECT_FALSE(remoteSeek(rt::Usual::flt(1e12, 14, 0), false));
    EXPECT_EQ(counted("SEEK"), calls + 1);
    EXPECT_TRUE(remote->fEof);
}

TEST_F(Seeks, TheSeekBufferServesTheSameKeyAndFlagForSixtySeconds) {
    openPair(false);
    focus(kTagName);
    const rt::Usual key = keyOf(1500);
    uint64_t calls = counted("SEEK");
    EXPECT_TRUE(remoteSeek(key, false));
    uint32_t first = remote->lRecno;
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);
    EXPECT_TRUE(remoteSeek(key, false));
    EXPECT_EQ(remote->lRecno, first);
    EXPECT_EQ(counted("SEEK"), calls + 1);
    // Another find-last flag is another seek.
    EXPECT_TRUE(remoteSeek(key, false, true));
    EXPECT_EQ(counted("SEEK"), calls + 2);
    // Strings match exactly: the first letters of a buffered key are not it.
    EXPECT_TRUE(remoteSeek(rt::Usual(key.str().substr(0, 3)), false));
    EXPECT_EQ(counted("SEEK"), calls + 3);
    // A seek that did not find is never served again.
    EXPECT_FALSE(remoteSeek(rt::Usual("ZZZZZ"), false));
    EXPECT_FALSE(remoteSeek(rt::Usual("ZZZZZ"), false));
    EXPECT_EQ(counted("SEEK"), calls + 5);
    os::setTickOffset(kSeekBufferLifeMs + 1000);
    EXPECT_TRUE(remoteSeek(key, false));
    EXPECT_EQ(counted("SEEK"), calls + 6);
}

TEST_F(Seeks, TheTwentyFirstBufferedKeyGrowsTheTableByTwenty) {
    openPair(false);
    focus(kTagId);
    for (uint32_t n = 1; n <= 20; ++n) EXPECT_TRUE(remoteSeek(keyOf(100 + n), false));
    EXPECT_EQ(info(remote).dwSeekBufferCount(), 20u);
    EXPECT_TRUE(remoteSeek(keyOf(200), false));
    EXPECT_EQ(info(remote).dwSeekBufferCount(), 40u);
    __RecSeekBufferInvalidate(remote, 200);
    uint64_t calls = counted("SEEK");
    EXPECT_TRUE(remoteSeek(keyOf(200), false));
    EXPECT_EQ(counted("SEEK"), calls + 1);
}

// Random seeks, clock jumps, invalidations and frees against a model of the
// buffer's rules: a hard seek that found is served again, on the same record
// and with the same found flag, for sixty seconds unless its record was
// invalidated or the buffer freed; anything else asks the server. Keys are
// record ids in both numeric forms (an integer and a float of one value are
// the same key), and a few ids no record has. Every seek also lands where the
// local driver's does. Many distinct keys live at once (ZORCDX_SEEK_BUFFER_KEYS).
TEST_F(Seeks, TheSeekBufferAgreesWithAModelOfItsRules) {
    openPair(false);
    focus(kTagId);
    const char* env = std::getenv("ZORCDX_SEEK_BUFFER_KEYS");
    const uint32_t keys = std::min(env ? uint32_t(std::max(1, std::atoi(env))) : 2500u, remote->lRecCount);
    // The ids of the first records, and about 2% more that no record has.
    std::vector<double> ids;
    for (uint32_t n = 1; n <= keys; ++n) ids.push_back(keyOf(n).asDouble());
    for (uint32_t n = 1; n <= keys / 50 + 1; ++n) ids.push_back(-double(n));
    auto keyFor = [](double id, bool asFloat) {
        return asFloat ? rt::Usual::flt(id, 10, 1) : rt::Usual(int32_t(id));
    };
    std::mt19937 rng(20261217);
    struct Live {
        uint32_t recno;
        uint32_t expiry;  // in the test's own clock
    };
    std::map<std::pair<double, bool>, Live> model;  // (id, last) -> the buffered landing
    uint32_t clock = 0;
    uint64_t asked = counted("SEEK");
    uint32_t servedCount = 0, invalidated = 0;
    for (uint32_t step = 0; step < 4 * keys; ++step) {
        const uint32_t roll = rng() % 1000;
        if (roll < 3) {
            // Some entries outlive a jump, some do not. Sums of these jumps
            // never come within 5 s of an entry's 60 s life: the real clock
            // moves on too while the test runs.
            clock += rng() % 2 ? 25000 : 40000;
            os::setTickOffset(clock);
            std::erase_if(model, [&](const auto& e) { return clock > e.second.expiry; });
            continue;
        }
        if (roll < 4) {
            __RecSeekBufferFree(remote);
            model.clear();
            continue;
        }
        if (roll < 20 && !model.empty()) {
            // A changed record: none of the seeks that landed on it is served again.
            auto hot = model.lower_bound({ids[rng() % std::min<size_t>(50, ids.size())], false});
            if (hot == model.end()) hot = model.begin();
            const uint32_t n = hot->second.recno;
            __RecSeekBufferInvalidate(remote, n);
            invalidated += uint32_t(std::erase_if(model, [&](const auto& e) { return e.second.recno == n; }));
            continue;
        }
        // Most seeks ask again for a few keys, the rest spread over many.
        const double id = rng() % 5 ? ids[rng() % std::min<size_t>(50, ids.size())] : ids[rng() % ids.size()];
        const bool last = rng() % 2 == 0;
        const rt::Usual key = keyFor(id, rng() % 2);
        const std::pair<double, bool> k{id, last};
        const bool served = model.count(k) > 0;
        SCOPED_TRACE("step " + std::to_string(step) + " id " + std::to_string(id) + " last " + std::to_string(last));
        ASSERT_EQ(seek(remote, key, false, last), rdd::SUCCESS);
        ASSERT_EQ(seek(local, key, false, last), rdd::SUCCESS);
        ASSERT_EQ(zct::sameRecord(remote, local), "");
        if (!served) ++asked;
        ASSERT_EQ(counted("SEEK"), asked) << (served ? "the buffer should have served it" : "it should have asked");
        servedCount += served;
        if (served) ASSERT_EQ(remote->lRecno, model[k].recno);
        else if (remote->fFound) model[k] = Live{remote->lRecno, clock + kSeekBufferLifeMs};
    }
    EXPECT_GT(servedCount, keys / 4);
    EXPECT_GT(invalidated, 10u);
    // The table grows only while its entries live: as many again, after they
    // all expired, take the slots they left.
    __RecSeekBufferFree(remote);
    for (uint32_t n = 0; n < keys; ++n) ASSERT_TRUE(remoteSeek(keyFor(ids[n], false), false));
    const uint32_t size = info(remote).dwSeekBufferCount();
    EXPECT_GE(size, keys);
    clock += kSeekBufferLifeMs + 1000;
    os::setTickOffset(clock);
    for (uint32_t n = 0; n < keys; ++n) ASSERT_TRUE(remoteSeek(keyFor(ids[n], true), false));
    EXPECT_EQ(info(remote).dwSeekBufferCount(), size);
}

TEST(ValueSeek, TheWorkedTable) {
    auto pair = [](int32_t n, const char* k) { return rt::Usual(rt::Array{rt::Usual(n), rt::Usual(k)}); };
    const rt::Array pairs{pair(7, "B"), pair(3, "D"), pair(9, "D"), pair(4, "F")};
    struct Case {
        const char* key;
        bool soft;
        bool last;
        uint32_t recno;
    };
    for (const Case& c : {Case{"D", false, false, 3}, Case{"D", false, true, 9}, Case{"E", false, false, 0},
                          Case{"E", true, false, 9}, Case{"C", false, false, 0}, Case{"C", true, false, 0},
                          Case{"A", false, false, 0}, Case{"A", true, false, 0}, Case{"G", true, false, 0},
                          Case{"B", false, false, 7}, Case{"F", false, true, 4}})
        EXPECT_EQ(ValueSeek(pairs, rt::Usual(c.key), c.soft, c.last), c.recno) << c.key << c.soft << c.last;
    EXPECT_EQ(ValueSeek(rt::Array(), rt::Usual("D"), true, false), 0u);
    EXPECT_EQ(ValueSeek(pairs, rt::Usual(4), true, false), 0u);
}

class LocalSeek : public Seeks {
protected:
    void SetUp() override {
        options.listBlock = 20000;
        Seeks::SetUp();
        openPair(false);
    }
    // The record the local driver's seek lands on.
    uint32_t oracle(const rt::Usual& key, bool last) {
        seek(local, key, false, last);
        return local->fFound ? local->lRecno : 0;
    }
};

TEST_F(LocalSeek, FindsTheFirstAndLastOfEqualKeysOverCachedPositions) {
    for (uint32_t order : {kTagBornDate, kTagBalanceDesc}) {
        SCOPED_TRACE(order);
        focus(order);
        ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);  // the whole order comes with it
        ASSERT_NE(AreaPipeGetPosRecno(info(remote), remote->lRecCount), 0u);
        uint64_t calls = counted("SEEK") + counted("GOTO") + counted("SKIPFROM");
        for (uint32_t n : {1u, 17u, 40u, 2500u}) {
            rt::Usual key = keyOf(n);
            for (bool last : {false, true}) {
                EXPECT_TRUE(__RecSeek(remote, key, false, last));
                EXPECT_EQ(remote->lRecno, oracle(key, last)) << n << " last " << last;
            }
        }
        EXPECT_EQ(counted("SEEK") + counted("GOTO") + counted("SKIPFROM"), calls);
        EXPECT_FALSE(__RecSeek(remote, rt::Usual::date(1), true, false)) << "soft seeks are not local";
    }
}

TEST_F(LocalSeek, AMissingPositionEndsOnThePhantomRecord) {
    focus(kTagBornDate);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);
    const uint32_t middle = (1 + remote->lRecCount) / 2;
    PipeDel(info(remote).aOrderPointers, AreaPipeGetPosRecno(info(remote), middle));
    PipeDel(info(remote).aRecnoPointers, middle);
    EXPECT_FALSE(__RecSeek(remote, keyOf(2500), false, false));
    EXPECT_TRUE(remote->fEof);
    EXPECT_EQ(remote->lRecno, remote->lRecCount + 1);
    focus(0);
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTop>(remote), rdd::SUCCESS);
    EXPECT_FALSE(__RecSeek(remote, rt::Usual(1), false, false)) << "no order";
    EXPECT_FALSE(remote->fEof) << "and no move";
}

}  // namespace
