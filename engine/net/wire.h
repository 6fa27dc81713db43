// Arrays to frames and back for one session, over the client library's value
// blobs and frame layers: the session's wire state says whether frames are
// compressed and the key they are scrambled with (empty: not scrambled).
// A plain frame is its blob, so it travels without a copy. Thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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
// cleared; release() gives it back.
class Blob {
public:
    Blob() = default;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    // The blob of an array; false when it cannot be written or passes the size cap.
    bool write(const rt::Array& a);
    uint8_t* data() { return p_.get(); }
    ByteView bytes() const { return ByteView(p_.get(), n_); }
    size_t capacity() const { return cap_; }
    void release();

private:
    std::unique_ptr<uint8_t[]> p_;
    size_t cap_ = 0;
    uint32_t n_ = 0;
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
