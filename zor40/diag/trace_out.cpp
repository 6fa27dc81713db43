/*
 * Builds this library's trace lines by prefixing the text with the routine name and line of the
 * innermost frame. Also lists the call stack by walking frames until the runtime answers an empty
 * name.
 */
#include "zor40/diag/trace_out.h"

#include <cstdio>

#include "platform/runtime/callstack.h"
#include "platform/runtime/trace.h"
#include "zor40/diag/value_text.h"

namespace zor40 {

void xqOut(std::string_view text) {
    // Returns before any string is built when tracing is off.
    if (!rt::traceEnabled()) return;
    std::string line = "ZOR40.DLL ";
    line += rt::ProcName(0);
    line += " (" + std::to_string(rt::ProcLine(0)) + ") ";
    line += text;
    rt::trace(line);
}

void xqOutValue(const rt::Usual& value) {
    if (!rt::traceEnabled()) return;
    xqOut(value.isNil() ? std::string(" ") : valueText(value));
}

std::string callStackLines() {
    std::string out;
    for (int level = 0;; ++level) {
        std::string name = rt::ProcName(level);
        if (name.empty()) break;
        char num[16];
        std::snprintf(num, sizeof num, "(%4d)", rt::ProcLine(level));
        out += name;
        out += num;
        out += "\r\n";
    }
    return out;
}

}  // namespace zor40
