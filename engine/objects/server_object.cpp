/*
 * Default members of ServerObject. A call, read or write that a class does not override answers
 * UNKNOWN MEMBER naming the member, and reply values written ahead as a blob are read back into
 * runtime values when they are asked for.
 */
#include "engine/objects/server_object.h"

#include "engine/net/protocol.h"
#include "zor40/wire/value_blob.h"

namespace engine {

rt::Array ServerObject::call(CallContext&, rt::Symbol method, const rt::Array&) {
    throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method);
}

// Zero values give an empty array without reading the blob. A blob that does not read back as an
// array gives an array of count default elements instead.
rt::Array ReadyValues::values() const {
    if (count == 0) return {};
    rt::Usual read = zor40::BlobWriter::read(bytes, count);
    return read.isArray() ? read.array() : rt::Array(count);
}

// Ready values come after the plain ones, in the same order as in the reply.
rt::Array CallReply::all() const {
    rt::Array out = values;
    for (const rt::Usual& v : ready.values()) out.push_back(v);
    return out;
}

rt::Usual ServerObject::read(CallContext&, rt::Symbol field) {
    throw ServerError(proto::kErrUnknownMember, "Unknown field " + field.str(), field);
}

rt::Usual ServerObject::write(CallContext&, rt::Symbol field, const rt::Usual&) {
    throw ServerError(proto::kErrUnknownMember, "Unknown field " + field.str(), field);
}

}  // namespace engine
