// Raising the errors that evaluation of macro code meets (through the error block;
// the caller answers the block's value). Internal to the macro compiler.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt::macro {

Usual raiseError(int gencode, std::string_view operation, std::string description = {}, Usual args = Usual(),
                 Symbol funcSym = Symbol());
// A name that is neither a field nor a memory variable.
Usual raiseNoVar(Symbol name, std::string_view operation);

}  // namespace rt::macro
