/*
 * Every typed reader funnels through wholeArg with its own range and label, so each bad argument
 * fails alike: a ServerError with kErrBadArgument naming the method and the 1-based argument.
 */
#include "engine/tableserver/args.h"

#include <cmath>
#include <string>

#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"

namespace engine {
namespace {

int64_t wholeArg(const rt::Array& args, size_t i, int64_t low, int64_t high, const char* what, rt::Symbol method) {
    const rt::Usual& v = args.at(i);
    // A float counts as whole only when finite and without a fraction: 3.0 passes as 3, while 3.5
    // and NaN fail.
    bool whole = v.isInteger() || (v.isFloat() && std::isfinite(v.asDouble()) && v.asDouble() == std::trunc(v.asDouble()));
    if (!whole || v.toInt64() < low || v.toInt64() > high)
        throw ServerError(proto::kErrBadArgument, std::string("A ") + what + " is expected", method, {},
                          "argument " + std::to_string(i + 1));
    return v.toInt64();
}

}  // namespace

uint32_t recnoArg(const rt::Array& args, size_t i, rt::Symbol method) {
    return uint32_t(wholeArg(args, i, 0, UINT32_MAX, "record number", method));
}

int32_t countArg(const rt::Array& args, size_t i, rt::Symbol method) {
    return int32_t(wholeArg(args, i, INT32_MIN, INT32_MAX, "count", method));
}

uint32_t fieldArg(const rdd::WorkArea& a, const rt::Array& args, size_t i, rt::Symbol method) {
    // The upper bound is the area's field count, so a table with no fields refuses every number.
    return uint32_t(wholeArg(args, i, 1, a.uiFieldCount, "field number of the table", method));
}

uint32_t orderArg(const rt::Array& args, size_t i, uint32_t orders, rt::Symbol method) {
    // NIL is taken as natural order before any range check.
    if (args.at(i).isNil()) return 0;
    return uint32_t(wholeArg(args, i, 0, orders, "order number of the table", method));
}

// Any value other than a logic reads as FALSE rather than failing.
bool logicArg(const rt::Array& args, size_t i) {
    const rt::Usual& v = args.at(i);
    return v.isLogic() && v.asLogic();
}

}  // namespace engine
