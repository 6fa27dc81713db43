#include <string>

#include "lumcdx/common/helpers.h"
#include "lumcdx/common/host.h"
#include "platform/os/log_file.h"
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
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.replace(at, 2, "~");
    return s;
}

// Past the limit the log keeps only its last bytes, copied in pieces.
void cutBack(const std::string& log) {
    long long size = host::fileSize(log);
    if (size <= kLogLimit) return;
    const std::string copy = log + ".new";
    host::writeFile(copy, "");
    for (long long at = size - kLogKeep; at < size; at += kLogCopyPiece) {
        std::string piece = host::readRange(log, at, size_t(std::min<long long>(kLogCopyPiece, size - at)));
        if (piece.empty() || !host::appendFile(copy, piece)) return;
    }
    host::eraseFile(log);
    host::renameFile(copy, log);
}

}  // namespace

std::string GetCallStackString() {
    std::string s = rt::callStackText();
    if (s.size() > kStackLimit) s.resize(kStackLimit);
    return std::string(rt::rtrimView(s));
}

void AddLog(const rt::Usual& value) {
    const std::string log(kLogFileName);
    std::string text;
    if (value.isObject() && value.object()->classDef()->derivesFrom(rt::Symbol(rt::kErrorClass))) {
        text = os::errorReport(value);
    } else {
        text = stamp() + ";" + withoutLineBreaks(rt::asStringText(value)) + "\r\n" + GetCallStackString();
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    }
    host::appendFile(log, text);
    XQOut(value);
    cutBack(log);
}

}  // namespace lumcdx
