// Frames on the connection to the engine server: a u32 little-endian length that
// counts the whole frame (these four bytes included), then a value blob, its zlib
// stream, or either of them scrambled with the session key. No byte says which
// form a frame has: both sides follow the connection's settings. Only the frame
// codec, reader and writer include this.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zor40::frame {

inline constexpr size_t kPrefixSize = 4;
// A length below this is a ping and carries nothing.
inline constexpr uint32_t kPingBelow = 4;
// The client's keep-alive: a ping of 4 zero bytes.
inline constexpr uint8_t kKeepAlive[kPrefixSize] = {0, 0, 0, 0};
// A length with its top bit set is an error (a negative length of the peer).
inline constexpr uint32_t kNegativeBit = 0x80000000u;

// Default cap of a frame and of an inflated frame: above the largest legitimate
// frames (12.6 MB download blocks, 64 MiB transfers). The setting of frame_limits.h
// changes both, for the client and the engine server alike.
inline constexpr uint32_t kDefaultMaxFrame = 256u << 20;

// Receive buffers: the start of a frame is read in one call of up to this many bytes.
inline constexpr size_t kReadChunk = 65535;

}  // namespace zor40::frame
