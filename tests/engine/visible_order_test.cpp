// The visible records' numbering of a table object against a walk of the
// served area: after random deletions, recalls, appends, key changes, scopes,
// orders (ascending, descending, with a FOR condition, unique), filters and
// SET DELETED switched, every record's position, every position's record and
// the count equal what GoTop and Skip(1) visit. Changes go through a second
// table object on the same file as well (shared), whose notes the first must
// see; an exclusive open keeps its appended records in memory. Seeds fixed;
// ZOR_VISIBLE_ORDER_SEEDS runs more.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/tables/served_table.h"
#include "engine/tables/visible_order.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/macro.h"
#include "served_tables.h"

namespace fs = std::filesystem;

namespace {

using namespace servedtables;

std::string nameFor(std::mt19937& rng) { return "N" + std::to_string(rng() % 60); }

// KEYS: NAME C(6), NUM N(5); tags NAME, NUM descending, BIG (NUM > 500) and
// UNAME (unique NAME); some records deleted.
void makeTable(const fs::path& file, std::mt19937& rng) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    rt::Usual structure(rt::Array{fieldOf("NAME", "C", 6, 0), fieldOf("NUM", "N", 5, 0)});
    ASSERT_TRUE(rdd::DbCreate(file.string(), structure, "DBFCDX", true, false, "KEYS"));
    for (int i = 1; i <= 160; ++i) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(nameFor(rng)));
        rdd::FieldPut(2, rt::Usual(int32_t(rng() % 1000)));
        if (rng() % 6 == 0) rdd::DbDelete();
    }
    makeTags({Tag{"NAME", "NAME", "", false, false}, Tag{"NUM", "NUM", "", true, false},
              Tag{"BIG", "NAME", "NUM > 500", false, false}, Tag{"UNAME", "NAME", "", false, true}});
    rdd::DbCloseArea();
}

// A table object's table and numbering, with the view count it keeps.
struct Object {
    std::unique_ptr<engine::ServedTable> table;
    engine::VisibleOrder visible;
    uint64_t viewCount = 0;
    uint64_t seenChanges = 0;
    // As a table object does before each command: another object's appends
    // show in the record count once the header is read again.
    void catchUp(rdd::WorkArea& a) {
        if (table->changeCount() == seenChanges) return;
        seenChanges = table->changeCount();
        if (a.fShared) rdd::dispatch<rdd::Slot::ReadDBHeader>(&a);
    }
};

// What GoTop and Skip(1) visit.
std::vector<uint32_t> walkOf(rdd::WorkArea& a) {
    std::vector<uint32_t> seen;
    rdd::dispatch<rdd::Slot::GoTop>(&a);
    while (!a.fEof && seen.size() <= a.lRecCount) {
        seen.push_back(a.lRecno);
        if (rdd::dispatch<rdd::Slot::Skip>(&a, 1) != rdd::SUCCESS) break;
    }
    return seen;
}

// One random change through `o`, noted as the table commands note it.
void change(Object& o, std::mt19937& rng, std::string& done) {
    o.table->run(rt::Symbol("CHANGE"), [&](rdd::WorkArea& a) {
        o.catchUp(a);
        const uint32_t recno = 1 + rng() % a.lRecCount;
        const int what = int(rng() % 12);
        if (what <= 2) {
            // A deletion mark set or cleared; now and then one the engine is not told of.
            rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
            rdd::DbLockInfo lock;
            lock.itmRecID = rt::Usual(double(recno));
            lock.uiMethod = rdd::DBLM_EXCLUSIVE;
            if (a.fShared) rdd::dispatch<rdd::Slot::Lock>(&a, &lock);
            bool on = what != 2;
            on ? rdd::dispatch<rdd::Slot::DeleteRecord>(&a) : rdd::dispatch<rdd::Slot::Recall>(&a);
            rdd::dispatch<rdd::Slot::GoCold>(&a);
            if (a.fShared) rdd::dispatch<rdd::Slot::Unlock>(&a, rt::Usual());
            if (rng() % 5 == 0) {
                o.table->noteChange();
                done += " unknown-mark " + std::to_string(recno);
            } else {
                o.table->noteMark(recno, on);
                done += (on ? " delete " : " recall ") + std::to_string(recno);
            }
        } else if (what <= 4) {
            rdd::dispatch<rdd::Slot::Append>(&a, false);
            rdd::dispatch<rdd::Slot::PutValue>(&a, 0, rt::Usual(nameFor(rng)));
            rdd::dispatch<rdd::Slot::PutValue>(&a, 1, rt::Usual(int32_t(rng() % 1000)));
            rdd::dispatch<rdd::Slot::GoCold>(&a);
            if (a.fShared) rdd::dispatch<rdd::Slot::Unlock>(&a, rt::Usual());
            o.table->noteChangeKeepingMarks();
            done += " append " + std::to_string(a.lRecno);
        } else if (what <= 6) {
            rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
            rdd::DbLockInfo lock;
            lock.itmRecID = rt::Usual(double(recno));
            lock.uiMethod = rdd::DBLM_EXCLUSIVE;
            if (a.fShared) rdd::dispatch<rdd::Slot::Lock>(&a, &lock);
            rdd::dispatch<rdd::Slot::PutValue>(&a, uint32_t(what - 5), what == 5 ? rt::Usual(nameFor(rng))
                                                                               : rt::Usual(int32_t(rng() % 1000)));
            rdd::dispatch<rdd::Slot::GoCold>(&a);
            if (a.fShared) rdd::dispatch<rdd::Slot::Unlock>(&a, rt::Usual());
            o.table->noteChangeKeepingMarks();
            done += " key " + std::to_string(recno);
        } else if (what == 7) {
            rdd::DbOrderInfo info;
            info.itmOrder = rt::Usual(int32_t(rng() % 5));
            rdd::dispatch<rdd::Slot::OrderListFocus>(&a, &info);
            done += " order " + std::to_string(a.uiOrder);
        } else if (what == 8 && a.uiOrder != 0) {
            // Scopes in the order's key type.
            bool numeric = a.uiOrder == 2;
            rt::Usual low = numeric ? rt::Usual(int32_t(rng() % 500)) : rt::Usual("N" + std::to_string(rng() % 30));
            rt::Usual high = numeric ? rt::Usual(int32_t(500 + rng() % 500)) : rt::Usual("N" + std::to_string(30 + rng() % 30));
            if (numeric) std::swap(low, high);  // descending: the top scope is the higher key
            if (rng() % 3 == 0) {
                setOrderInfo(a, rdd::DBOI_SCOPETOPCLEAR, rt::Usual());
                setOrderInfo(a, rdd::DBOI_SCOPEBOTTOMCLEAR, rt::Usual());
                done += " noscope";
            } else {
                setOrderInfo(a, rdd::DBOI_SCOPETOP, low);
                setOrderInfo(a, rdd::DBOI_SCOPEBOTTOM, high);
                done += " scope";
            }
            ++o.viewCount;
        } else if (what == 9) {
            o.table->setDeleted(!o.table->deleted());
            done += o.table->deleted() ? " set-deleted-on" : " set-deleted-off";
        } else if (what == 10) {
            if (a.fFilter) {
                rdd::dispatch<rdd::Slot::ClearFilter>(&a);
                done += " nofilter";
            } else {
                rdd::DbFilterInfo f;
                f.itmCobExpr = rt::MacroCompile("NUM % 3 != 0");
                f.abFilterText = rt::Usual("NUM % 3 != 0");
                f.fFilter = true;
                rdd::dispatch<rdd::Slot::SetFilter>(&a, &f);
                done += " filter";
            }
            ++o.viewCount;
        }
    });
}

// The numbering of `o` against the walk of its area.
void check(Object& o, const std::string& done) {
    o.table->run(rt::Symbol("CHECK"), [&](rdd::WorkArea& a) {
        o.catchUp(a);
        rdd::dispatch<rdd::Slot::GoTo>(&a, 1 + a.lRecCount / 2);
        o.visible.refresh(*o.table, a, o.viewCount);
        const std::vector<uint32_t> walk = walkOf(a);
        // The ends before the count: in an order they come without it.
        ASSERT_EQ(o.visible.first(a), walk.empty() ? 0 : walk.front()) << done;
        ASSERT_EQ(o.visible.last(a), walk.empty() ? 0 : walk.back()) << done;
        ASSERT_EQ(o.visible.count(a), walk.size()) << done;
        std::vector<uint32_t> positionOf(a.lRecCount + 2, 0);
        for (size_t i = 0; i < walk.size(); ++i) positionOf[walk[i]] = uint32_t(i + 1);
        for (uint32_t r = 1; r <= a.lRecCount + 1; ++r)
            ASSERT_EQ(o.visible.positionOf(a, r), positionOf[r]) << "record " << r << " after" << done;
        for (uint32_t p = 1; p <= walk.size() + 1; ++p)
            ASSERT_EQ(o.visible.recnoAt(a, p), p <= walk.size() ? walk[p - 1] : 0) << "position " << p << " after" << done;
    });
}

class VisibleOrderOracle : public ::testing::TestWithParam<bool> {
protected:
    TempFolder temp{"visible-order"};
    const fs::path& dir = temp.dir;
};

TEST_P(VisibleOrderOracle, PositionsEqualAWalkOfTheView) {
    const bool shared = GetParam();
    std::vector<uint32_t> seeds{1, 2};
    if (const char* more = std::getenv("ZOR_VISIBLE_ORDER_SEEDS"))
        for (int s = 3; s < 3 + std::atoi(more); ++s) seeds.push_back(uint32_t(s));
    for (uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        const fs::path file = dir / ("keys" + std::to_string(seed) + ".dbf");
        makeTable(file, rng);
        Object first, second;
        first.table = serve(file, shared);
        if (shared) second.table = serve(file, shared);
        std::string done = " seed " + std::to_string(seed) + ":";
        for (int step = 0; step < 120; ++step) {
            change(shared && rng() % 3 == 0 ? second : first, rng, done);
            check(first, done);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, VisibleOrderOracle, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Shared") : std::string("Exclusive"); });

}  // namespace
