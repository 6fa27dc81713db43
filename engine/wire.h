// Arrays to frames and back for one session, over the client library's value
// blobs and frame layers: the session's wire state says whether frames are
// compressed and the key they are scrambled with (empty: not scrambled).
// Pure functions; thread-safe.
#pragma once
#include <string>

#include "engine/frame_splitter.h"
#include "platform/runtime/array.h"

namespace engine {

struct WireState {
    bool compress = false;
    std::string key;
};

// The value blob of an array; false when it cannot be written.
bool blobOf(const rt::Array& a, Bytes& blob);
// The frame that carries a blob in the session's form; false when it cannot be
// made (a zlib error, or larger than the cap).
bool frameOf(const Bytes& blob, const WireState& wire, Bytes& frame);
bool frameOfArray(const rt::Array& a, const WireState& wire, Bytes& frame);
// The array a frame carries, or NIL when its layers or its blob are malformed.
rt::Usual arrayOfFrame(const Bytes& frame, const WireState& wire);

}  // namespace engine
