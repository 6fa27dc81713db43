#include "engine/tableserver/replies.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/tables/paths.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/dbf/read_run.h"
#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"

namespace engine {
namespace {

namespace tf = zor40::table;

uint32_t flagsOf(bool eof, bool bof, bool deleted) {
    return (eof ? tf::kFlagEof : 0) | (bof ? tf::kFlagBof : 0) | (deleted ? tf::kFlagDeleted : 0);
}

bool currentDeleted(rdd::WorkArea& a) {
    bool deleted = false;
    rdd::dispatch<rdd::Slot::Deleted>(&a, &deleted);
    return deleted;
}

// Where an entry of the block is written: its record, its position and its
// link to the next position, set once the block knows whether a next
// visible record exists.
struct EntryAt {
    uint32_t recno, position;
    size_t next;
};

// The values of a reply lie in the frame's array of reply values; its block
// in them, an entry in the block, the entry's data in it, the BLOB values in that.
constexpr int kWindowDepth = 2;
constexpr int kBlobValuesDepth = 5;

void writeArray(zor40::BlobWriter& w, ReadyValues& ready, const rt::Array& values, int depth) {
    if (!w.array(values, depth))
        ready.fits = false;
    else if (!zor40::readersTakeWhole(values))
        ready.whole = false;
}

// The skip window. Most replies send the window their order kept: its bytes
// are kept with it (the window is held meanwhile, so its identity cannot
// pass to another).
void writeWindow(zor40::BlobWriter& w, ReadyValues& ready, const rt::Usual& window) {
    if (!window.isArray()) return w.nil();
    struct Kept {
        rt::Usual window;
        std::string bytes;
        bool fits = true, whole = true;
    };
    thread_local Kept kept;
    if (!kept.window.isArray() || !kept.window.array().sameAs(window.array())) {
        kept.window = window;
        kept.bytes.clear();
        zor40::BlobWriter k(kept.bytes);
        ReadyValues state;
        writeArray(k, state, window.array(), kWindowDepth);
        kept.fits = state.fits;
        kept.whole = state.whole;
    }
    w.elements(kept.bytes);
    ready.fits = ready.fits && kept.fits;
    ready.whole = ready.whole && kept.whole;
}

// The record's BLOB values; a table without memo fields has none to read.
void writeBlobValues(zor40::BlobWriter& w, ReadyValues& ready, rdd::WorkArea& a) {
    for (uint32_t i = 0; i < a.uiFieldCount; ++i)
        if (a.lpFields[i].uiType == rdd::VT_MEMO) return writeArray(w, ready, blobValues(a), kBlobValuesDepth);
    w.close(w.open(), 0);
}

// One list entry of the record the area stands on, written with no link yet.
void writeEntry(zor40::BlobWriter& w, ReadyValues& ready, std::vector<EntryAt>& entries, rdd::WorkArea& a,
                bool inTransaction, uint32_t flags, uint32_t position) {
    const size_t entry = w.open();
    const size_t flagsAt = w.size();
    w.integer(int32_t(flags));
    w.integer(int32_t(a.lRecno));
    const size_t data = w.open();
    recordImage(a, w.stringSpace(size_t(a.uiRecSize) + 1), inTransaction);
    if (currentDeleted(a)) w.setInteger(flagsAt, int32_t(flags | tf::kFlagDeleted));
    w.nil();
    writeBlobValues(w, ready, a);
    w.close(data, tf::kDataLength);
    w.nil();
    w.integer(int32_t(position));
    entries.push_back({a.lRecno, position, w.size()});
    w.integer(0);
    w.integer(int32_t(position > 1 ? position - 1 : 0));
    w.close(entry, tf::kEntryLength);
}

// Whether a visible record follows `recno` in the view: the count tells when
// it is at hand, else one step of the area does. Moves the area.
bool nextVisible(rdd::WorkArea& a, VisibleOrder& visible, uint32_t recno, uint32_t position) {
    if (std::optional<uint32_t> count = visible.knownCount()) return position < *count;
    if (a.lRecno != recno || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
    return rdd::dispatch<rdd::Slot::Skip>(&a, 1) == rdd::SUCCESS && !a.fEof;
}

rt::Usual keyHere(rdd::WorkArea& a) { return orderInfo(a, rdd::DBOI_KEYVAL, a.uiOrder); }

// {{record, key}, {record, key}} of the lowest and the highest key of the order.
rt::Usual orderWindow(rdd::WorkArea& a, VisibleOrder& visible) {
    uint32_t first = visible.first(a);
    if (first == 0) return rt::Usual();
    if (a.lRecno != first || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, first);
    rt::Usual low = keyHere(a);
    uint32_t last = visible.last(a);
    if (last == 0) return rt::Usual();
    if (a.lRecno != last || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, last);
    rt::Usual high = keyHere(a);
    if (orderInfo(a, rdd::DBOI_ISDESC, a.uiOrder).asLogic()) {
        std::swap(first, last);
        std::swap(low, high);
    }
    return rt::Usual(rt::Array{rt::Usual(rt::Array{rt::Usual(int32_t(first)), low}),
                               rt::Usual(rt::Array{rt::Usual(int32_t(last)), high})});
}

}  // namespace

// The window is the order's alone: read again only when the order's bag
// changed (or the view did), not on every reply. A hot record may hold a key
// that its tags do not show yet (the window's moves write it first, as
// always), and inside a transaction of the local driver its journal answers
// for the keys' values: neither is kept.
rt::Usual skipWindow(rdd::WorkArea& a, VisibleOrder& visible) {
    if (a.uiOrder == 0) return rt::Usual();
    std::optional<rdd::OrderStamp> stamp;
    if (!a.fHot && !transactionOpen(a)) stamp = rdd::heldOrderStamp(&a);
    if (stamp)
        if (const rt::Usual* kept = visible.keptWindow(*stamp)) return *kept;
    rt::Usual window = orderWindow(a, visible);
    // The moves may have refreshed or changed the bag: kept only when it stayed.
    if (stamp && !a.fHot && rdd::heldOrderStamp(&a) == stamp) visible.keepWindow(*stamp, window);
    return window;
}

rt::Usual orderInfo(rdd::WorkArea& a, uint32_t code, uint32_t n) {
    rdd::DbOrderInfo info;
    info.itmOrder = rt::Usual(int32_t(n));
    if (rdd::dispatch<rdd::Slot::OrderInfo>(&a, code, &info) != rdd::SUCCESS) return rt::Usual();
    return info.itmResult;
}

NavigationReply navigationReply(rdd::WorkArea& a, VisibleOrder& visible, const rt::Usual& result, int direction,
                                uint32_t listBlock) {
    // The block's records in record order (the natural order) come from one read.
    rdd::ReadRun run(&a, listBlock);
    const uint32_t landing = a.lRecno;
    const uint32_t order = a.uiOrder;
    const bool eof = a.fEof, bof = a.fBof, found = a.fFound;
    const bool deleted = !eof && currentDeleted(a);
    NavigationReply out;
    ReadyValues& ready = out.reply.ready;
    // The block and the window are written as they go out, after the values before them.
    const size_t perRecord = size_t(a.uiRecSize) + 96;
    ready.bytes.reserve(64 + perRecord * (std::min<size_t>(listBlock, 64) + 1));
    zor40::BlobWriter w(ready.bytes);
    thread_local std::vector<EntryAt> entries;
    entries.clear();
    const size_t block = w.open();
    uint32_t position = 0;
    if (!eof) {
        // A reply only reads: a transaction stays open or closed through it.
        const bool inTransaction = transactionOpen(a);
        position = visible.positionOf(a, landing);
        if (a.lRecno != landing || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
        writeEntry(w, ready, entries, a, inTransaction, flagsOf(false, bof, false), position);
        // The next visible records in the direction of travel are the area's
        // own next records, the positions next to the landing one.
        const int step = direction < 0 ? -1 : 1;
        const std::optional<uint32_t> count = visible.knownCount();
        bool ended = false;  // the view has no more records in the direction of travel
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
            writeEntry(w, ready, entries, a, inTransaction, 0, uint32_t(at));
        }
        // Each entry's next position: the entry after it in the block going
        // forward (the one before it going back) shows it exists; the last
        // one forward and the landing one going back are asked.
        for (size_t i = 0; i < entries.size(); ++i) {
            const EntryAt& e = entries[i];
            const bool edge = step > 0 ? i + 1 == entries.size() : i == 0;
            const bool next =
                !edge || (e.position && !(step > 0 && ended) && nextVisible(a, visible, e.recno, e.position));
            w.setInteger(e.next, int32_t(next && e.position ? e.position + 1 : 0));
        }
    }
    w.close(block, uint32_t(entries.size()));
    if (entries.size() > zor40::kMaxArrayPositions) ready.whole = false;
    writeWindow(w, ready, skipWindow(a, visible));
    ready.count = uint32_t(tf::kReplyLength - tf::kReplyBlock);
    // Back on the landing record; an area that never left it keeps its
    // buffer (an appended record stays hot, and is written once, with the
    // values that follow, instead of once more blank now).
    if (a.lRecno != landing || a.fEof != eof) rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
    // Counted last: a move above may have found records that another process
    // appended (the order holds their keys), and the client refuses a reply
    // whose records lie past its count.
    rt::Array& head = out.reply.values;
    head = rt::Array(tf::kReplyBlock);
    head[tf::kReplyResult] = result;
    head[tf::kReplyFlags] = rt::Usual(int32_t(flagsOf(eof, bof, deleted)));
    head[tf::kReplyRecno] = rt::Usual(int32_t(landing));
    head[tf::kReplyCount] = rt::Usual(int32_t(a.lRecCount));
    head[tf::kReplyPosition] = rt::Usual(int32_t(position));
    head[tf::kReplyOrder] = rt::Usual(int32_t(order));
    out.position = position;
    out.lastRecno = entries.empty() ? 0 : entries.back().recno;
    return out;
}

rt::Array fieldList(rdd::WorkArea& a) {
    rt::Array fields;
    for (uint32_t i = 0; i < a.uiFieldCount; ++i) {
        const rdd::FieldDesc& f = a.lpFields[i];
        fields.push_back(rt::Usual(rt::Array{rt::Usual(f.symName.name()), rt::Usual(std::string_view(f.cType, 1)),
                                             rt::Usual(int32_t(f.uiLen)), rt::Usual(int32_t(f.uiDec))}));
    }
    return fields;
}

rt::Array initValues(const CallContext& ctx, ServedTable& table, rdd::WorkArea& a) {
    rt::Usual ansi;
    rdd::dispatch<rdd::Slot::Info>(&a, rdd::DBI_ISANSI, &ansi);
    rt::Array init(tf::kInitValues);
    init[tf::kInitFields] = rt::Usual(fieldList(a));
    init[tf::kInitFullPath] = rt::Usual(clientPath(ctx, table.file()));
    init[tf::kInitAnsi] = rt::Usual(ansi.asLogic());
    init[tf::kInitTableInfo] = rt::Usual(0);
    return init;
}

rt::Array orderDescription(const CallContext& ctx, rdd::WorkArea& a, uint32_t n) {
    uint32_t count = uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
    if (n == 0 || n > count) return {};
    rt::Array d(tf::kOrderLength);
    d[tf::kOrderNumber] = rt::Usual(int32_t(n));
    d[tf::kOrderExpression] = orderInfo(a, rdd::DBOI_EXPRESSION, n);
    d[tf::kOrderName] = orderInfo(a, rdd::DBOI_NAME, n);
    d[tf::kOrderIsCond] = rt::Usual(orderInfo(a, rdd::DBOI_ISCOND, n).asLogic());
    d[tf::kOrderCount] = rt::Usual(int32_t(count));
    d[tf::kOrderCondition] = orderInfo(a, rdd::DBOI_CONDITION, n);
    d[tf::kOrderBag] = orderInfo(a, rdd::DBOI_BAGNAME, n);
    d[tf::kOrderDescending] = rt::Usual(orderInfo(a, rdd::DBOI_ISDESC, n).asLogic());
    d[tf::kOrderCustom] = rt::Usual(orderInfo(a, rdd::DBOI_CUSTOM, n).asLogic());
    d[tf::kOrderFullPath] = rt::Usual(clientPath(ctx, orderInfo(a, rdd::DBOI_FULLPATH, n).string()));
    d[tf::kOrderScopeTop] = orderInfo(a, rdd::DBOI_SCOPETOP, n);
    d[tf::kOrderScopeBottom] = orderInfo(a, rdd::DBOI_SCOPEBOTTOM, n);
    return d;
}

void readOrdersAgain(rdd::WorkArea& a) {
    // A hold brings each bag up to date, and the orders with it.
    rdd::BagHold hold(&a);
}

uint32_t orderCount(rdd::WorkArea& a, const rt::Usual& wanted) {
    uint32_t count = uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
    if (!wanted.isNumeric() || wanted.toInt64() <= int64_t(count)) return count;
    readOrdersAgain(a);
    return uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
}

rt::Array allOrderDescriptions(const CallContext& ctx, rdd::WorkArea& a) {
    rt::Array all;
    uint32_t count = uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
    for (uint32_t n = 1; n <= count; ++n) all.push_back(rt::Usual(orderDescription(ctx, a, n)));
    return all;
}

}  // namespace engine
