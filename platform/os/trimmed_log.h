// Driver logs that many threads and processes append to in one working
// directory, cut back when they grow past a limit: every append, and the trim
// that may follow it, runs under an exclusive lock on the log file, so no line
// is lost or torn between writers, and a writer that waited while another
// replaced the file appends to the new one. The trim keeps the file's last
// bytes and replaces the log through a file named like it with ".new" appended.
// Paths are Windows path texts (mapPath). Thread-safe and process-safe.
#pragma once
#include <cstdint>
#include <string_view>

namespace os {

struct LogTrim {
    uint64_t limit = 1024000;  // a log larger than this is cut back after the append
    uint64_t keep = 900000;    // bytes kept from its end
    uint32_t chunk = 64000;    // bytes copied per step
};

// Appends the bytes (one or more whole lines) and trims the file when it passed
// the limit. False when the log cannot be opened, locked or written; a trim that
// cannot make its ".new" file leaves the log as it is and is not a failure.
bool appendTrimmedLog(std::string_view fileName, std::string_view bytes, const LogTrim& trim = {});

}  // namespace os
