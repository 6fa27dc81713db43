#include "lumcdx/script/macro_bridge.h"

#include <string>

#include "platform/runtime/error.h"

namespace lumcdx::script {

// Until the runtime has its macro compiler every text is refused cleanly.
rt::Usual compileExpression(std::string_view text) {
    rt::ErrorInfo ei;
    ei.gencode = rt::EG_UNSUPPORTED;
    ei.subsystem = "BASE";
    ei.operation = std::string(text);
    ei.description = "Macro compiler not available";
    return rt::Raise(ei);
}

}  // namespace lumcdx::script
