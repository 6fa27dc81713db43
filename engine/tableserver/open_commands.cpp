// The commands of a table object on the road of opening and closing: the init
// values (the slow path of the open) and the order descriptions. #CLOSE is
// answered by the object itself.
//   _GETINITVALUES(alias)          navigation reply whose element 1 is the field list
//   _ALLORDERINFO(n, bag)          {description of order n}, {{}} when there is none
//   _ALLORDERINFOCOMPLETE(bag)     {{description}, ...} of every order, in order-number
//                                  order (the bag selects nothing: entry i describes order i)
// Both read a shared table's bags first: orders another user made or removed
// since are described as they stand now.
#include "engine/tableserver/replies.h"
#include "engine/tableserver/table_server.h"

namespace engine {
namespace {

CallReply getInitValues(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    return server.reply(a, rt::Usual(fieldList(a)));
}

CallReply allOrderInfo(TableServer&, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    // The descriptions are of the orders as the bags hold them now.
    readOrdersAgain(a);
    long long n = args.at(0).isNumeric() ? args.at(0).toInt64() : 0;
    return {rt::Usual(orderDescription(ctx, a, n > 0 && n <= 0xFFFF ? uint32_t(n) : 0))};
}

CallReply allOrderInfoComplete(TableServer&, CallContext& ctx, rdd::WorkArea& a, const rt::Array&) {
    readOrdersAgain(a);
    return {rt::Usual(allOrderDescriptions(ctx, a))};
}

}  // namespace

void addOpenCommands(TableCommands& commands) {
    commands[rt::Symbol("_GETINITVALUES")] = getInitValues;
    commands[rt::Symbol("_ALLORDERINFO")] = allOrderInfo;
    commands[rt::Symbol("_ALLORDERINFOCOMPLETE")] = allOrderInfoComplete;
}

}  // namespace engine
