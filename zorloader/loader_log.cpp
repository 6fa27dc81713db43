/*
 * Writes loader log entries. Each entry gets a date and time prefix and a CR LF CR LF ending, then
 * is appended to the log file. When the append fails, the entry goes to the trace channel and, if
 * a fallback stream was given, to that stream as UTF-8 lines, after a single notice naming the log
 * and the cause.
 */
#include "zorloader/loader_log.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/os/code_page.h"
#include "platform/os/log_file.h"
#include "platform/runtime/trace.h"

namespace zorloader {
namespace {

std::string utf8Text(std::string_view text) {
    // Converts from code page 1252; when no conversion comes back, the bytes go out unchanged.
    return os::convertCodePage(text, 1252, os::CP_UTF8).value_or(std::string(text));
}

// An entry as terminal lines: its CR LF pairs as line ends, without the empty line that ends it.
std::string terminalLines(std::string_view entry) {
    while (entry.size() >= 2 && entry.substr(entry.size() - 2) == "\r\n") entry.remove_suffix(2);
    std::string out;
    // Example: "a\r\nb" after the trim becomes "a\nb"; a lone CR is kept.
    for (size_t i = 0; i < entry.size(); ++i)
        if (!(entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')) out += entry[i];
    return utf8Text(out) + "\n";
}

}  // namespace

LoaderLog::LoaderLog(std::string_view folder, std::FILE* fallback) : path_(folder), fallback_(fallback) {
    if (!path_.empty() && path_.back() != '/' && path_.back() != '\\') path_ += '/';
    path_ += kLogFileName;
}

void LoaderLog::LogToFile(std::string_view text) const {
    std::string entry = os::logDateText() + " " + os::logTimeText();
    entry += text;
    entry += "\r\n\r\n";
    if (os::appendToLog(path_, entry)) return;
    // Read at once, before trace or other calls can overwrite errno.
    const int why = errno;
    // Drops the four trailing characters, the entry's CR LF CR LF.
    rt::trace(entry.substr(0, entry.size() - 4));
    if (!fallback_) return;
    static std::mutex written;
    std::lock_guard lk(written);
    // The exchange answers the old flag, so only the first failing entry prints the notice. The
    // static mutex, shared by every log object, keeps concurrent entries from interleaving.
    if (!failed_.exchange(true))
        std::fputs(("ZorLoader: impossibile scrivere il log " + path_ + " (" + std::strerror(why) +
                    "); le sue righe seguono qui\n")
                       .c_str(),
                   fallback_);
    std::fputs(terminalLines(entry).c_str(), fallback_);
    std::fflush(fallback_);
}

}  // namespace zorloader
