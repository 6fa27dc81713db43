/*
 * Fills an ErrorInfo from its arguments and hands it to Raise, so the caller returns whatever the
 * error block answers. raiseNoVar fixes the gen code to EG_NOVAR and names the missing variable
 * both as funcSym and in the description.
 */
#include "platform/runtime/macro/eval_error.h"

#include "platform/runtime/error.h"

namespace rt::macro {

Usual raiseError(int gencode, std::string_view operation, std::string description, Usual args, Symbol funcSym) {
    ErrorInfo ei;
    ei.funcSym = funcSym;
    ei.gencode = gencode;
    ei.operation = std::string(operation);
    ei.description = std::move(description);
    ei.args = std::move(args);
    return Raise(ei);
}

Usual raiseNoVar(Symbol name, std::string_view operation) {
    ErrorInfo ei;
    ei.gencode = EG_NOVAR;
    ei.funcSym = name;
    ei.operation = std::string(operation);
    ei.description = "Variable does not exist: " + name.str();
    return Raise(ei);
}

}  // namespace rt::macro
