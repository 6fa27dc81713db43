// The trace line of this library (XQOut): "ZOR40.DLL <routine> (<line>) <text>"
// on the runtime's trace channel, the routine being the innermost frame of the
// calling thread. Passwords, keys and credential-bearing arguments never go
// here: callers trace lengths and ids instead. Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zor40 {

void xqOut(std::string_view text);
// A value as text; NIL gives a single blank.
void xqOutValue(const rt::Usual& value);
// DumpStack: "NAME(  LN)" CR LF per frame, innermost first, from the caller's frame.
std::string callStackLines();

}  // namespace zor40
