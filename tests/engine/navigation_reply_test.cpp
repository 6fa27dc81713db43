// The navigation reply's bytes against the reply built as runtime arrays and
// encoded whole (the reference below, the form the engine once sent): random
// tables (character, numeric, date and logic fields, a memo field or none,
// deleted records, no records at all), random moves, writes, locks,
// transactions, orders, scopes, filters and SET DELETED, and each reply
// with a random result, direction and block size. The frame of every reply,
// the values read back from it, what the sender reads of it and where the
// area is left must equal the reference's. Seeds fixed;
// ZOR_NAVIGATION_REPLY_SEEDS runs more. A pin holds one reply's bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/net/wire.h"
#include "engine/tables/served_table.h"
#include "engine/tables/visible_order.h"
#include "engine/tableserver/replies.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/rdd/core/area_owner.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/rdd/dbf/read_run.h"
#include "platform/runtime/macro.h"
#include "served_tables.h"
#include "zor40/wire/table_format.h"

namespace fs = std::filesystem;
namespace tf = zor40::table;

// Named, not anonymous: the tests of a folder build as one unit.
namespace ready_replies {

using namespace servedtables;

// ---- the reference: the reply as arrays ----

uint32_t flagsOf(bool eof, bool bof, bool deleted) {
    return (eof ? tf::kFlagEof : 0) | (bof ? tf::kFlagBof : 0) | (deleted ? tf::kFlagDeleted : 0);
}

bool currentDeleted(rdd::WorkArea& a) {
    bool deleted = false;
    rdd::dispatch<rdd::Slot::Deleted>(&a, &deleted);
    return deleted;
}

rt::Usual blockEntry(rdd::WorkArea& a, uint32_t flags, uint32_t position) {
    std::string image(a.uiRecSize + 1, '\0');
    engine::recordImage(a, image.data(), engine::transactionOpen(a));
    if (currentDeleted(a)) flags |= tf::kFlagDeleted;
    rt::Array data{rt::Usual(image), rt::Usual(), rt::Usual(engine::blobValues(a))};
    uint32_t previous = position > 1 ? position - 1 : 0;
    return rt::Usual(rt::Array{rt::Usual(int32_t(flags)), rt::Usual(int32_t(a.lRecno)), rt::Usual(data), rt::Usual(),
                               rt::Usual(int32_t(position)), rt::Usual(int32_t(0)), rt::Usual(int32_t(previous))});
}

void linkNext(const rt::Usual& entry, bool next) {
    rt::Array e = entry.array();
    const uint32_t position = uint32_t(e.at(tf::kEntryPosition).toInt64());
    e[tf::kEntryNext] = rt::Usual(int32_t(next && position ? position + 1 : 0));
}

bool nextVisible(rdd::WorkArea& a, engine::VisibleOrder& visible, uint32_t recno, uint32_t position) {
    if (std::optional<uint32_t> count = visible.knownCount()) return position < *count;
    if (a.lRecno != recno || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
    return rdd::dispatch<rdd::Slot::Skip>(&a, 1) == rdd::SUCCESS && !a.fEof;
}

rt::Array referenceReply(rdd::WorkArea& a, engine::VisibleOrder& visible, const rt::Usual& result, int direction,
                         uint32_t listBlock) {
    rdd::ReadRun run(&a, listBlock);
    const uint32_t landing = a.lRecno;
    const bool eof = a.fEof, bof = a.fBof, found = a.fFound;
    const bool deleted = !eof && currentDeleted(a);
    rt::Array reply(tf::kReplyLength);
    reply[tf::kReplyResult] = result;
    reply[tf::kReplyRecno] = rt::Usual(int32_t(landing));
    reply[tf::kReplyOrder] = rt::Usual(int32_t(a.uiOrder));
    rt::Array block;
    uint32_t position = 0;
    if (!eof) {
        position = visible.positionOf(a, landing);
        if (a.lRecno != landing || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
        block.push_back(blockEntry(a, flagsOf(false, bof, false), position));
        const int step = direction < 0 ? -1 : 1;
        const std::optional<uint32_t> count = visible.knownCount();
        bool ended = false;
        for (uint32_t k = 1; position && k <= listBlock; ++k) {
            int64_t at = int64_t(position) + step * int64_t(k);
            if (at < 1 || (count && at > int64_t(*count))) {
                ended = true;
                break;
            }
            if (rdd::dispatch<rdd::Slot::Skip>(&a, step) != rdd::SUCCESS || a.fEof || (step < 0 && a.fBof)) {
                ended = true;
                break;
            }
            block.push_back(blockEntry(a, 0, uint32_t(at)));
        }
        for (size_t i = 0; i < block.size(); ++i) {
            const bool edge = step > 0 ? i + 1 == block.size() : i == 0;
            if (!edge) {
                linkNext(block[i], true);
                continue;
            }
            const rt::Array& e = block[i].array();
            const uint32_t recno = uint32_t(e.at(tf::kEntryRecno).toInt64());
            const uint32_t at = uint32_t(e.at(tf::kEntryPosition).toInt64());
            linkNext(block[i], at && !(step > 0 && ended) && nextVisible(a, visible, recno, at));
        }
    }
    reply[tf::kReplyFlags] = rt::Usual(int32_t(flagsOf(eof, bof, deleted)));
    reply[tf::kReplyPosition] = rt::Usual(int32_t(position));
    reply[tf::kReplyBlock] = rt::Usual(block);
    reply[tf::kReplyWindow] = engine::skipWindow(a, visible);
    if (a.lRecno != landing || a.fEof != eof) rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
    reply[tf::kReplyCount] = rt::Usual(int32_t(a.lRecCount));
    return reply;
}

// ---- the frames ----

using Bytes = std::vector<uint8_t>;

// {routing, {0, values...}} as the session sends it.
rt::Array frameOf(const rt::Array& values) {
    rt::Array status{rt::Usual(0)};
    for (const rt::Usual& v : values) status.push_back(v);
    return rt::Array{rt::Usual(int32_t(7)), rt::Usual(status)};
}

Bytes bytesOf(const engine::Blob& b) {
    engine::ByteView v = b.bytes();
    return Bytes(v.begin(), v.end());
}

Bytes referenceFrame(const rt::Array& reply) {
    engine::Blob b;
    EXPECT_TRUE(b.write(frameOf(reply)));
    return bytesOf(b);
}

Bytes readyFrame(const engine::CallReply& r) {
    engine::Blob b;
    EXPECT_TRUE(r.ready.fits && r.ready.whole);
    EXPECT_TRUE(b.write(frameOf(r.values), r.ready.bytes, r.ready.count));
    return bytesOf(b);
}

// ---- the tables ----

std::string nameFor(std::mt19937& rng) { return "N" + std::to_string(rng() % 40); }

void fillRecord(std::mt19937& rng, bool memo) {
    rdd::FieldPut(1, rt::Usual(nameFor(rng)));
    rdd::FieldPut(2, rt::Usual(double(int(rng() % 200000) - 100000) / 100));
    rdd::FieldPut(3, rt::Usual::date(int32_t(2450000 + rng() % 9000)));
    rdd::FieldPut(4, rt::Usual(rng() % 2 == 0));
    if (!memo) return;
    // Memo texts empty, short, or long enough for several blocks.
    const size_t length = rng() % 3 == 0 ? 0 : rng() % 4 == 0 ? 700 + rng() % 900 : rng() % 40;
    rdd::FieldPut(5, rt::Usual(std::string(length, char('a' + rng() % 26))));
}

// T: NAME C(8), AMOUNT N(9,2), DAY D, FLAG L, with `memo` NOTE M; tags
// NAME, AMOUNT descending, POS (AMOUNT > 0).
void makeTable(const fs::path& file, std::mt19937& rng, int records, bool memo) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    rt::Array fields{fieldOf("NAME", "C", 8, 0), fieldOf("AMOUNT", "N", 9, 2), fieldOf("DAY", "D", 8, 0),
                     fieldOf("FLAG", "L", 1, 0)};
    if (memo) fields.push_back(fieldOf("NOTE", "M", 10, 0));
    rt::Usual structure(fields);
    ASSERT_TRUE(rdd::DbCreate(file.string(), structure, "DBFCDX", true, false, "T"));
    for (int i = 0; i < records; ++i) {
        ASSERT_TRUE(rdd::DbAppend());
        fillRecord(rng, memo);
        if (rng() % 5 == 0) rdd::DbDelete();
    }
    makeTags({Tag{"NAME", "NAME", "", false, false}, Tag{"AMOUNT", "AMOUNT", "", true, false},
              Tag{"POS", "NAME", "AMOUNT > 0", false, false}});
    rdd::DbCloseArea();
}

class ReplyTables : public ::testing::Test {
protected:
    TempFolder temp{"navigation-reply"};
    const fs::path& dir = temp.dir;
};

// The local driver's Info codes of transactions: begin, commit, roll back.
constexpr uint32_t kTransactionBegin = 2500;

void lockRecord(rdd::WorkArea& a, uint32_t recno) {
    rdd::DbLockInfo lock;
    lock.itmRecID = rt::Usual(double(recno));
    lock.uiMethod = rdd::DBLM_MULTIPLE;
    if (a.fShared) rdd::dispatch<rdd::Slot::Lock>(&a, &lock);
}

// One random move or change of the area, as the table commands make them.
// Answers what it did, for the failure message.
std::string move(engine::ServedTable& table, rdd::WorkArea& a, uint64_t& viewCount, std::mt19937& rng) {
    const uint32_t recno = 1 + rng() % (a.lRecCount + 2);  // past the end now and then
    switch (rng() % 17) {
        case 0: rdd::dispatch<rdd::Slot::GoTop>(&a); return " top";
        case 1: rdd::dispatch<rdd::Slot::GoBottom>(&a); return " bottom";
        case 2:
        case 3: {
            const int32_t n = int32_t(rng() % 9) - 4;
            rdd::dispatch<rdd::Slot::Skip>(&a, n);
            return " skip " + std::to_string(n);
        }
        case 4: {
            if (a.uiOrder == 0) break;
            rdd::DbSeekInfo info;
            info.itmKey = a.uiOrder == 2 ? rt::Usual(double(int(rng() % 2000) - 1000)) : rt::Usual(nameFor(rng));
            info.fSoft = rng() % 2 == 0;
            info.fLast = rng() % 4 == 0;
            rdd::dispatch<rdd::Slot::Seek>(&a, &info);
            return " seek";
        }
        case 5: {
            rdd::DbOrderInfo info;
            info.itmOrder = rt::Usual(int32_t(rng() % 4));
            rdd::dispatch<rdd::Slot::OrderListFocus>(&a, &info);
            return " order " + std::to_string(a.uiOrder);
        }
        case 6: {
            if (a.uiOrder == 0) break;
            if (rng() % 3 == 0) {
                setOrderInfo(a, rdd::DBOI_SCOPETOPCLEAR, rt::Usual());
                setOrderInfo(a, rdd::DBOI_SCOPEBOTTOMCLEAR, rt::Usual());
            } else if (a.uiOrder == 2) {
                setOrderInfo(a, rdd::DBOI_SCOPETOP, rt::Usual(double(rng() % 1000)));
                setOrderInfo(a, rdd::DBOI_SCOPEBOTTOM, rt::Usual(-double(rng() % 1000)));
            } else {
                setOrderInfo(a, rdd::DBOI_SCOPETOP, rt::Usual("N" + std::to_string(rng() % 20)));
                setOrderInfo(a, rdd::DBOI_SCOPEBOTTOM, rt::Usual("N" + std::to_string(20 + rng() % 20)));
            }
            ++viewCount;
            return " scope";
        }
        case 7: {
            if (a.fFilter) {
                rdd::dispatch<rdd::Slot::ClearFilter>(&a);
            } else {
                rdd::DbFilterInfo f;
                f.itmCobExpr = rt::MacroCompile("FLAG");
                f.abFilterText = rt::Usual("FLAG");
                f.fFilter = true;
                rdd::dispatch<rdd::Slot::SetFilter>(&a, &f);
            }
            ++viewCount;
            return " filter";
        }
        case 8: table.setDeleted(!table.deleted()); return " set-deleted";
        case 9: {
            // A write under a lock, left hot or committed.
            if (a.lRecCount == 0) break;
            const uint32_t at = 1 + rng() % a.lRecCount;
            rdd::dispatch<rdd::Slot::GoTo>(&a, at);
            lockRecord(a, at);
            rdd::AreaSelection selection(table.area());
            fillRecord(rng, a.uiFieldCount > 4);
            if (rng() % 3 == 0) {
                if (currentDeleted(a))
                    rdd::DbRecall();
                else
                    rdd::DbDelete();
            }
            table.noteChange();
            if (rng() % 2) rdd::dispatch<rdd::Slot::GoCold>(&a);
            return " write " + std::to_string(at);
        }
        case 10: {
            rdd::dispatch<rdd::Slot::Append>(&a, false);
            rdd::AreaSelection selection(table.area());
            fillRecord(rng, a.uiFieldCount > 4);
            table.noteChange();
            if (rng() % 2) rdd::dispatch<rdd::Slot::GoCold>(&a);
            return " append " + std::to_string(a.lRecno);
        }
        case 11:
            if (a.fShared) rdd::dispatch<rdd::Slot::Unlock>(&a, rt::Usual());
            return " unlock";
        case 12: {
            // A transaction of the local driver begun, committed or rolled
            // back: inside one its journal answers for the records it wrote.
            const uint32_t code = kTransactionBegin + rng() % 3;
            rt::Usual value;
            rdd::dispatch<rdd::Slot::Info>(&a, code, &value);
            return " transaction " + std::to_string(code) + (engine::transactionOpen(a) ? " open" : " closed");
        }
        default: break;
    }
    rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
    return " goto " + std::to_string(recno);
}

rt::Usual resultFor(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0: return rt::Usual(rng() % 2 == 0);
        case 1: return rt::Usual(int32_t(rng() % 2000) - 1000);
        case 2: return rt::Usual();
        case 3: return rt::Usual(std::string(rng() % 20, 'r'));
        default: return rt::Usual(rt::Array{rt::Usual(1.5), rt::Usual("x")});
    }
}

uint32_t blockFor(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2 + rng() % 8;
        case 3: return 150 + rng() % 100;  // past the table: the view ends first
        default: return rng() % 40;
    }
}

struct AreaState {
    uint32_t recno;
    bool eof, bof, found;
    bool operator==(const AreaState&) const = default;
};
AreaState stateOf(const rdd::WorkArea& a) { return {a.lRecno, a.fEof, a.fBof, a.fFound}; }

class ReadyReplies : public ReplyTables, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadyReplies, TheReadyBytesAreTheBytesOfTheReplyBuiltAsArrays) {
    const bool shared = GetParam();
    std::vector<uint32_t> seeds{1, 2, 3, 4, 5, 6};
    if (const char* more = getenv("ZOR_NAVIGATION_REPLY_SEEDS"))
        for (uint32_t s = 7, n = uint32_t(atoi(more)); s < 7 + n; ++s) seeds.push_back(s);
    for (uint32_t seed : seeds) {
        // As a session's commands run: the local driver keeps a journal per owner.
        rdd::OwnerScope owner(1000 + seed);
        std::mt19937 rng(seed);
        // An empty table now and then; others up to a few blocks long.
        const int records = seed % 3 == 0 ? 0 : int(1 + rng() % 90);
        const fs::path file = dir / ("t" + std::to_string(seed) + ".dbf");
        makeTable(file, rng, records, seed % 2 == 1);
        std::unique_ptr<engine::ServedTable> table = serve(file, shared);
        engine::VisibleOrder visible;
        uint64_t viewCount = 0;
        std::string done = "seed " + std::to_string(seed) + (shared ? " shared" : " exclusive") + ":";
        for (int step = 0; step < 250 && !::testing::Test::HasFailure(); ++step) {
            table->run(rt::Symbol("STEP"), [&](rdd::WorkArea& a) {
                done += move(*table, a, viewCount, rng);
                if (engine::transactionOpen(a) && a.uiOrder) {
                    // In an order, a transaction's own appends and key changes
                    // are not in the tags: a reply there does not even repeat
                    // itself (the area does not come back to where it stood).
                    rdd::DbOrderInfo natural;
                    natural.itmOrder = rt::Usual(int32_t(0));
                    rdd::dispatch<rdd::Slot::OrderListFocus>(&a, &natural);
                    done += " order 0";
                }
                // As the table object answers: the bags held and brought up to date in an order.
                std::optional<rdd::BagHold> hold;
                if (a.uiOrder) hold.emplace(&a);
                visible.refresh(*table, a, viewCount);
                const rt::Usual result = resultFor(rng);
                const int direction = rng() % 3 == 0 ? -1 : 1;
                const uint32_t block = blockFor(rng);
                done += " reply(" + std::to_string(direction) + "," + std::to_string(block) + ")";
                // Either goes first: what one learns of the view must not change what the other sends.
                const bool readyFirst = rng() % 2 == 0;
                rt::Array reference;
                if (!readyFirst) reference = referenceReply(a, visible, result, direction, block);
                const AreaState before = stateOf(a);
                engine::NavigationReply ready = engine::navigationReply(a, visible, result, direction, block);
                const AreaState after = stateOf(a);
                if (readyFirst) reference = referenceReply(a, visible, result, direction, block);
                ASSERT_EQ(after, stateOf(a)) << done;
                ASSERT_EQ(after, before) << done;
                ASSERT_EQ(readyFrame(ready.reply), referenceFrame(reference)) << done;
                // Read back, the values are the reference's.
                ASSERT_EQ(referenceFrame(ready.reply.all()), referenceFrame(reference)) << done;
                ASSERT_EQ(ready.position, uint32_t(reference.at(tf::kReplyPosition).toInt64())) << done;
                const rt::Array& entries = reference.at(tf::kReplyBlock).array();
                ASSERT_EQ(ready.lastRecno,
                          entries.empty() ? 0u : uint32_t(entries.at(entries.size() - 1).array().at(tf::kEntryRecno).toInt64()))
                    << done;
            });
        }
        table.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, ReadyReplies, ::testing::Bool());

// One reply's bytes, as the client has always read them: two records in
// natural order, a block of both, no window.
TEST_F(ReplyTables, OneReplysBytesArePinned) {
    {
        rdd::AreaSelection selection(rdd::firstFreeArea());
        rt::Usual structure(rt::Array{fieldOf("C", "C", 3, 0), fieldOf("N", "N", 2, 0), fieldOf("M", "M", 10, 0)});
        ASSERT_TRUE(rdd::DbCreate((dir / "pin.dbf").string(), structure, "DBFCDX", true, false, "PIN"));
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual(std::string(i, 'x')));
            rdd::FieldPut(2, rt::Usual(int32_t(i)));
            rdd::FieldPut(3, rt::Usual(std::string("m")));
        }
        rdd::DbDelete();
        rdd::DbCloseArea();
    }
    std::unique_ptr<engine::ServedTable> table = serve(dir / "pin.dbf", false);
    engine::VisibleOrder visible;
    Bytes bytes;
    table->run(rt::Symbol("PIN"), [&](rdd::WorkArea& a) {
        rdd::dispatch<rdd::Slot::GoTop>(&a);
        visible.refresh(*table, a, 0);
        bytes = readyFrame(engine::navigationReply(a, visible, rt::Usual(true), 1, 5).reply);
    });
    std::string hex;
    for (uint8_t b : bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex,
              "710100000502000000010400000007000000055a0100005a010000050900000001040000000000000008040000000100"
              "000001040000000000000001040000000100000001040000000200000001040000000100000001040000000000000005"
              "07010000070100000502000000057a0000007a0000000507000000010400000000000000010400000001000000053900"
              "000039000000050300000007110000002078202020312020202020202020203820000100000000050f0000000f000000"
              "050100000007010000006d000100000000010400000001000000010400000002000000010400000000000000057a0000"
              "007a0000000507000000010400000004000000010400000002000000053900000039000000050300000007110000002a"
              "78782020322020202020202020203920000100000000050f0000000f000000050100000007010000006d000100000000"
              "010400000002000000010400000000000000010400000001000000000100000000");
}

}  // namespace ready_replies
