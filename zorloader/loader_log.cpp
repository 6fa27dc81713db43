#include "zorloader/loader_log.h"

#include "platform/os/log_file.h"
#include "platform/runtime/trace.h"

namespace zorloader {

LoaderLog::LoaderLog(std::string_view folder) : path_(folder) {
    if (!path_.empty() && path_.back() != '/' && path_.back() != '\\') path_ += '/';
    path_ += kLogFileName;
}

void LoaderLog::LogToFile(std::string_view text) const {
    std::string entry = os::logDateText() + " " + os::logTimeText();
    entry += text;
    entry += "\r\n\r\n";
    if (!os::appendToLog(path_, entry)) rt::trace(entry.substr(0, entry.size() - 4));
}

}  // namespace zorloader
