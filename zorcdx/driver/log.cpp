// The driver log, the trace line and the call-stack text.
#include <cstdio>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/log_file.h"
#include "platform/os/trimmed_log.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "zor40/diag/value_text.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// Each CR LF pair becomes one "~", so "a\r\nb" becomes "a~b". A lone CR or LF is kept.
std::string withoutLineBreaks(std::string s) {
    for (size_t at = 0; (at = s.find("\r\n", at)) != std::string::npos;) s.replace(at, 2, "~");
    return s;
}

bool isErrorObject(const rt::Usual& v) { return v.isObject(); }

std::string callerText(int level) {
    std::string name = rt::ProcName(level);
    if (name.size() < 20) name.append(20 - name.size(), ' ');
    char line[16];
    std::snprintf(line, sizeof line, "%3d", rt::ProcLine(level));
    return name + " (" + line + ") ";
}

// Nothing is built while tracing is off. The prefix carries the current area number and the two
// innermost callers.
void traceLine(std::string_view text) {
    if (!rt::traceEnabled()) return;
    std::string line = "[ZORCDX " + std::to_string(rdd::currentAreaNumber()) + " : ";
    line += callerText(0);
    line += callerText(1);
    line += "] ";
    line += text;
    rt::trace(line);
}

}  // namespace

// The text is cut to kCallStackLimit before the trailing whitespace is trimmed.
std::string GetCallStackString() {
    std::string s = rt::callStackText();
    if (s.size() > kCallStackLimit) s.resize(kCallStackLimit);
    return std::string(rt::rtrimView(s));
}

// NIL is traced as a single space, so the trace line is never left without text.
void XQOut(const rt::Usual& value) { traceLine(value.isNil() ? std::string(" ") : zor40::valueText(value)); }
void XQOut(std::string_view text) { traceLine(text); }

// An error object goes through os::errorReport. Any other value becomes one dated line with its
// line breaks replaced by "~". The last invoked area is added only when it is not zero.
void AddLog(const rt::Usual& message) {
    XQOut(std::string_view("ADDLOG"));
    XQOut(message);
    std::string text;
    if (isErrorObject(message)) {
        text = os::errorReport(message);
    } else {
        text = os::logDateText() + " " + os::logTimeText() + ";" + withoutLineBreaks(zor40::valueText(message)) + "\r\n";
    }
    text += GetCallStackString() + "\r\n";
    if (uint32_t last = driver().lastInvokeArea) {
        rdd::WorkArea* a = rdd::areaRecord(last);
        text += "\r\nLast area:" + std::string(a ? a->symAlias.name() : std::string_view()) + " " + std::to_string(last) +
                "\r\n";
    }
    os::appendTrimmedLog(kDriverLog, text, os::LogTrim{kLogLimit, kLogKeep, kLogChunk});
}

// The bytes follow the text as decimals, each followed by a space: "AB" becomes "AB[65 66 ]".
void XDumpString(std::string_view text) {
    std::string line(text);
    line += "[";
    for (unsigned char c : text) line += std::to_string(c) + " ";
    line += "]";
    rt::trace(line);
}

// Call with false to start and with true to trace the elapsed ticks. The unsigned subtraction
// stays correct across a tick wrap.
void Profiler(bool stop) {
    DriverState& d = driver();
    if (!stop) {
        d.profilerStart = os::GetTickCount();
        return;
    }
    uint32_t elapsed = os::GetTickCount() - d.profilerStart;
    XQOut(rt::ProcName(0) + " " + rt::Str(rt::Usual(int32_t(elapsed))).string());
}

}  // namespace zorcdx
