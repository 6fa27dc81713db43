// A seeded mix of everything a user does to a shared table, remote against
// local: the same steps run on the remote driver's area over one copy of a
// table and on the local driver's area over another (skips, seeks, go-tos,
// writes that move keys, memo edits, appends, deletes, recalls, filters and
// scopes, in an ascending and a descending order), with a second connection
// writing to the served copy now and then (its writes mirrored locally, after
// which both areas re-read their record). After every step the two areas stand
// on the same record with the same flags and field values; at the end the two
// files hold the same records field for field and the same key order in every
// tag. Seeds 1-3 run always; ZORCDX_MIX_SEEDS=N runs seeds 1 to N (or "A-B").
#include <cstdlib>
#include <random>

#include "nav_fixture.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/macro.h"
#include "zor40/session/open_connection.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

constexpr uint32_t kMixRecords = 240;
constexpr int kMixSteps = 220;
constexpr uint32_t kTagKey = 1, kTagAmountDesc = 2;

std::string keyText(uint32_t n) {
    char key[8];
    std::snprintf(key, sizeof key, "K%04u", n % 10000);
    return key;
}

// MIX: K C(6), NAME C(12), AMT N(10,2), DAY D, OK L, NOTE M; tags K and AMTD
// (AMT, descending); every 11th record deleted.
void makeMixTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(),
                              zct::structure({{"K", "C", 6, 0}, {"NAME", "C", 12, 0}, {"AMT", "N", 10, 2},
                                              {"DAY", "D", 8, 0}, {"OK", "L", 1, 0}, {"NOTE", "M", 10, 0}}),
                              "DBFCDX", true, false, "MIXMAKE"));
    const int32_t day = rt::SToD(rt::Usual("20240101")).asDate();
    for (uint32_t n = 1; n <= kMixRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(keyText((n * 37) % 500)));
        rdd::FieldPut(2, rt::Usual("name " + std::to_string(n)));
        rdd::FieldPut(3, rt::Usual::flt(double(int32_t((n * 53) % 400) - 150) / 4.0, 10, 2));
        rdd::FieldPut(4, rt::Usual::date(day + int32_t(n)));
        rdd::FieldPut(5, rt::Usual(n % 3 == 0));
        if (n % 4 == 0) rdd::FieldPut(6, rt::Usual("note of " + std::to_string(n)));
    }
    zct::createTags({{"K", "K", false}, {"AMTD", "AMT", true}});
    for (uint32_t n = 11; n <= kMixRecords; n += 11) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(n))));
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbCloseArea());
}

std::vector<uint32_t> mixSeeds() {
    const char* s = std::getenv("ZORCDX_MIX_SEEDS");
    uint32_t first = 1, last = 3;
    if (s && *s) {
        const char* dash = std::strchr(s, '-');
        if (dash) {
            first = uint32_t(std::strtoul(s, nullptr, 10));
            last = uint32_t(std::strtoul(dash + 1, nullptr, 10));
        } else {
            last = uint32_t(std::strtoul(s, nullptr, 10));
        }
    }
    std::vector<uint32_t> seeds;
    for (uint32_t n = first; n <= last && seeds.size() < 100000; ++n) seeds.push_back(n);
    return seeds;
}

// One step, drawn once and run on both areas with the same arguments.
struct Plan {
    std::string text;
    std::function<void()> run;  // on the selected area
    bool otherWriter = false;   // runs on the second pair instead
};

class RandomMix : public DriverTest, public ::testing::WithParamInterface<std::tuple<uint32_t, uint32_t>> {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        makeMixTable(root / "mix.dbf");
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            zct::fs::copy_file(root / (std::string("mix") + ext), root / (std::string("mixl") + ext));
        connect();
    }

    uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); }
    bool chance(uint32_t percent) { return pick(1, 100) <= percent; }

    rt::Usual amount() { return rt::Usual::flt(double(int32_t(pick(0, 800)) - 300) / 4.0, 10, 2); }

    // A record change of the selected area under a lock of its record.
    static void change(const rt::Usual& key, const rt::Usual& name, const rt::Usual& amt, const rt::Usual& note) {
        if (rdd::Eof() || !rdd::RLock()) return;
        if (!key.isNil()) rdd::FieldPut(1, key);
        if (!name.isNil()) rdd::FieldPut(2, name);
        if (!amt.isNil()) rdd::FieldPut(3, amt);
        if (!note.isNil()) rdd::FieldPut(6, note);
        rdd::DbCommit();
        rdd::DbUnlock();
    }

    Plan draw(uint32_t order, uint32_t count) {
        const uint32_t roll = pick(0, 99);
        if (roll < 22) {
            int32_t n = chance(50) ? 1 : -1;
            return {"skip " + std::to_string(n), [n] { rdd::DbSkip(n); }};
        }
        if (roll < 30) {
            int32_t n = int32_t(pick(2, 30)) * (chance(50) ? 1 : -1);
            return {"skip " + std::to_string(n), [n] { rdd::DbSkip(n); }};
        }
        // At the end of file a re-read names the phantom record, which another's
        // append may have made a record: no step the two drivers answer alike.
        if (roll < 32) return {"skip 0", [] {
                                   if (!rdd::Eof()) rdd::DbSkip(0);
                               }};
        if (roll < 35) return {"top", [] { rdd::DbGoTop(); }};
        if (roll < 38) return {"bottom", [] { rdd::DbGoBottom(); }};
        if (roll < 45) {
            // Record 0 is the phantom record.
            int32_t n = chance(10) ? 0 : int32_t(pick(1, count));
            return {"goto " + std::to_string(n), [n] { rdd::DbGoto(rt::Usual(n)); }};
        }
        if (roll < 53 && order != 0) {
            bool soft = chance(50), last = chance(25);
            rt::Usual key = order == kTagKey ? rt::Usual(keyText(pick(0, 520)).substr(0, pick(2, 5))) : amount();
            return {"seek " + zor40::valueText(key) + (soft ? " soft" : "") + (last ? " last" : ""),
                    [key, soft, last] { rdd::DbSeek(key, rt::Usual(soft), last); }};
        }
        if (roll < 63) {
            rt::Usual key = chance(60) ? rt::Usual(keyText(pick(0, 520))) : rt::Usual();
            rt::Usual amt = chance(50) ? amount() : rt::Usual();
            rt::Usual name = chance(40) ? rt::Usual("w" + std::to_string(pick(0, 9999))) : rt::Usual();
            rt::Usual note = chance(15) ? rt::Usual(std::string(pick(0, 90), 'm') + "!") : rt::Usual();
            return {"write " + zor40::valueText(key) + " " + zor40::valueText(amt) + " " + zor40::valueText(note),
                    [key, name, amt, note] { change(key, name, amt, note); }};
        }
        if (roll < 67) {
            rt::Usual key(keyText(pick(0, 520)));
            rt::Usual amt = amount();
            return {"append " + zor40::valueText(key), [key, amt] {
                        if (!rdd::DbAppend()) return;
                        rdd::FieldPut(1, key);
                        rdd::FieldPut(3, amt);
                        rdd::DbCommit();
                        rdd::DbUnlock();
                    }};
        }
        if (roll < 71) {
            bool del = chance(55);
            return {del ? "delete" : "recall", [del] {
                        if (rdd::Eof() || !rdd::RLock()) return;
                        del ? rdd::DbDelete() : rdd::DbRecall();
                        rdd::DbUnlock();
                    }};
        }
        if (roll < 76) {
            static const char* filters[] = {"AMT > 0", "OK", "K >= 'K02'", "!DELETED() .AND. AMT < 20", ""};
            std::string text = filters[pick(0, 4)];
            if (text.empty()) return {"clear filter", [] { rdd::DbClearFilter(); }};
            return {"filter " + text, [text] { rdd::DbSetFilter(rt::MacroCompile(text), rt::Usual(text)); }};
        }
        if (roll < 81 && order != 0) {
            if (chance(30)) return {"clear scopes", [] {
                                        rdd::OrdScope(0, rt::Usual());
                                        rdd::OrdScope(1, rt::Usual());
                                    }};
            rt::Usual low, high;
            if (order == kTagKey) {
                uint32_t a = pick(0, 520), b = pick(0, 520);
                low = rt::Usual(keyText(std::min(a, b)).substr(0, 4));
                high = rt::Usual(keyText(std::max(a, b)));
            } else {
                // Descending: the top scope is the higher amount.
                rt::Usual x = amount(), y = amount();
                low = x.asDouble() > y.asDouble() ? x : y;
                high = x.asDouble() > y.asDouble() ? y : x;
            }
            return {"scope " + zor40::valueText(low) + " " + zor40::valueText(high), [low, high] {
                        rdd::OrdScope(0, low);
                        rdd::OrdScope(1, high);
                    }};
        }
        if (roll < 90) {
            // The second connection writes a record, appends or deletes one.
            uint32_t n = pick(1, count);
            uint32_t what = pick(0, 9);
            rt::Usual key(keyText(pick(0, 520)));
            rt::Usual amt = amount();
            Plan p{"other writes " + std::to_string(n) + " (" + std::to_string(what) + ")", [n, what, key, amt] {
                       if (what == 0) {
                           if (!rdd::DbAppend()) return;
                           rdd::FieldPut(1, key);
                           rdd::FieldPut(3, amt);
                           rdd::DbCommit();
                           rdd::DbUnlock();
                           return;
                       }
                       rdd::DbGoto(rt::Usual(int32_t(n)));
                       if (what == 1) {
                           if (!rdd::RLock()) return;
                           rdd::Deleted() ? rdd::DbRecall() : rdd::DbDelete();
                           rdd::DbUnlock();
                           return;
                       }
                       change(what < 6 ? key : rt::Usual(), rt::Usual("other"), what > 3 ? amt : rt::Usual(),
                              rt::Usual());
                   }};
            p.otherWriter = true;
            return p;
        }
        int32_t n = chance(50) ? 1 : -1;
        return {"skip " + std::to_string(n), [n] { rdd::DbSkip(n); }};
    }

    // Runs the step on the selected area of each pair; "" when they agree.
    std::string run(const Plan& p) {
        if (p.otherWriter) {
            for (rdd::WorkArea* a : {other, otherLocal}) {
                rdd::AreaSelection selection(a->uiArea);
                p.run();
            }
            // The areas learn of it as a user's refresh makes them: the record
            // read again, or at the end the end of the table taken again (the
            // record number past the end may be another's record by now).
            for (rdd::WorkArea* a : {remote, local}) {
                rdd::AreaSelection selection(a->uiArea);
                if (rdd::Eof()) {
                    rdd::DbGoBottom();
                    rdd::DbSkip(1);
                } else {
                    rdd::DbSkip(0);
                }
            }
        } else {
            for (rdd::WorkArea* a : {remote, local}) {
                rdd::AreaSelection selection(a->uiArea);
                p.run();
            }
        }
        return zct::sameRecord(remote, local);
    }

    // Every record field by field, and every tag's order of records.
    void expectSameFiles() {
        rdd::WorkArea* a = openLocal("mix.dbf", "FA");
        ASSERT_NE(a, nullptr);
        rdd::WorkArea* b = openLocal("mixl.dbf", "FB");
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->lRecCount, b->lRecCount);
        for (uint32_t n = 1; n <= a->lRecCount; ++n) {
            for (rdd::WorkArea* x : {a, b}) ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(x, n), rdd::SUCCESS);
            ASSERT_EQ(zct::sameRecord(a, b), "") << "record " << n;
        }
        for (uint32_t order : {kTagKey, kTagAmountDesc}) {
            std::vector<uint32_t> walks[2];
            int i = 0;
            for (rdd::WorkArea* x : {a, b}) {
                rdd::AreaSelection selection(x->uiArea);
                rdd::OrdSetFocus(rt::Usual(int32_t(order)));
                for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) walks[i].push_back(rdd::RecNo());
                ++i;
            }
            EXPECT_EQ(walks[0], walks[1]) << "tag " << order;
        }
        closeArea(a);
        closeArea(b);
    }

    std::mt19937 rng;
    rdd::WorkArea* remote = nullptr;
    rdd::WorkArea* local = nullptr;
    rdd::WorkArea* other = nullptr;
    rdd::WorkArea* otherLocal = nullptr;
};

TEST_P(RandomMix, EveryStepEqualsTheLocalDriverAndTheFilesEndEqual) {
    const auto [seed, order] = GetParam();
    rng.seed(seed * 7919u + order);
    rdd::SetDeleted(seed % 2 == 0);
    remote = openRemote("MIX", "R");
    ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    local = openLocal("mixl.dbf", "L");
    ASSERT_NE(local, nullptr);
    otherLocal = openLocal("mixl.dbf", "L2");
    ASSERT_NE(otherLocal, nullptr);
    // The second writer has a connection of its own.
    zor40::ConnHandle first = conn;
    ASSERT_TRUE(zor40::openHttpConnection("127.0.0.1", "u", "p", port()));
    ASSERT_NE(zor40::currentConnection(), first);
    other = openRemote("MIX", "W");
    ASSERT_NE(other, nullptr) << lastRaisedDescription();
    ASSERT_NE(info(other).pConn, info(remote).pConn);
    zor40::setCurrentConnection(first);
    for (rdd::WorkArea* a : {remote, local}) {
        rdd::AreaSelection selection(a->uiArea);
        rdd::OrdSetFocus(rt::Usual(int32_t(order)));
        rdd::DbGoTop();
    }
    ASSERT_EQ(zct::sameRecord(remote, local), "");
    std::string history;
    for (int i = 0; i < kMixSteps; ++i) {
        // Records both areas know of (the other's appends reach each at its own pace).
        Plan p = draw(order, std::min(remote->lRecCount, local->lRecCount));
        history += p.text + "; ";
        std::string diff = run(p);
        ASSERT_EQ(diff, "") << "seed " << seed << " order " << order << " step " << i << ": " << history;
    }
    for (rdd::WorkArea* a : {remote, other, local, otherLocal}) closeArea(a);
    expectSameFiles();
}

std::string mixName(const ::testing::TestParamInfo<std::tuple<uint32_t, uint32_t>>& p) {
    return "Seed" + std::to_string(std::get<0>(p.param)) +
           (std::get<1>(p.param) == kTagKey ? "KeyOrder" : "AmountDescending");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomMix,
                         ::testing::Combine(::testing::ValuesIn(mixSeeds()), ::testing::Values(kTagKey, kTagAmountDesc)),
                         mixName);

}  // namespace
