/*
 * Sends trace lines to a test sink, to stderr, or appends them to a file, chosen by the ZOR_TRACE
 * environment variable. All state lives in one mutex-guarded TraceState. Each public call takes
 * the lock and reads the variable only if it has not yet been loaded. reloadTraceSetting clears
 * that flag to force a fresh read.
 */
#include "platform/runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/runtime/text.h"

namespace rt {
namespace {

struct TraceState {
    std::mutex mu;
    bool loaded = false;
    std::string target;  // "", "stderr" or a file path
    TraceSink sink;
};

TraceState& traceState() {
    // Allocated and never deleted, so the state outlives static destruction and late trace calls
    // still find it.
    static TraceState* s = new TraceState;
    return *s;
}

void load(TraceState& s) {
    if (s.loaded) return;
    const char* v = std::getenv("ZOR_TRACE");
    s.target = v ? v : "";
    s.loaded = true;
}

}  // namespace

void reloadTraceSetting() {
    TraceState& s = traceState();
    std::lock_guard lk(s.mu);
    s.loaded = false;
    load(s);
}

bool traceEnabled() {
    TraceState& s = traceState();
    std::lock_guard lk(s.mu);
    load(s);
    return s.sink || !s.target.empty();
}

TraceSink setTraceSink(TraceSink sink) {
    TraceState& s = traceState();
    std::lock_guard lk(s.mu);
    TraceSink prev = std::move(s.sink);
    s.sink = std::move(sink);
    return prev;
}

void trace(std::string_view line) {
    TraceState& s = traceState();
    std::lock_guard lk(s.mu);
    load(s);
    // An installed sink takes precedence over the target and receives the raw bytes.
    if (s.sink) {
        s.sink(line);
        return;
    }
    if (s.target.empty()) return;
    if (s.target == "stderr") {
        // stderr gets the line converted from Windows-1252 to UTF-8 and ended with LF. A file
        // instead gets the raw bytes ended with CRLF.
        std::string text = cp1252ToUtf8(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    // The file is opened in append mode and closed again for every line. If it cannot be opened,
    // the line is dropped silently.
    if (FILE* f = std::fopen(s.target.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
}

}  // namespace rt
