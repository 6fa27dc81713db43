/*
 * Turns the replies to object-0 system commands into C++ values. Each reader takes the reply's
 * first element, which is NIL when the reply is not an array, and keeps it only when it has the
 * expected type; otherwise it returns 0, FALSE or kStatusRefused.
 */
#include "zor40/session/system_replies.h"

#include "zor40/connection/connection_table.h"

namespace zor40 {
namespace {

// Element 1 of a reply array, or NIL when the reply has none.
rt::Usual first(const rt::Usual& reply) { return reply.isArray() ? reply.array().at(0) : rt::Usual(); }

// The 64-bit value is cut to 32 bits, so -1 reads as 4294967295.
uint32_t unsignedOf(const rt::Usual& v) { return v.isNumeric() ? uint32_t(v.toInt64()) : 0; }

}  // namespace

uint32_t usersCountFromReply(const rt::Usual& reply) { return unsignedOf(first(reply)); }

int32_t userTypeFromReply(const rt::Usual& reply) {
    rt::Usual v = first(reply);
    return v.isNumeric() ? int32_t(v.toInt64()) : 0;
}

bool profileFromReply(const rt::Usual& reply) { return first(reply).asLogic(); }

bool passwordChangedFromReply(const rt::Usual& reply) { return first(reply).asLogic(); }

int32_t lastServerErrorFromReply(const rt::Usual& reply) {
    rt::Usual v = first(reply);
    return v.isNumeric() ? int32_t(v.toInt64()) : int32_t(kStatusRefused);
}

// The time-out sits one level deeper, as element 1 of the reply's element 1.
uint32_t lifeTimeOutFromReply(const rt::Usual& reply) { return unsignedOf(first(first(reply))); }

}  // namespace zor40
