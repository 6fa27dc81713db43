/*
 * Evaluates & by compiling the text's value through the per-thread cache and running it with no
 * parameters. Assignment compiles the same way and forwards the Modifier to the text's single
 * expression. compiledText turns both a non-string value and a compile failure into a raised
 * error's value.
 */
#include "platform/runtime/macro/macro_node.h"

#include "platform/runtime/array.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro/compile_error.h"
#include "platform/runtime/macro/compiler.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/macro/stack_guard.h"

namespace rt::macro {
namespace {

// The compiled text, or null after raising (the error's value goes to failed).
std::shared_ptr<const BlockCode> compiledText(const Usual& text, Usual& failed) {
    if (!text.isString()) {
        failed = raiseError(EG_ARG, "&", {}, Usual(Array{text}));
        return nullptr;
    }
    try {
        return compileCached(text.str());
    } catch (const CompileError& e) {
        failed = raiseCompileError(e, text.str());
        return nullptr;
    }
}

}  // namespace

Usual MacroNode::eval(Frame& f) const {
    Usual failed;
    auto code = compiledText(text_->eval(f), failed);
    if (!code) return failed;
    return invoke(*code, nullptr, {});
}

Usual MacroNode::modify(Frame& f, const Modifier& m) const {
    StackGuard guard;
    // Checked before the text is evaluated, since the text's own target can again be a macro and
    // recurse; past the limit it raises EG_COMPLEXITY.
    if (guard.exceeded()) return raiseError(EG_COMPLEXITY, "&", "Evaluation nested too deeply");
    Usual text = text_->eval(f);
    Usual failed;
    auto code = compiledText(text, failed);
    if (!code) return failed;
    const Node* target = singleExpression(*code);
    // Only a text that is one assignable expression can take the value; e.g. "a+b" raises a syntax
    // error that names the text.
    if (!target || !target->assignable())
        return raiseError(EG_SYNTAX, text.str(), "Syntax error: the macro text cannot be assigned");
    // A fresh Frame, so the assigned target sees none of the surrounding code's parameters.
    Frame own;
    return target->modify(own, m);
}

}  // namespace rt::macro
