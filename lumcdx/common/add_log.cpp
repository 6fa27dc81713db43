/*
 * Writes LUMCDX log lines. AddLog builds one text per value: the OS layer's error report for an
 * error object, or else a date and time stamp, the value on a single line and a cut-down call
 * stack. It appends that text to the shared log file, which is cut back once it grows past its
 * limit, and then traces the value. GetCallStackString is also exported on its own.
 */
#include <string>

#include "lumcdx/common/helpers.h"
#include "platform/os/log_file.h"
#include "platform/os/trimmed_log.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"
#include "platform/runtime/convert.h"

namespace lumcdx {
namespace {

constexpr size_t kStackLimit = 1024;

std::string stamp() { return os::logDateText() + " " + os::logTimeText(); }

std::string withoutLineBreaks(std::string s) {
    // Each CR LF pair becomes one "~", so a value spanning lines still takes one log line;
    // "a\r\nb" gives "a~b".
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.replace(at, 2, "~");
    return s;
}

}  // namespace

std::string GetCallStackString() {
    std::string s = rt::callStackText();
    // Cut to the first 1024 bytes before the trailing whitespace is trimmed, so the result can be
    // shorter than 1024.
    if (s.size() > kStackLimit) s.resize(kStackLimit);
    return std::string(rt::rtrimView(s));
}

void AddLog(const rt::Usual& value) {
    std::string text;
    if (value.isObject() && value.object()->classDef()->derivesFrom(rt::Symbol(rt::kErrorClass))) {
        text = os::errorReport(value);
    } else {
        text = stamp() + ";" + withoutLineBreaks(rt::asStringText(value)) + "\r\n" + GetCallStackString();
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    }
    // The append and the cut-back share the log-file lock: other threads and
    // processes writing this log lose no line while it is replaced.
    os::appendTrimmedLog(kLogFileName, text, os::LogTrim{kLogLimit, kLogKeep, kLogCopyPiece});
    XQOut(value);
}

}  // namespace lumcdx
