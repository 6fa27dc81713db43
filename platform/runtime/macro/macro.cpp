/*
 * Public entry points that turn macro text into codeblocks or values. Each catches CompileError
 * and converts it in its own way. MacroCompile and MacroEval raise it through the error block,
 * while MacroTryCompile and MacroCompileConfined give back the error object and an empty Usual.
 * Only MacroEval uses the per-thread cache, and it runs the code at once. A static initializer
 * registers Evaluate as the function form of &.
 */
#include "platform/runtime/macro.h"

#include "platform/runtime/array.h"
#include "platform/runtime/macro/block_code.h"
#include "platform/runtime/macro/compile_error.h"
#include "platform/runtime/macro/compiler.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/registry.h"

namespace rt {

using macro::CompileError;

namespace {

// A text that is one block literal is that block, not a block answering it.
Usual blockOf(std::shared_ptr<const macro::BlockCode> code) {
    // A text that is only a block literal yields that literal's own code, so the block keeps its
    // parameters instead of being wrapped in a parameterless block.
    if (const macro::BlockLiteralNode* lit = code->literal) return Usual(macro::makeMacroBlock(lit->code(), nullptr));
    return Usual(macro::makeMacroBlock(std::move(code), nullptr));
}

}  // namespace

Usual MacroCompile(std::string_view text) {
    try {
        return blockOf(macro::compile(text));
    } catch (const CompileError& e) {
        return macro::raiseCompileError(e, text);
    }
}

Usual MacroEval(std::string_view text) {
    std::shared_ptr<const macro::BlockCode> code;
    try {
        code = macro::compileCached(text);
    } catch (const CompileError& e) {
        return macro::raiseCompileError(e, text);
    }
    // Invoked after the try, so only compiling is covered by the catch.
    return macro::invoke(*code, nullptr, {});
}

bool MacroCompiledFrom(const Usual& block, std::string_view text) {
    const Codeblock* b = block.block();
    const macro::BlockCode* code = b ? macro::codeOf(*b) : nullptr;
    // True only for a plain, non-literal block whose stored text equals the given text exactly; a
    // value that is not a block answers false.
    return code && code->plain && !code->literal && code->text == text;
}

Usual MacroCompileConfined(std::string_view text, const MacroConfinement& confinement, ObjectRef* error,
                           std::string* refused) {
    // Cleared first so that a success leaves it empty; an error that is no refusal sets it to its
    // empty refused text.
    if (refused) refused->clear();
    try {
        return blockOf(macro::compile(text, &confinement));
    } catch (const CompileError& e) {
        if (error) *error = macro::compileErrorObject(e, text);
        if (refused) *refused = e.refused;
        return Usual();
    }
}

Usual MacroTryCompile(std::string_view text, ObjectRef* error) {
    try {
        return blockOf(macro::compile(text));
    } catch (const CompileError& e) {
        if (error) *error = macro::compileErrorObject(e, text);
        return Usual();
    }
}

namespace {

// Evaluate(cText): the runtime function form of the & operator.
const bool registered = [] {
    registerFunction("Runtime", "Evaluate", [](Args a) -> Usual {
        const Usual& text = arg(a, 0);
        // A non-string argument raises EG_ARG, naming EVALUATE as the function.
        if (!text.isString()) return macro::raiseError(EG_ARG, "EVALUATE", {}, Usual(Array{text}), Symbol("EVALUATE"));
        return MacroEval(text.str());
    });
    return true;
}();

}  // namespace
}  // namespace rt
