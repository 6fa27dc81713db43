/*
 * Turns arrays into frames and frames back into arrays. An array first becomes a value blob. When
 * the session neither compresses nor has a key, the frame is that blob unchanged; otherwise the
 * frame codec wraps it using the session's flag and key. Reading peels the same layers and gives
 * NIL when they fail to decode.
 */
#include "engine/wire.h"

#include "platform/runtime/memory.h"
#include "zor40/frame_codec.h"
#include "zor40/frame_limits.h"
#include "zor40/value_blob.h"

namespace engine {

bool blobOf(const rt::Array& a, Bytes& blob) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    if (!p) return false;
    blob.assign(p, p + len);
    rt::MemFree(p);
    // The blob is filled even when it is over the cap, so only this length check decides the
    // answer.
    return len <= zor40::maxFrameBytes();
}

bool frameOf(const Bytes& blob, const WireState& wire, Bytes& frame) {
    if (!wire.compress && wire.key.empty()) {
        frame = blob;
        return true;
    }
    return zor40::encodeFrame(blob, wire.compress, wire.key, frame);
}

bool frameOfArray(const rt::Array& a, const WireState& wire, Bytes& frame) {
    Bytes blob;
    if (!blobOf(a, blob)) return false;
    if (!wire.compress && wire.key.empty()) {
        frame = std::move(blob);
        return true;
    }
    return zor40::encodeFrame(blob, wire.compress, wire.key, frame);
}

rt::Usual arrayOfFrame(const Bytes& frame, const WireState& wire) {
    if (!wire.compress && wire.key.empty()) return zor40::bin2Array(frame.data(), frame.size());
    Bytes blob;
    if (!zor40::decodeFrame(frame, wire.compress, wire.key, blob)) return rt::Usual();
    return zor40::bin2Array(blob.data(), blob.size());
}

}  // namespace engine
