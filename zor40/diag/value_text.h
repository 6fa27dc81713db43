// How this library writes values as text in its log lines, traces and dumps:
// numbers trimmed, dates as DToC, logic .T. / .F., NIL, symbol names, and the
// runtime's descriptive text for the shared kinds. Thread-safe; results belong
// to the caller.
#pragma once
#include <string>

#include "platform/runtime/usual.h"

namespace zor40 {

std::string valueText(const rt::Usual& v);
// "<date> <HH:MM:SS>" of now, as the log class writes them.
std::string nowText();

}  // namespace zor40
