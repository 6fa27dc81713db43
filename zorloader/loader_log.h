// The loader log, "ZorLoader.log" in the loader's own folder: LOGTOFILE appends
// one entry, the date, a blank, the time (hours, minutes and seconds) and the
// text, then CR LF, then the CR LF that ends the line (so each entry ends with
// CR LF CR LF). The file is opened, appended to and closed for every entry;
// when it cannot be opened the text goes to the trace channel. Thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace zorloader {

inline constexpr std::string_view kLogFileName = "ZorLoader.log";

class LoaderLog {
public:
    // The log in `folder` (with or without a trailing separator).
    explicit LoaderLog(std::string_view folder);
    const std::string& path() const { return path_; }
    void LogToFile(std::string_view text) const;

private:
    std::string path_;
};

}  // namespace zorloader
