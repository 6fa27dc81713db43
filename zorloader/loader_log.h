// The loader log, "ZorLoader.log" in the loader's own folder: LOGTOFILE appends
// one entry, the date, a blank, the time (hours, minutes and seconds) and the
// text, then CR LF, then the CR LF that ends the line (so each entry ends with
// CR LF CR LF). The file is opened, appended to and closed for every entry;
// an entry that cannot be written (a folder the user may not write in, a
// folder in the log's place) goes to the trace channel and, so that it is not
// lost, to standard error, as UTF-8 lines; the first such entry is preceded by
// one line saying which log could not be written and why. Thread-safe.
#pragma once
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace zorloader {

inline constexpr std::string_view kLogFileName = "ZorLoader.log";

class LoaderLog {
public:
    // The log in `folder` (with or without a trailing separator); entries it
    // cannot write go to `fallback` (none when null).
    explicit LoaderLog(std::string_view folder, std::FILE* fallback = stderr);
    const std::string& path() const { return path_; }
    void LogToFile(std::string_view text) const;
    // Some entry could not be written to the file.
    bool failed() const { return failed_.load(); }

private:
    std::string path_;
    std::FILE* fallback_;
    mutable std::atomic<bool> failed_{false};
};

}  // namespace zorloader
