// The request statistics of a process started with the flag file "Zor.stats":
// a count per command symbol, emptied when the file "zor.statreset" appears in
// the working directory, traced (largest first, cut after the first count
// below 3) at most every 3000 ms. Thread-safe.
#pragma once
#include "platform/runtime/symbol.h"

namespace zor40 {

inline constexpr const char* kStatResetFile = "zor.statreset";
inline constexpr uint32_t kStatsDumpEveryMs = 3000;

void countRequest(rt::Symbol command);

}  // namespace zor40
