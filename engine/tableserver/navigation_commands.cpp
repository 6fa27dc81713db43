// The positioning commands of a table object. Each positions from what the
// client names, never from where the object's area last stood, and answers the
// navigation reply of the landing record (the list block follows the direction
// of travel).
//   SKIPFROM(recno, count, order)   from record recno (the phantom record too) by
//                                   count visible records in order `order` (the
//                                   order the client counts positions in: the
//                                   object takes it as its controlling order when
//                                   it differs); count 0 reads the record again.
//                                   A skip by one from the last record of the
//                                   previous skip's block, the same way, reads
//                                   on: its block is twice as long (up to
//                                   TableOptions::readAheadBlock)
//   GOTO(recno)                     record recno; 0 or past the last: the phantom.
//                                   The records after it come with it while
//                                   the client reads on from its go-tos
//                                   (TableServer::goToReply)
//   GOTOP, GOBOTTOM                 the first or last visible record
//   SEEK(key, soft, last)           element 1 of the reply is the found flag
#include <optional>

#include "engine/net/protocol.h"
#include "engine/tableserver/args.h"
#include "engine/tableserver/replies.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"

namespace engine {
namespace {

void check(int result) {
    // A method that failed without raising: the driver had nothing to say.
    if (result != rdd::SUCCESS) throw ServerError(proto::kErrCallFailed, "The table operation failed");
}

void focusOrder(rdd::WorkArea& a, uint32_t order) {
    if (order == a.uiOrder) return;
    rdd::DbOrderInfo info;
    info.itmOrder = rt::Usual(int32_t(order));
    check(rdd::dispatch<rdd::Slot::OrderListFocus>(&a, &info));
}

// A move only reads: in an order the table's bags are locked and brought up
// to date once for the move and its reply together. A hot record is written
// by the move (a change, which takes the bags' lock itself): nothing is held.
struct MoveHold {
    std::optional<rdd::BagHold> hold;
    explicit MoveHold(rdd::WorkArea& a) {
        if (a.uiOrder && a.fShared && !a.fHot) hold.emplace(&a);
    }
};

CallReply skipFrom(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("SKIPFROM");
    uint32_t recno = recnoArg(args, 0, method);
    int32_t count = countArg(args, 1, method);
    focusOrder(a, orderArg(args, 2, orderCount(a, args.at(2)), method));
    MoveHold hold(a);
    check(rdd::dispatch<rdd::Slot::GoTo>(&a, recno));
    check(rdd::dispatch<rdd::Slot::Skip>(&a, count));
    return server.skipReply(a, recno, count);
}

CallReply goTo(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    uint32_t recno = recnoArg(args, 0, rt::Symbol("GOTO"));
    MoveHold hold(a);
    check(rdd::dispatch<rdd::Slot::GoTo>(&a, recno));
    return server.goToReply(a);
}

CallReply goTop(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    MoveHold hold(a);
    check(rdd::dispatch<rdd::Slot::GoTop>(&a));
    return server.reply(a, rt::Usual(true));
}

CallReply goBottom(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    MoveHold hold(a);
    // In natural order the bottom is the last record of the header's count,
    // which records that another process appended have moved on.
    uint32_t count = 0;
    if (a.uiOrder == 0) rdd::dispatch<rdd::Slot::Reccount>(&a, &count);
    check(rdd::dispatch<rdd::Slot::GoBottom>(&a));
    return server.reply(a, rt::Usual(true), -1);
}

CallReply seek(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    rdd::DbSeekInfo info;
    info.itmKey = args.at(0);
    info.fSoft = logicArg(args, 1);
    info.fLast = logicArg(args, 2);
    MoveHold hold(a);
    check(rdd::dispatch<rdd::Slot::Seek>(&a, &info));
    return server.reply(a, rt::Usual(bool(a.fFound)));
}

}  // namespace

void addNavigationCommands(TableCommands& commands) {
    commands[rt::Symbol("SKIPFROM")] = skipFrom;
    commands[rt::Symbol("GOTO")] = goTo;
    commands[rt::Symbol("GOTOP")] = goTop;
    commands[rt::Symbol("GOBOTTOM")] = goBottom;
    commands[rt::Symbol("SEEK")] = seek;
}

}  // namespace engine
