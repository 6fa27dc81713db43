// Folder zor40/diag: the client log, traces, dumps of values and requests, the
// error class ZorError, request statistics and the info window. The lowest
// layer of the library: it uses platform/ only.
//
// The client log "ZorClient.Log" in the working directory: one line per entry,
// "*** <date> <time> <tick> <text>", CR LF. Each call opens, appends and closes
// the file; a process-wide lock keeps entries whole. The file is never cut while
// the library runs: start-up erases it once when it has grown past the limit.
// Secrets never go here. Thread-safe.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zor40 {

inline constexpr const char* kClientLogName = "ZorClient.Log";
inline constexpr uint64_t kClientLogEraseAbove = 1024000;

// WriteLog: strings as a line, #GCDUMP as the memory dump, objects as an
// exception line and the full error report; other values only reach the trace.
void writeLog(const rt::Usual& value);
// A string entry, without the traces that WriteLog writes.
void writeLogLine(std::string_view text);
// Appends raw text (already formatted) to a file of this library, under the lock.
bool appendToFile(const std::string& path, std::string_view text);
// The lock that keeps the entries and reports of this library's files whole.
std::recursive_mutex& logFileMutex();
// Erases the client log when it is larger than the limit (start-up only).
void eraseOversizedClientLog();

}  // namespace zor40
