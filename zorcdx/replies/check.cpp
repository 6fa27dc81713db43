// The checks a navigation reply passes before any of it is applied: every
// number that indexes something on the client must lie in its range.
#include <string>

#include "zor40/wire/table_format.h"
#include "zorcdx/driver/area_info.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

bool wholeIn(const rt::Usual& v, int64_t low, int64_t high) {
    if (!v.isNumeric()) return false;
    if (v.isFloat() && v.asDouble() != double(int64_t(v.asDouble()))) return false;
    int64_t n = v.toInt64();
    return n >= low && n <= high;
}

bool optionalIn(const rt::Usual& v, int64_t low, int64_t high) { return v.isNil() || wholeIn(v, low, high); }

// {image, NIL, BLOB values}: the image of the area's record size, one value per BLOB field.
std::string dataFault(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& data) {
    if (!data.isArray()) return "record data is not an array";
    rt::Array d = data.array();
    rt::Usual image = d.at(tf::kDataImage);
    if (!image.isString()) return "record image is not a text";
    if (image.str().size() != a.uiRecSize)
        return "record image of " + std::to_string(image.str().size()) + " bytes for records of " +
               std::to_string(a.uiRecSize);
    rt::Usual blobs = d.at(tf::kDataBlobs);
    if (!blobs.isNil() && (!blobs.isArray() || blobs.array().size() != info.nBlobFields))
        return "BLOB values do not match the " + std::to_string(info.nBlobFields) + " BLOB fields";
    return {};
}

std::string blockFault(const rdd::WorkArea& a, const AreaInfo& info, const rt::Array& block, int64_t count) {
    if (block.empty()) return {};
    if (block.at(0).isString()) return dataFault(a, info, rt::Usual(block));
    if (!block.at(0).isArray()) return "record block of an unknown form";
    for (const rt::Usual& e : block) {
        if (!e.isArray()) return "block entry is not an array";
        rt::Array entry = e.array();
        if (entry.size() < tf::kEntryWithoutLinks) return "block entry too short";
        if (!wholeIn(entry.at(tf::kEntryFlags), 0, UINT32_MAX)) return "block entry flags";
        if (!wholeIn(entry.at(tf::kEntryRecno), 1, count)) return "block record number out of range";
        if (!optionalIn(entry.at(tf::kEntryPosition), 0, count)) return "block position out of range";
        if (!optionalIn(entry.at(tf::kEntryNext), 0, count) || !optionalIn(entry.at(tf::kEntryPrevious), 0, count))
            return "block link out of range";
        std::string fault = dataFault(a, info, entry.at(tf::kEntryData));
        if (!fault.empty()) return fault;
    }
    return {};
}

std::string windowFault(const rt::Usual& window, int64_t count) {
    if (window.isNil()) return {};
    if (!window.isArray() || window.array().size() < 2) return "skip window is not a pair";
    for (const rt::Usual& end : window.array()) {
        if (!end.isArray() || end.array().size() < 2) return "skip window end is not a pair";
        if (!wholeIn(end.array().at(tf::kWindowRecno), 1, count)) return "skip window record out of range";
    }
    return {};
}

}  // namespace

std::string replyFault(const rdd::WorkArea& a, const rt::Array& reply) {
    AreaInfo* info = areaInfo(&a);
    if (!info) return "the area has no table";
    if (reply.size() < 2) return {};
    if (!wholeIn(reply.at(tf::kReplyFlags), 0, UINT32_MAX)) return "flags are not a number";
    if (!wholeIn(reply.at(tf::kReplyCount), 0, INT32_MAX)) return "record count out of range";
    int64_t count = reply.at(tf::kReplyCount).toInt64();
    if (!wholeIn(reply.at(tf::kReplyRecno), 1, count + 1)) return "record number out of range";
    if (!optionalIn(reply.at(tf::kReplyPosition), 0, count)) return "position out of range";
    if (!optionalIn(reply.at(tf::kReplyOrder), 0, kMaxOrders)) return "order number out of range";
    rt::Usual block = reply.at(tf::kReplyBlock);
    if (!block.isNil() && !block.isArray()) return "record block is not an array";
    std::string fault = block.isArray() ? blockFault(a, *info, block.array(), count) : std::string();
    if (!fault.empty()) return fault;
    return windowFault(reply.at(tf::kReplyWindow), count);
}

}  // namespace zorcdx
