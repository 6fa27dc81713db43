#include "engine/net/wire.h"

#include "platform/runtime/memory.h"
#include "zor40/wire/frame_codec.h"
#include "zor40/wire/frame_limits.h"
#include "zor40/wire/value_blob.h"

namespace engine {

Blob::~Blob() { rt::MemFree(p_); }

bool Blob::write(const rt::Array& a) {
    rt::MemFree(p_);
    p_ = zor40::array2Bin(a, n_);
    if (!p_) n_ = 0;
    return p_ && n_ <= zor40::maxFrameBytes();
}

bool layeredFrame(ByteView blob, const WireState& wire, Bytes& frame) {
    return zor40::encodeFrame(blob, wire.compress, wire.key, frame);
}

bool frameOfArray(const rt::Array& a, const WireState& wire, Bytes& frame) {
    Blob blob;
    if (!blob.write(a)) return false;
    if (wire.plain()) {
        frame.assign(blob.bytes().begin(), blob.bytes().end());
        return true;
    }
    return layeredFrame(blob.bytes(), wire, frame);
}

rt::Usual arrayOfFrame(ByteView frame, const WireState& wire, Bytes* layersRemoved) {
    if (wire.plain()) return zor40::bin2Array(frame.data(), frame.size());
    Bytes local;
    Bytes& blob = layersRemoved ? *layersRemoved : local;
    if (!zor40::decodeFrame(frame, wire.compress, wire.key, blob)) return rt::Usual();
    return zor40::bin2Array(blob.data(), blob.size());
}

}  // namespace engine
