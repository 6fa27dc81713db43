// The checks a navigation reply passes before any of it is applied: every
// number that indexes something on the client must lie in its range (the
// record block's, as record_block.cpp reads it).
#include <string>

#include "zor40/wire/table_format.h"
#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/replies/record_block.h"
#include "zorcdx/replies/record_reader.h"
#include "zorcdx/replies/reply_numbers.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

std::string windowFault(const rt::Usual& window, int64_t count) {
    if (window.isNil()) return {};
    if (!window.isArray() || window.array().size() < 2) return "skip window is not a pair";
    for (const rt::Usual& end : window.array()) {
        if (!end.isArray() || end.array().size() < 2) return "skip window end is not a pair";
        if (!replyNumberIn(end.array().at(tf::kWindowRecno), 1, count)) return "skip window record out of range";
    }
    return {};
}

}  // namespace

std::string replyFault(const rdd::WorkArea& a, const rt::Array& reply) {
    AreaInfo* info = areaInfo(&a);
    if (!info) return "the area has no table";
    if (reply.size() < 2) return {};
    if (!replyNumberIn(reply.at(tf::kReplyFlags), 0, UINT32_MAX)) return "flags are not a number";
    if (!replyNumberIn(reply.at(tf::kReplyCount), 0, INT32_MAX)) return "record count out of range";
    int64_t count = reply.at(tf::kReplyCount).toInt64();
    if (!replyNumberIn(reply.at(tf::kReplyRecno), 1, count + 1)) return "record number out of range";
    if (!optionalReplyNumberIn(reply.at(tf::kReplyPosition), 0, count)) return "position out of range";
    if (!optionalReplyNumberIn(reply.at(tf::kReplyOrder), 0, kMaxOrders)) return "order number out of range";
    std::string fault;
    if (!readRecordBlockOnce(a, *info, reply.at(tf::kReplyBlock), count, fault)) return fault;
    return windowFault(reply.at(tf::kReplyWindow), count);
}

}  // namespace zorcdx
