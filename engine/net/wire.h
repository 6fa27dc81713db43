// Arrays to frames and back for one session, over the client library's value
// blobs and frame layers: the session's wire state says whether frames are
// compressed and the key they are scrambled with (empty: not scrambled).
// A plain frame is its blob, so it travels without a copy. Thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/net/frame_splitter.h"
#include "platform/runtime/array.h"

namespace engine {

struct WireState {
    bool compress = false;
    std::string key;
    bool plain() const { return !compress && key.empty(); }
};

// A value blob. Its memory is kept from one write to the next, so that a
// blob written again in a buffer large enough is neither allocated nor
// cleared; release() gives it back. A large string that ends the blob (a
// block of a file) is not copied in: it is sent from the array's own string
// (head(), then apart()), which must live as long as the blob is sent, and
// copied in only when the whole blob is asked for (bytes(), data()).
class Blob {
public:
    Blob() = default;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    // The blob of an array; false when it cannot be written or passes the size cap.
    bool write(const rt::Array& a);
    // The same with `count` more elements, ready written (zor40::BlobWriter),
    // at the end of the array that is the last value of `a`.
    bool write(const rt::Array& a, std::string_view more, uint32_t count);
    uint8_t* data() { return const_cast<uint8_t*>(bytes().data()); }
    ByteView bytes() const;
    // The blob but its tail string, and that string ("" when it is in the blob).
    ByteView head() const { return ByteView(p_.get(), n_ - apart_.size()); }
    ByteView apart() const { return ByteView(reinterpret_cast<const uint8_t*>(apart_.data()), apart_.size()); }
    size_t capacity() const { return cap_; }
    void release();

    // Strings from this size up that end a blob are kept apart.
    static constexpr size_t kApartBytes = 1 << 20;

private:
    bool reserve(uint32_t n);
    std::unique_ptr<uint8_t[]> p_;
    size_t cap_ = 0;
    uint32_t n_ = 0;
    mutable std::string_view apart_;
};

// The layered frame of a blob (compressed and/or scrambled); false on a zlib
// error or past the cap. Plain frames need no call: they are the blob.
bool layeredFrame(ByteView blob, const WireState& wire, Bytes& frame);
// The frame of an array in a form; false when it cannot be made.
bool frameOfArray(const rt::Array& a, const WireState& wire, Bytes& frame);
// The array a frame carries, or NIL when its layers or its blob are malformed.
// `blobOut`, when given, receives the blob's bytes.
rt::Usual arrayOfFrame(ByteView frame, const WireState& wire, Bytes* layersRemoved = nullptr);

}  // namespace engine
