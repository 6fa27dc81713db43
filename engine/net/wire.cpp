/*
 * A Blob writes an array's value blob into a buffer it keeps, leaving a large tail string to be
 * copied in only when the whole blob is asked for. frameOfArray copies a plain blob as the frame
 * or layers it with encodeFrame, and arrayOfFrame reverses this.
 */
#include "engine/net/wire.h"

#include <cstring>
#include <new>

#include "platform/runtime/memory.h"
#include "zor40/wire/frame_codec.h"
#include "zor40/wire/frame_limits.h"
#include "zor40/wire/value_blob.h"

namespace engine {

bool Blob::reserve(uint32_t n) {
    if (n <= cap_) return true;
    // Not value-initialised: every byte is written (or the tail's copied in on demand).
    p_.reset();
    p_.reset(new (std::nothrow) uint8_t[n]);
    // After a failed allocation the capacity is 0 and the next write allocates again.
    cap_ = p_ ? n : 0;
    return bool(p_);
}

bool Blob::write(const rt::Array& a, std::string_view more, uint32_t count) {
    n_ = 0;
    apart_ = {};
    // Summed in 64 bits so that a huge `more` cannot wrap past the cap test.
    const uint64_t n = uint64_t(zor40::blobLength(a)) + more.size();
    // n equal to more.size() means the array's own blob length was 0; the last item must be an
    // array to take the extra elements.
    if (n == more.size() || n > zor40::maxFrameBytes() || a.empty() || !a.items().back().isArray() ||
        !reserve(uint32_t(n)))
        return false;
    zor40::array2BinInto(a, more, count, p_.get());
    n_ = uint32_t(n);
    return true;
}

bool Blob::write(const rt::Array& a) {
    n_ = 0;
    apart_ = {};
    uint32_t n = zor40::blobLength(a);
    if (n == 0 || n > zor40::maxFrameBytes() || !reserve(n)) return false;
    std::string_view tail = zor40::blobTailString(a);
    // Tails under 1 MiB are encoded in place; otherwise their bytes at the buffer's end are left
    // unwritten.
    if (tail.size() < kApartBytes) tail = {};
    zor40::array2BinInto(a, p_.get(), tail.size());
    n_ = n;
    apart_ = tail;
    return true;
}

ByteView Blob::bytes() const {
    if (!apart_.empty()) {
        std::memcpy(p_.get() + (n_ - apart_.size()), apart_.data(), apart_.size());
        // The tail is copied in once; with apart_ cleared, head() covers the whole blob and
        // apart() is empty.
        apart_ = {};
    }
    return ByteView(p_.get(), n_);
}

void Blob::release() {
    p_.reset();
    cap_ = n_ = 0;
    apart_ = {};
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
    // The unlayered blob goes to the caller's buffer when one is given, else to a local one.
    Bytes& blob = layersRemoved ? *layersRemoved : local;
    if (!zor40::decodeFrame(frame, wire.compress, wire.key, blob)) return rt::Usual();
    return zor40::bin2Array(blob.data(), blob.size());
}

}  // namespace engine
