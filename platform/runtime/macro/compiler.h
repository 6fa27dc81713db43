// The macro compiler's entry points inside the runtime. compile() throws
// CompileError; compileCached() keeps the code of recent texts per thread, for the
// & operator that compiles the same text on every evaluation.
#pragma once
#include <memory>
#include <string_view>

#include "platform/runtime/macro/block_code.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/usual.h"

namespace rt::macro {

// Code of the whole text as a block without parameters; with a confinement, what
// it refuses throws CompileError (see MacroCompileConfined).
std::shared_ptr<const BlockCode> compile(std::string_view text, const MacroConfinement* confinement = nullptr);
std::shared_ptr<const BlockCode> compileCached(std::string_view text);

// The only node of the code when it is a single expression, else null.
const Node* singleExpression(const BlockCode& code);

struct CompileError;
// The error object of a compile error (Operation: the text).
ObjectRef compileErrorObject(const CompileError& e, std::string_view text);
// Raises it through the error block; answers the block's value.
Usual raiseCompileError(const CompileError& e, std::string_view text);

}  // namespace rt::macro
