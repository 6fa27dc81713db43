/*
 * Routes all console text through one mutex-guarded state. When a sink is installed it gets the
 * runtime's raw bytes; otherwise the text is converted to UTF-8, written to standard output and
 * flushed. QOut and QQOut only build their text with qOutText and pass it to consoleWrite.
 */
#include "platform/runtime/console.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/runtime/convert.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

struct ConsoleState {
    std::mutex mu;
    ConsoleSink sink;
};

ConsoleState& state() {
    // Allocated and never deleted, so writes made during static destruction still find a live
    // mutex and sink.
    static ConsoleState* s = new ConsoleState;
    return *s;
}

}  // namespace

void consoleWrite(std::string_view text) {
    ConsoleState& s = state();
    std::lock_guard lk(s.mu);
    // The sink is called while the lock is held, so calls to it never overlap.
    if (s.sink) {
        s.sink(text);
        return;
    }
    std::string utf8 = cp1252ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

ConsoleSink setConsoleSink(ConsoleSink sink) {
    ConsoleState& s = state();
    std::lock_guard lk(s.mu);
    ConsoleSink prev = std::move(s.sink);
    s.sink = std::move(sink);
    return prev;
}

std::string qOutText(Args values, bool newLine) {
    std::string out = newLine ? "\n" : "";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        out += asStringText(values[i]);
    }
    return out;
}

Usual QOut(Args values) {
    consoleWrite(qOutText(values, true));
    return Usual();
}

Usual QQOut(Args values) {
    consoleWrite(qOutText(values, false));
    return Usual();
}

}  // namespace rt
