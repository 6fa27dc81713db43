#include "engine/tableserver/replies.h"

#include "engine/tables/paths.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "zor40/wire/table_format.h"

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

// One list entry of the record the area stands on.
rt::Usual blockEntry(rdd::WorkArea& a, uint32_t flags, uint32_t position, uint32_t visibleCount) {
    std::string image = recordImage(a);
    if (currentDeleted(a)) flags |= tf::kFlagDeleted;
    rt::Array data{rt::Usual(image), rt::Usual(), rt::Usual(blobValues(a))};
    uint32_t next = position && position < visibleCount ? position + 1 : 0;
    uint32_t previous = position > 1 ? position - 1 : 0;
    return rt::Usual(rt::Array{rt::Usual(int32_t(flags)), rt::Usual(int32_t(a.lRecno)), rt::Usual(data), rt::Usual(),
                               rt::Usual(int32_t(position)), rt::Usual(int32_t(next)), rt::Usual(int32_t(previous))});
}

rt::Usual keyOf(rdd::WorkArea& a, uint32_t recno) {
    rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
    return orderInfo(a, rdd::DBOI_KEYVAL, a.uiOrder);
}

// {{record, key}, {record, key}} of the lowest and the highest key of the order.
rt::Usual skipWindow(rdd::WorkArea& a, VisibleOrder& visible) {
    if (a.uiOrder == 0 || visible.count() == 0) return rt::Usual();
    uint32_t first = visible.recnoAt(a, 1), last = visible.recnoAt(a, visible.count());
    if (orderInfo(a, rdd::DBOI_ISDESC, a.uiOrder).asLogic()) std::swap(first, last);
    rt::Usual low = keyOf(a, first), high = keyOf(a, last);
    return rt::Usual(rt::Array{rt::Usual(rt::Array{rt::Usual(int32_t(first)), low}),
                               rt::Usual(rt::Array{rt::Usual(int32_t(last)), high})});
}

}  // namespace

rt::Usual orderInfo(rdd::WorkArea& a, uint32_t code, uint32_t n) {
    rdd::DbOrderInfo info;
    info.itmOrder = rt::Usual(int32_t(n));
    if (rdd::dispatch<rdd::Slot::OrderInfo>(&a, code, &info) != rdd::SUCCESS) return rt::Usual();
    return info.itmResult;
}

rt::Array navigationReply(rdd::WorkArea& a, VisibleOrder& visible, const rt::Usual& result, int direction,
                          uint32_t listBlock) {
    const uint32_t landing = a.lRecno;
    const bool eof = a.fEof, bof = a.fBof, found = a.fFound;
    const bool deleted = !eof && currentDeleted(a);
    rt::Array reply(tf::kReplyLength);
    reply[tf::kReplyResult] = result;
    reply[tf::kReplyRecno] = rt::Usual(int32_t(landing));
    reply[tf::kReplyCount] = rt::Usual(int32_t(a.lRecCount));
    reply[tf::kReplyOrder] = rt::Usual(int32_t(a.uiOrder));
    rt::Array block;
    uint32_t position = 0;
    if (!eof) {
        position = visible.positionOf(a, landing);
        if (a.lRecno != landing || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
        block.push_back(blockEntry(a, flagsOf(false, bof, false), position, visible.count()));
        // The next visible records in the direction of travel are the area's
        // own next records, the positions next to the landing one.
        const int step = direction < 0 ? -1 : 1;
        for (uint32_t k = 1; position && k <= listBlock; ++k) {
            int64_t at = int64_t(position) + step * int64_t(k);
            if (at < 1 || at > int64_t(visible.count())) break;
            if (rdd::dispatch<rdd::Slot::Skip>(&a, step) != rdd::SUCCESS || a.fEof || (step < 0 && a.fBof)) break;
            block.push_back(blockEntry(a, 0, uint32_t(at), visible.count()));
        }
    }
    reply[tf::kReplyFlags] = rt::Usual(int32_t(flagsOf(eof, bof, deleted)));
    reply[tf::kReplyPosition] = rt::Usual(int32_t(position));
    reply[tf::kReplyBlock] = rt::Usual(block);
    reply[tf::kReplyWindow] = skipWindow(a, visible);
    rdd::dispatch<rdd::Slot::GoTo>(&a, landing);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
    return reply;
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

rt::Array allOrderDescriptions(const CallContext& ctx, rdd::WorkArea& a) {
    rt::Array all;
    uint32_t count = uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
    for (uint32_t n = 1; n <= count; ++n) all.push_back(rt::Usual(orderDescription(ctx, a, n)));
    return all;
}

}  // namespace engine
