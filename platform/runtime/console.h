// The console output of the runtime (the terminal that QOut and QQOut write to):
// the process's standard output, in UTF-8 since a person reads it. QOut starts a
// new line and writes its values; QQOut writes them where the line stands. Values
// are written as AsString shows them, separated by one blank. Tests capture the
// output with a sink, which receives the runtime's own bytes (Windows-1252).
// Thread-safe; one call writes its text in one piece.
#pragma once
#include <functional>
#include <string_view>

#include "platform/runtime/object.h"

namespace rt {

// Writes runtime text to the console.
void consoleWrite(std::string_view text);
// Installs a sink that receives every console write instead of standard output;
// an empty function restores standard output. Answers the previous sink.
using ConsoleSink = std::function<void(std::string_view)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

// The text of one call, without writing it: QOut's starts with "\n".
std::string qOutText(Args values, bool newLine);
Usual QOut(Args values);
Usual QQOut(Args values);

}  // namespace rt
