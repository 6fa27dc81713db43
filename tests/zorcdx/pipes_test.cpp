// Record-number pipes: the Part's edge cases as one table, a random sequence of
// sets, gets and deletes against a std::map model, and the area pipes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/pipes.h"

namespace {

using namespace zorcdx;

// Owns one Pipe for a test. set stores back the pointer that PipeSet returns, because PipeSet may
// hand back a different pipe when it grows.
struct PipeHolder {
    Pipe* p;
    explicit PipeHolder(uint32_t n) : p(PipeAlloc(n)) {}
    ~PipeHolder() { PipeFree(p); }
    void set(uint32_t k, uint32_t v, uint32_t next = 0, uint32_t prev = 0) { p = PipeSet(p, k, v, next, prev); }
    // Returns a copy of the entry for key k, or an all-zero entry when k is absent.
    PipeEntry entry(uint32_t k) {
        bool found = false;
        PipeEntry* e = PipeSeek(p, k, found);
        return found ? *e : PipeEntry{0, 0, 0, 0};
    }
};

TEST(Pipes, GrowthKeepsOneFreeEntryAndTheNewCapacity) {
    PipeHolder h(50);
    for (uint32_t k = 1; k <= 49; ++k) h.set(k * 10, k);
    // With capacity 50, the 49 entries plus the free one fill every slot. The next set, whatever
    // its key, doubles the capacity to 100.
    EXPECT_EQ(h.p->Length, 50u);
    EXPECT_EQ(h.p->Last, 49u);
    h.set(10, 99);  // an update grows the pipe as well
    EXPECT_EQ(h.p->Length, 100u);
    EXPECT_EQ(h.p->Last, 49u);
    EXPECT_EQ(PipeGet(h.p, 10), 99u);
    for (uint32_t k = 50; k <= 99; ++k) h.set(k * 10, k);
    EXPECT_EQ(h.p->Length, 100u);  // 99 entries and the free one fit without growing again
    EXPECT_EQ(h.p->Last, 99u);
    // Key 5 would be the hundredth entry and leave no free slot, so this set doubles the capacity
    // to 200. Key 5 sorts first, and the free slot after the last entry stays all zero.
    h.set(5, 1);
    EXPECT_EQ(h.p->Length, 200u);
    PipeEntry& free = h.p->first[h.p->Last];
    EXPECT_EQ(free.key, 0u);
    EXPECT_EQ(free.value, 0u);
}

TEST(Pipes, EdgeCases) {
    struct Case {
        const char* what;
        void (*run)(PipeHolder&);
    };
    // Each case runs on its own fresh pipe of capacity 4, so no case sees another case's entries.
    const Case cases[] = {
        {"zero links keep the stored ones",
         [](PipeHolder& h) {
             h.set(7, 3, 8, 6);
             // This second set passes links of 0 for a key that exists, so only the value changes
             // and next and previous keep 8 and 6.
             h.set(7, 4, 0, 0);
             PipeEntry e = h.entry(7);
             EXPECT_EQ(e.value, 4u);
             EXPECT_EQ(e.next, 8u);
             EXPECT_EQ(e.previous, 6u);
         }},
        {"a new key with zero links stores zeros",
         [](PipeHolder& h) {
             h.set(9, 1);
             EXPECT_EQ(h.entry(9).next, 0u);
             EXPECT_EQ(h.entry(9).previous, 0u);
         }},
        {"a missing key reads 0 and does not delete",
         [](PipeHolder& h) {
             h.set(1, 1);
             EXPECT_EQ(PipeGet(h.p, 2), 0u);
             EXPECT_FALSE(PipeDel(h.p, 2));
             EXPECT_EQ(h.p->Last, 1u);
         }},
        {"deleting the only entry empties the pipe",
         [](PipeHolder& h) {
             h.set(5, 50);
             EXPECT_TRUE(PipeDel(h.p, 5));
             EXPECT_EQ(h.p->Last, 0u);
             EXPECT_EQ(h.p->first[0].key, 0u);
         }},
        {"deleting the middle of three keeps the others in order",
         [](PipeHolder& h) {
             h.set(30, 3);
             h.set(10, 1);
             h.set(20, 2);
             // Entries are kept packed and sorted by key. Deleting key 20 shifts key 30 down to
             // index 1, and index 2 becomes the zeroed free entry.
             EXPECT_TRUE(PipeDel(h.p, 20));
             ASSERT_EQ(h.p->Last, 2u);
             EXPECT_EQ(h.p->first[0].key, 10u);
             EXPECT_EQ(h.p->first[0].value, 1u);
             EXPECT_EQ(h.p->first[1].key, 30u);
             EXPECT_EQ(h.p->first[1].value, 3u);
             EXPECT_EQ(h.p->first[2].key, 0u);
         }},
        {"keys compare unsigned",
         [](PipeHolder& h) {
             // If keys were compared as signed, 0x80000000 would sort before 1. Compared unsigned,
             // it sorts after 1.
             h.set(0x80000000u, 2);
             h.set(1, 1);
             EXPECT_EQ(h.p->first[0].key, 1u);
             EXPECT_EQ(h.p->first[1].key, 0x80000000u);
             EXPECT_EQ(PipeGet(h.p, 0x80000000u), 2u);
         }},
        {"a null pipe answers nothing",
         [](PipeHolder&) {
             bool found = true;
             EXPECT_EQ(PipeSeek(nullptr, 1, found), nullptr);
             EXPECT_FALSE(found);
             EXPECT_EQ(PipeGet(nullptr, 1), 0u);
             EXPECT_FALSE(PipeDel(nullptr, 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipeHolder h(4);
        c.run(h);
    }
}

TEST(Pipes, ARandomSequenceMatchesAMapModel) {
    std::mt19937 rng(20240601);
    PipeHolder h(2);
    std::map<uint32_t, uint32_t> model;
    uint32_t near = 0;  // kept between look-ups, as a walk keeps it
    for (int step = 0; step < 20000; ++step) {
        uint32_t key = 1 + rng() % 700;
        // Half the look-ups ask for a neighbour of the last one's place (or a
        // key between): what the hint is for.
        if (h.p->Last > 0 && rng() % 2) key = h.p->first[std::min(near + 1, h.p->Last - 1)].key + rng() % 2;
        {
            bool found = false, nearFound = true;
            const PipeEntry* e = PipeSeek(h.p, key, found);
            // PipeSeekNear must return the same entry and found flag as PipeSeek whatever the hint
            // is. It writes back into hint the index of that entry, which the next round reuses as
            // near.
            uint32_t hint = rng() % 8 ? near : uint32_t(rng() % 800);  // sometimes stale or past the end
            ASSERT_EQ(PipeSeekNear(h.p, key, nearFound, hint), e) << "step " << step;
            ASSERT_EQ(nearFound, found);
            ASSERT_EQ(hint, uint32_t(e - h.p->first));
            near = hint;
        }
        switch (rng() % 4) {
            case 0:
            case 1: {
                uint32_t v = rng();
                h.set(key, v);
                model[key] = v;
                break;
            }
            // PipeDel answers true exactly when the key was present, which is when map::erase
            // removes one element.
            case 2: EXPECT_EQ(PipeDel(h.p, key), model.erase(key) == 1); break;
            default: {
                auto it = model.find(key);
                ASSERT_EQ(PipeGet(h.p, key), it == model.end() ? 0u : it->second) << "step " << step;
            }
        }
        // After every step, the entry count equals the model's size and at least one slot stays
        // free.
        ASSERT_EQ(h.p->Last, model.size());
        ASSERT_LT(h.p->Last, h.p->Length);
    }
    // The final check walks the model in ascending key order, so the pipe's entries must be sorted
    // the same way with matching values.
    size_t i = 0;
    for (auto [k, v] : model) {
        EXPECT_EQ(h.p->first[i].key, k);
        EXPECT_EQ(h.p->first[i].value, v);
        ++i;
    }
}

// Batches of sets, with keys repeated, links of 0 and growth, leave the pipe
// exactly as the same sets one by one do: capacity, entries and free entry.
TEST(Pipes, SetManyEqualsTheSetsOneByOne) {
    std::mt19937 rng(7);
    for (uint32_t start : {0u, 1u, 2u, 5u, 50u}) {
        // The starting capacities include 0 and 1, so growth from the smallest pipes is covered as
        // well.
        PipeHolder one(start), many(start);
        for (int round = 0; round < 300; ++round) {
            std::vector<PipeEntry> batch(1 + rng() % 40);
            for (PipeEntry& e : batch)
                e = {1 + uint32_t(rng() % 400), uint32_t(rng()), rng() % 3 ? uint32_t(rng() % 9) : 0u,
                     rng() % 3 ? uint32_t(rng() % 9) : 0u};
            for (const PipeEntry& e : batch) one.set(e.key, e.value, e.next, e.previous);
            many.p = PipeSetMany(many.p, batch.data(), batch.size());
            ASSERT_EQ(many.p->Length, one.p->Length) << "start " << start << " round " << round;
            ASSERT_EQ(many.p->Last, one.p->Last) << "start " << start << " round " << round;
            // The loop runs through index Last, so the free entry must match in both pipes too.
            for (uint32_t i = 0; i <= one.p->Last; ++i) {
                const PipeEntry &x = one.p->first[i], &y = many.p->first[i];
                ASSERT_TRUE(x.key == y.key && x.value == y.value && x.next == y.next && x.previous == y.previous)
                    << "start " << start << " round " << round << " entry " << i;
            }
        }
    }
}

TEST(Pipes, AreaPipesMapRecordsAndPositionsBothWays) {
    AreaInfo info;
    info.aOrderPointers = PipeAlloc(kAreaPipeCapacity);
    info.aRecnoPointers = PipeAlloc(kAreaPipeCapacity);
    // Record 7 is placed at position 3, with links 4 and 2. aRecnoPointers is keyed by position,
    // so seeking 3 there finds the links. Looking up 3 as a record number finds nothing and
    // answers 0.
    AreaPipeSet(info, 7, 3, 4, 2);
    EXPECT_EQ(AreaPipeGetRecnoPos(info, 7), 3u);
    EXPECT_EQ(AreaPipeGetPosRecno(info, 3), 7u);
    EXPECT_EQ(AreaPipeGetRecnoPos(info, 3), 0u);
    bool found = false;
    EXPECT_EQ(PipeSeek(info.aRecnoPointers, 3, found)->next, 4u);
    PipeFree(info.aOrderPointers);
    PipeFree(info.aRecnoPointers);
}

}  // namespace
