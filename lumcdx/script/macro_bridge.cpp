/*
 * Forwards expression text to the runtime's macro compiler, either raising the error or handing
 * back the error object.
 */
#include "lumcdx/script/macro_bridge.h"

#include "platform/runtime/macro.h"

namespace lumcdx::script {

rt::Usual compileExpression(std::string_view text) { return rt::MacroCompile(text); }

rt::Usual tryCompileExpression(std::string_view text, rt::ObjectRef& error) {
    return rt::MacroTryCompile(text, &error);
}

}  // namespace lumcdx::script
