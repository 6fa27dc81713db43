#include "engine/objects/server_object.h"

#include "engine/net/protocol.h"

namespace engine {

rt::Array ServerObject::call(CallContext&, rt::Symbol method, const rt::Array&) {
    throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method);
}

rt::Usual ServerObject::read(CallContext&, rt::Symbol field) {
    throw ServerError(proto::kErrUnknownMember, "Unknown field " + field.str(), field);
}

rt::Usual ServerObject::write(CallContext&, rt::Symbol field, const rt::Usual&) {
    throw ServerError(proto::kErrUnknownMember, "Unknown field " + field.str(), field);
}

}  // namespace engine
