// The trace channel (the debugger output of the original system). Off by default;
// the environment setting ZOR_TRACE sends it to "stderr" or to a file path. Tests
// capture it with a sink. Thread-safe; one call writes one line.
#pragma once
#include <functional>
#include <string_view>

namespace rt {

void trace(std::string_view line);
bool traceEnabled();
// Installs a sink that receives every line (replacing the configured target);
// an empty function restores it. Answers the previous sink.
using TraceSink = std::function<void(std::string_view)>;
TraceSink setTraceSink(TraceSink sink);
// Re-reads ZOR_TRACE (tests change it).
void reloadTraceSetting();

}  // namespace rt
