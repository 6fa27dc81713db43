// The size cap of frames and inflated frames, one setting shared by the client
// and the engine server: the environment variable ZOR_MAX_FRAME_BYTES (bytes,
// read once), default 256 MiB; tests may set it. Thread-safe.
#pragma once
#include <cstdint>

namespace zor40 {

uint32_t maxFrameBytes();
// 0 restores the setting's value.
void setMaxFrameBytes(uint32_t bytes);

}  // namespace zor40
