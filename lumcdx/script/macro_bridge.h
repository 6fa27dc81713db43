// The one place where the script engine reaches the runtime's macro compiler:
// expression text in, codeblock out. Thread-safe as the runtime's compiler is.
#pragma once
#include <string_view>

#include "platform/runtime/object.h"

namespace lumcdx::script {

// The block, raising the runtime's error through the error block on bad text.
rt::Usual compileExpression(std::string_view text);
// The block, or NIL with the error object in `error`; never raises.
rt::Usual tryCompileExpression(std::string_view text, rt::ObjectRef& error);

}  // namespace lumcdx::script
