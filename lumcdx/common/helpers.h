// LUMCDX's own copies of the trace and log helpers that the engine client and the
// remote driver also carry: XQOut, XShowArray, AddLog ("LUMCDX.RDD.LOG" in the
// working directory) and GetCallStackString. Results are values owned by the
// caller. The trace channel is thread-safe; AddLog writes under the log-file lock, so
// threads and processes sharing the log lose no line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace lumcdx {

inline constexpr std::string_view kLogFileName = "LUMCDX.RDD.LOG";
inline constexpr uint64_t kLogLimit = 1024000;   // cut the log back past this size
inline constexpr uint64_t kLogKeep = 900000;     // to its last bytes
inline constexpr uint32_t kLogCopyPiece = 64000;

// One value's text to the debugger output channel; NIL writes a single blank.
void XQOut(const rt::Usual& value);
// One line per element, nested arrays under "name[i]"; the name defaults to "a".
void XShowArray(const rt::Usual& array, const rt::Usual& name = {});
// Appends a line (or an error dump) and the call stack to the log, traces the value.
void AddLog(const rt::Usual& value);
std::string GetCallStackString();

void registerHelperExports();

}  // namespace lumcdx
