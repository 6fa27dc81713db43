/*
 * Builds the error array a ServerError carries, either the usual 8-element form made from a gen
 * code, a description and symbols, or an array of any shape passed in and kept as it stands.
 */
#include "engine/objects/server_error.h"

#include "engine/net/protocol.h"

namespace engine {
namespace {

// Any gen code outside the listed protocol errors reads "CALL FAILED".
std::string subcodeText(int32_t genCode) {
    switch (genCode) {
        case proto::kErrBadRequest: return "BAD REQUEST";
        case proto::kErrUnknownCommand: return "UNKNOWN COMMAND";
        case proto::kErrUnknownClass: return "UNKNOWN CLASS";
        case proto::kErrUnknownObject: return "UNKNOWN OBJECT";
        case proto::kErrUnknownMember: return "UNKNOWN MEMBER";
        case proto::kErrNoObjectIds: return "NO OBJECT IDS";
        case proto::kErrBadArgument: return "BAD ARGUMENT";
        default: return "CALL FAILED";
    }
}

rt::Usual symbolOrNil(rt::Symbol s) { return s.empty() ? rt::Usual() : rt::Usual(s); }

}  // namespace

ServerError::ServerError(int32_t genCode, std::string_view description, rt::Symbol function, rt::Symbol caller,
                         std::string_view argument)
    : std::runtime_error(std::string(description)), genCode_(genCode) {
    // The stack text is "ENGINE:", then the caller or "SERVER" when there is none, then ":" and
    // the function when one is given; with no caller and a function named OPEN it reads
    // "ENGINE:SERVER:OPEN".
    std::string stack = "ENGINE:";
    stack += caller.empty() ? std::string("SERVER") : caller.str();
    if (!function.empty()) stack += ":" + function.str();
    // The file name slot is always an empty string, and an empty function or caller symbol goes
    // out as NIL.
    array_ = rt::Array{rt::Usual(subcodeText(genCode)), symbolOrNil(function), rt::Usual(genCode), symbolOrNil(caller),
                       rt::Usual(argument), rt::Usual(description), rt::Usual(""), rt::Usual(stack)};
}

// what() is the fixed text "error array", so a client sees only what the array holds.
ServerError::ServerError(int32_t genCode, rt::Array errorArray)
    : std::runtime_error("error array"), genCode_(genCode), array_(std::move(errorArray)) {}

}  // namespace engine
