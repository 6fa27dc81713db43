/*
 * Stores and reads length-prefixed blobs; the offset _TLOGStore answers is what a later read or
 * rewrite passes back. Reuse depends on the old prefix: storing "abc" (N = 7) over a blob whose
 * prefix says 10 rewrites in place, and its last 3 bytes are no longer read.
 */
#include "lumcdx/driver/tlog.h"

#include "platform/os/file_handles.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/runtime/trace.h"

namespace lumcdx::driver {
namespace {

constexpr size_t kPrefix = 4;

// The prefix of the blob stored at `offset`, 0 when none can be read there.
uint32_t storedLength(int handle, int64_t offset) {
    uint8_t b[kPrefix];
    return os::FReadAt(handle, offset, b, kPrefix) == kPrefix ? rdd::cdx::getLe32(b) : 0;
}

}  // namespace

int64_t _TLOGStore(int handle, std::string_view data, int64_t offset) {
    // Keeps N, the payload plus its 4-byte prefix, within 32 bits.
    if (offset < 0 || data.size() > UINT32_MAX - kPrefix) return -1;
    const uint32_t n = uint32_t(data.size() + kPrefix);
    std::string blob;
    blob.reserve(n);
    for (int i = 0; i < 4; ++i) blob += char(n >> (8 * i));
    blob += data;
    int64_t at = offset;
    // An unreadable prefix counts as 0, so an offset at or past the end also appends.
    if (offset == 0 || storedLength(handle, offset) < n) at = os::FSeek(handle, 0, os::FS_END);
    if (at < 0 || os::FSeek(handle, at, os::FS_SET) != at) return -1;
    if (os::FWrite(handle, blob) != blob.size()) rt::trace("CacheStore error!");
    return at;
}

std::string _TLOGRead(int handle, int64_t offset) {
    if (offset < 0 || os::FSeek(handle, offset, os::FS_SET) != offset) return {};
    uint8_t b[kPrefix];
    if (os::FRead(handle, b, kPrefix) != kPrefix) return {};
    const uint32_t n = rdd::cdx::getLe32(b);
    const int64_t size = os::FSize(handle);
    // Example: in a 50-byte file, offset 40 with N = 12 asks for 2 bytes past the end and gives
    // "".
    if (n < kPrefix || size < 0 || int64_t(n) > size - offset) return {};
    std::string payload;
    if (os::FRead(handle, payload, n - kPrefix) != n - kPrefix) return {};
    return payload;
}

}  // namespace lumcdx::driver
