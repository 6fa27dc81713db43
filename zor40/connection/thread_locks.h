// The library's two critical sections: Th (queued server events, listener
// lists) and ThB (the pending-byte buffers of the frame readers). Recursive, as
// critical sections are; process-wide; thread-safe.
#pragma once
#include <mutex>

namespace zor40 {

std::recursive_mutex& thLock();
std::recursive_mutex& thBLock();

}  // namespace zor40
