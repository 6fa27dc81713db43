/*
 * Runs one crowd member's random steps on the selected shared table: appends, renames, deletions
 * or recalls, AMT increments, and ordered look-ups. A KeepChangedBags holder lives across steps
 * and may be dropped and renewed at each step's start. Appends and record edits share the commit
 * and unlock at the loop's end; increments and look-ups finish in their own branch.
 */
#include "tests/platform/rdd/cdx_crowd_work.h"

#include <optional>
#include <random>
#include <string>

#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/usual.h"

namespace rddtest {

namespace {

// Uppercased so it compares like the uppercased sought key.
std::string upperName() {
    std::string s = rdd::FieldGet(2).string();
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A seek and a run of skips under one hold: each key at least the one before,
// the first at least the key sought.
bool keysInOrder(const std::string& sought, int skips) {
    rdd::BagHold hold(rdd::areaRecord(rdd::Select()));
    rdd::DbSeek(rt::Usual(sought), rt::Usual(true));
    std::string before = sought;
    // Compares up to skips+1 keys, stopping early at end of file; starting `before` at the sought
    // key checks the first key found.
    for (int i = 0; i <= skips && !rdd::Eof(); ++i) {
        const std::string key = upperName();
        if (key < before) return false;
        before = key;
        rdd::DbSkip(1);
    }
    return true;
}

}  // namespace

int crowdWork(int steps, uint32_t seed, uint64_t& increments) {
    std::mt19937 rng(seed);
    auto name = [&rng] {
        std::string s;
        // One to ten characters from seven choices, space included, so keys often repeat.
        for (size_t n = 1 + rng() % 10; n > 0; --n) s += "abcXYZ "[rng() % 7];
        return s;
    };
    auto anyRecord = [&rng] { return rt::Usual(int32_t(1 + rng() % rdd::RecCount())); };
    // As a server answers a request: a change keeps the bag for the reads
    // after it, here for a run of one to three steps.
    std::optional<rdd::KeepChangedBags> keep;
    for (int step = 1; step <= steps; ++step) {
        // Even odds each step of ending the current keep; a new one is then taken.
        if (rng() % 2) keep.reset();
        if (!keep) keep.emplace(rdd::areaRecord(rdd::Select()));
        const uint32_t what = rng() % 10;
        // One step in ten appends, and an empty table always does, so anyRecord never divides by
        // zero.
        if (what == 0 || rdd::RecCount() == 0) {
            if (!rdd::DbAppend()) return step;
            // For example, seed 3 at step 12 gives ID 300012.
            rdd::FieldPut(1, rt::Usual(int32_t(seed * 100000 + uint32_t(step))));
            rdd::FieldPut(2, rt::Usual(name()));
            rdd::FieldPut(3, rt::Usual(0));
        } else if (what <= 2) {
            rdd::DbGoto(anyRecord());
            // A record locked elsewhere ends the step with nothing to commit.
            if (!rdd::RLock()) continue;
            if (what == 1) rdd::FieldPut(2, rt::Usual(name()));
            if (what == 2) {
                if (rng() % 2)
                    rdd::DbDelete();
                else
                    rdd::DbRecall();
            }
        } else if (what <= 6) {
            rdd::DbGoto(anyRecord());
            if (!rdd::RLock()) continue;
            rdd::FieldPut(3, rt::Usual(double(rdd::FieldGet(3).toInt64() + 1)));
            // Counted only once both the commit and the unlock succeed.
            if (!rdd::DbCommit() || !rdd::DbUnlock()) return step;
            ++increments;
            continue;
        } else {
            std::string sought = name();
            for (char& c : sought) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (!keysInOrder(sought, 15)) return step;
            continue;
        }
        if (!rdd::DbCommit() || !rdd::DbUnlock()) return step;
    }
    return 0;
}

}  // namespace rddtest
