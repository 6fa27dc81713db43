// The layers of a frame body: zlib compression (RFC 1950, default level) and the
// PgCryptBA scrambling with the session key, in the four forms the wire knows.
// Pure functions over byte spans; results go into a caller-owned vector.
// Inflation stops at the frame size cap. Thread-safe.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zor40 {

using Bytes = std::vector<uint8_t>;

// u32 (zlib stream length + 4), then the zlib stream of `in`. False on a zlib error.
bool compressFrame(std::span<const uint8_t> in, Bytes& out);
// The inflated bytes of a compressed frame (its prefix included). False when the
// stream is damaged, cut short, or inflates past the cap.
bool uncompressFrame(std::span<const uint8_t> frame, Bytes& out);

// The frame that goes on the wire for a blob: compressed when asked, then
// scrambled and prefixed when the key is not empty.
bool encodeFrame(std::span<const uint8_t> blob, bool compress, std::string_view key, Bytes& out);
// The bytes a received frame carries (a blob), undoing the same layers.
bool decodeFrame(std::span<const uint8_t> frame, bool compressed, std::string_view key, Bytes& out);

}  // namespace zor40
