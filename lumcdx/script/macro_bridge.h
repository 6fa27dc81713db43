// The one place where the script engine reaches the runtime's macro compiler:
// expression text in, codeblock out. A text it rejects raises the runtime's error
// through the current error block and answers the raise's result. Thread-safe as
// the runtime's compiler is.
#pragma once
#include <string_view>

#include "platform/runtime/usual.h"

namespace lumcdx::script {

rt::Usual compileExpression(std::string_view text);

}  // namespace lumcdx::script
