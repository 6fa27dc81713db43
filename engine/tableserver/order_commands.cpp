// The order commands of a table object. Orders are named as the runtime names
// them (a number, a name, or NIL / "" for the natural order); bags by a file
// name, which is taken beside the table unless it has a folder, and then only
// inside the served root. Commands that change the orders or the view answer
// the navigation reply of the record the client names (or of the area's own
// record), its element 1 the command's result.
//   SETORDEREX(order, bag, recno)         focuses the order, stands on recno;
//                                         the record alone in the list block
// SETORDEREX and DELETEORDER read a shared table's bags first, and so does any
// command naming an order number past the count the area knows: orders that
// another user made or removed since are found as the bags hold them now.
//   ORDERINFOEX(recno, code, bag, order number, new value)
//                                         the order information value; code 3
//                                         (position) counts visible records, as
//                                         the client's positions do (in natural
//                                         order without a filter: the record
//                                         number; 0 at end of file); the record
//                                         alone in the list block. Code 3 with
//                                         a value goes to that position and 46
//                                         skips to the next unique key: both
//                                         stand where they moved, with the
//                                         records after it
//   CREATEORDER(name, bag, key, unique)   builds the tag under the condition of
//                                         the last SETORDERCONDITION (used once)
//   DELETEORDER(order, bag), SETINDEX(bag), CLEARINDEX(order, bag), REINDEX()
//   SETORDERCONDITION(for, all, step, start, next, record, rest, descending,
//                     additive, while)    kept for the next CREATEORDER; {TRUE}.
//                                         With a step, a progress event {records
//                                         read} goes to the caller every step
//                                         records of the build.
#include <memory>

#include "engine/net/protocol.h"
#include "engine/tables/client_texts.h"
#include "engine/tables/paths.h"
#include "engine/tableserver/args.h"
#include "engine/tableserver/replies.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

std::string textOf(const rt::Usual& v) {
    if (v.isString()) return std::string(rt::trimView(v.str()));
    if (v.isSymbol()) return std::string(v.asSymbol().name());
    return {};
}

// The bag's file name as the table driver takes it: a plain name stays (the
// driver puts it beside the table); a name with a folder must lie inside the root.
std::string bagArg(CallContext& ctx, const rt::Array& args, size_t i, rt::Symbol method) {
    std::string name = textOf(args.at(i));
    if (name.empty()) return name;
    if (name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..") return name;
    std::optional<std::filesystem::path> file = tableFile(ctx, name, ".CDX");
    if (!file) throw ServerError(proto::kErrBadArgument, "The bag name leaves the served folder", method, {}, name);
    return file->string();
}

// The order as the runtime names it; "" is the natural order.
rt::Usual orderValue(const rt::Usual& v) {
    if (v.isString() && rt::trimView(v.str()).empty()) return rt::Usual(int32_t(0));
    if (v.isSymbol()) return rt::Usual(std::string(v.asSymbol().name()));
    return v;
}

rdd::DbOrderInfo orderRequest(const rt::Usual& order, const std::string& bag) {
    rdd::DbOrderInfo info;
    info.itmOrder = orderValue(order);
    if (!bag.empty()) info.atomBagName = rt::Symbol(bag);
    return info;
}

CallReply setOrderEx(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("SETORDEREX");
    uint32_t recno = recnoArg(args, 2, method);
    // The orders as the bags hold them now: numbers move when another user
    // makes or removes a tag.
    readOrdersAgain(a);
    rdd::DbOrderInfo info = orderRequest(args.at(0).isNil() ? rt::Usual(int32_t(0)) : args.at(0), bagArg(ctx, args, 1, method));
    bool ok = succeeded(rdd::dispatch<rdd::Slot::OrderListFocus>(&a, &info));
    standOn(a, recno);
    // The record alone, with the order's ends: a program that changes the
    // order mostly seeks or goes to an end next, and the first skip in the
    // new order reads its own block.
    return server.recordReply(a, rt::Usual(ok));
}

bool changesView(uint32_t code, const rt::Usual& value) {
    switch (code) {
        case rdd::DBOI_SCOPETOP:
        case rdd::DBOI_SCOPEBOTTOM: return !value.isNil();
        case rdd::DBOI_SCOPETOPCLEAR:
        case rdd::DBOI_SCOPEBOTTOMCLEAR: return true;
        default: return false;
    }
}

CallReply orderInfoEx(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("ORDERINFOEX");
    uint32_t recno = recnoArg(args, 0, method);
    uint32_t code = uint32_t(countArg(args, 1, method));
    std::string bag = bagArg(ctx, args, 2, method);
    uint32_t n = orderArg(args, 3, orderCount(a, args.at(3)), method);
    const rt::Usual value = args.at(4);
    standOn(a, recno);
    rt::Usual answer;
    // A unique skip and a position given (a go to the n-th key) move the area.
    const bool moves = code == rdd::DBOI_SKIPUNIQUE || (code == rdd::DBOI_POSITION && !value.isNil());
    if (code == rdd::DBOI_POSITION && value.isNil() && (n == 0 || n == a.uiOrder) && (a.uiOrder || a.fFilter)) {
        // The visible records' numbers, kept for the view (in natural order
        // without a filter the record number is the driver's own answer).
        server.visible().refresh(server.table(), a, server.viewCount());
        answer = rt::Usual(int32_t(a.fEof ? 0 : server.visible().positionOf(a, a.lRecno)));
        standOn(a, recno);
    } else {
        rdd::DbOrderInfo info = orderRequest(rt::Usual(int32_t(n ? n : a.uiOrder)), bag);
        info.itmNewVal = value;
        if (succeeded(rdd::dispatch<rdd::Slot::OrderInfo>(&a, code, &info))) answer = info.itmResult;
        if (changesView(code, value)) server.viewChanged();
        if (!moves) standOn(a, recno);
    }
    // Where the area moved the client reads on: the records after it come with it.
    return moves ? server.reply(a, answer) : server.recordReply(a, answer);
}

CallReply createOrder(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("CREATEORDER");
    rdd::DbOrderCreateInfo info;
    info.abOrder = textOf(args.at(0));
    info.abBagName = bagArg(ctx, args, 1, method);
    info.abExpr = textOf(args.at(2));
    info.fUnique = logicArg(args, 3);
    std::unique_ptr<rdd::DbOrderCondInfo> condition = server.takeCondition();
    // The progress events reach the caller of this command.
    if (condition && condition->lStep > 0)
        condition->itmCobEval = rt::Usual(rt::makeBlock([&ctx, &a](rt::Args) -> rt::Usual {
            ctx.sendEvent(0, rt::Usual(rt::Array{rt::Usual(int32_t(a.lRecno))}));
            return rt::Usual(true);
        }, 0));
    info.lpdbOrdCondInfo = condition.get();
    // The driver compiles the key itself: the text is checked first.
    if (!info.abExpr.empty()) checkClientText(ctx, info.abExpr, method);
    bool ok = !info.abExpr.empty() && succeeded(rdd::dispatch<rdd::Slot::OrderCreate>(&a, &info));
    return server.reply(a, rt::Usual(ok));
}

CallReply deleteOrder(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    readOrdersAgain(a);
    rdd::DbOrderInfo info = orderRequest(args.at(0), bagArg(ctx, args, 1, rt::Symbol("DELETEORDER")));
    bool ok = succeeded(rdd::dispatch<rdd::Slot::OrderDestroy>(&a, &info));
    return server.reply(a, rt::Usual(ok));
}

CallReply setIndex(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    std::string bag = bagArg(ctx, args, 0, rt::Symbol("SETINDEX"));
    rdd::DbOrderInfo info = orderRequest(rt::Usual(), bag);
    const uint32_t recno = a.lRecno;
    bool ok = !bag.empty() && succeeded(rdd::dispatch<rdd::Slot::OrderListAdd>(&a, &info, bag));
    // The client stays on its record.
    standOn(a, recno);
    return server.reply(a, rt::Usual(ok));
}

CallReply clearIndex(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    rdd::DbOrderInfo info = orderRequest(args.at(0), bagArg(ctx, args, 1, rt::Symbol("CLEARINDEX")));
    bool ok = succeeded(rdd::dispatch<rdd::Slot::OrderListDelete>(&a, &info));
    return server.reply(a, rt::Usual(ok));
}

CallReply reindex(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    bool ok = succeeded(rdd::dispatch<rdd::Slot::OrderListRebuild>(&a));
    server.table().noteChangeKeepingMarks();
    return server.reply(a, rt::Usual(ok));
}

int32_t intArg(const rt::Array& args, size_t i) {
    const rt::Usual& v = args.at(i);
    return v.isNumeric() && v.toInt64() >= INT32_MIN && v.toInt64() <= INT32_MAX ? int32_t(v.toInt64()) : 0;
}

CallReply setOrderCondition(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("SETORDERCONDITION");
    auto c = std::make_unique<rdd::DbOrderCondInfo>();
    c->fActive = true;
    c->abFor = textOf(args.at(0));
    c->fAll = logicArg(args, 1);
    c->lStep = intArg(args, 2);
    c->lStartRecno = intArg(args, 3);
    c->lNextCount = intArg(args, 4);
    c->lRecno = intArg(args, 5);
    c->fRest = logicArg(args, 6);
    c->fDescending = logicArg(args, 7);
    c->fAdditive = logicArg(args, 8);
    std::string whileText = textOf(args.at(9));
    // The texts are compiled here, so that one that does not compile fails this command.
    if (!c->abFor.empty()) c->itmCobFor = compileClientText(ctx, c->abFor, method);
    if (!whileText.empty()) c->itmCobWhile = compileClientText(ctx, whileText, method);
    bool ok = succeeded(rdd::dispatch<rdd::Slot::OrderCondition>(&a, c.get()));
    if (ok) server.keepCondition(std::move(c));
    return {rt::Usual(ok)};
}

}  // namespace

void addOrderCommands(TableCommands& commands) {
    commands[rt::Symbol("SETORDEREX")] = setOrderEx;
    commands[rt::Symbol("ORDERINFOEX")] = orderInfoEx;
    commands[rt::Symbol("CREATEORDER")] = createOrder;
    commands[rt::Symbol("DELETEORDER")] = deleteOrder;
    commands[rt::Symbol("SETINDEX")] = setIndex;
    commands[rt::Symbol("CLEARINDEX")] = clearIndex;
    commands[rt::Symbol("REINDEX")] = reindex;
    commands[rt::Symbol("SETORDERCONDITION")] = setOrderCondition;
}

}  // namespace engine
