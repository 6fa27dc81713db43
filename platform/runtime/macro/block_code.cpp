/*
 * Turns compiled BlockCode into callable codeblock values and runs them. A MacroBlock pairs the
 * shared immutable code with the environment it was made in, and its eval goes through invoke.
 * invoke checks the stack budget, gives the parameters storage and evaluates the body through run.
 * That storage depends on the code: a heap Env when inner block literals may capture the
 * parameters, none for zero parameters, a stack array for up to eight, and a vector beyond that.
 * BlockLiteralNode makes a new MacroBlock over the running invocation's Env each time it is
 * evaluated.
 */
#include "platform/runtime/macro/block_code.h"

#include <algorithm>

#include "platform/runtime/error.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/macro/stack_guard.h"

namespace rt::macro {
namespace {

// Parameters of blocks that take up to this many stay on the C++ stack.
constexpr size_t kInlineParams = 8;

// The single-expression body skips the loop; an empty body answers NIL, because v stays
// default-constructed.
Usual run(const BlockCode& code, Frame& f) {
    if (code.body.size() == 1) return code.body[0]->eval(f);
    Usual v;
    for (const NodePtr& n : code.body) v = n->eval(f);
    return v;
}

// Extra arguments are ignored and missing ones leave their slot NIL: 3 parameters and 1 argument
// fill slot 0 only.
void copyArgs(Usual* vars, size_t n, Args args) {
    size_t k = std::min(n, args.size());
    for (size_t i = 0; i < k; ++i) vars[i] = args[i];
}

class MacroBlock final : public Codeblock {
public:
    MacroBlock(std::shared_ptr<const BlockCode> code, std::shared_ptr<Env> outer)
        : code_(std::move(code)), outer_(std::move(outer)) {
        holdsOnlyCode_ = !outer_;
    }
    Usual eval(Args args) override { return invoke(*code_, outer_, args); }
    int paramCount() const override { return code_->params; }
    std::string source() const override { return code_->source(); }
    const BlockCode& code() const { return *code_; }

private:
    std::shared_ptr<const BlockCode> code_;
    std::shared_ptr<Env> outer_;
};

}  // namespace

std::string BlockCode::source() const {
    // A block literal keeps its own text; a plain expression is wrapped, so "A + 1" gives "{|| A +
    // 1 }".
    if (!plain) return std::string(text);
    std::string s = "{|| ";
    s.append(text);
    s.append(" }");
    return s;
}

Usual invoke(const BlockCode& code, const std::shared_ptr<Env>& outer, Args args) {
    // Checked on entry, so that deep recursion through blocks raises EG_COMPLEXITY before the
    // thread's stack runs out.
    StackGuard guard;
    if (guard.exceeded()) return raiseError(EG_COMPLEXITY, code.source(), "Evaluation nested too deeply");
    size_t n = size_t(code.params);
    Frame f;
    f.outer = outer.get();
    // Inner block literals may outlive this call while holding the parameters, so the parameters
    // go into a shared Env chained to the outer one; f.self lets BlockLiteralNode capture it.
    if (code.capturesParams) {
        auto env = std::make_shared<Env>();
        env->vars.resize(n);
        env->parent = outer;
        copyArgs(env->vars.data(), n, args);
        f.vars = env->vars.data();
        f.self = &env;
        return run(code, f);
    }
    if (n == 0) return run(code, f);
    if (n <= kInlineParams) {
        // Stack storage avoids an allocation; only the first n slots are reached through f.vars.
        Usual vars[kInlineParams];
        copyArgs(vars, n, args);
        f.vars = vars;
        return run(code, f);
    }
    std::vector<Usual> vars(n);
    copyArgs(vars.data(), n, args);
    f.vars = vars.data();
    return run(code, f);
}

BlockRef makeMacroBlock(std::shared_ptr<const BlockCode> code, std::shared_ptr<Env> outer) {
    return BlockRef::adopt(new MacroBlock(std::move(code), std::move(outer)));
}

const BlockCode* codeOf(const Codeblock& block) {
    const auto* b = dynamic_cast<const MacroBlock*>(&block);
    return b ? &b->code() : nullptr;
}

Usual BlockLiteralNode::eval(Frame& f) const {
    // With no Env in the frame, the new block gets a null outer environment, so its constructor
    // sets holdsOnlyCode_.
    return Usual(makeMacroBlock(code_, f.self ? *f.self : std::shared_ptr<Env>()));
}

}  // namespace rt::macro
