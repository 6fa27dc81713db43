/*
 * Evaluates the literal, list and operator nodes of compiled macro code against a Frame. Argument
 * and overflow errors go through raiseError, and the error block's value stands in for the result.
 * Assignments start in ModifyNode, which packs its kind, operator and right-hand node into a
 * Modifier and passes it to the target's modify. The target then calls Modifier::apply with its
 * old value.
 */
#include "platform/runtime/macro/expression_nodes.h"

#include <algorithm>
#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/ops.h"

namespace rt::macro {

bool concatTooLong(const Usual& a, const Usual& b, size_t limit) {
    return a.isString() && b.isString() && a.str().size() + b.str().size() > limit;
}

Usual addChecked(const Usual& a, const Usual& b) {
    if (a.isString() && b.isString()) {
        // Checked before any allocation: two strings whose lengths add up past kMaxConcatLength
        // raise EG_STROVERFLOW, and the error block's value becomes the sum.
        if (concatTooLong(a, b)) return raiseError(EG_STROVERFLOW, "+");
        // Joined straight into the new value: one allocation (key expressions concatenate a lot).
        std::string_view x = a.str(), y = b.str();
        // An empty operand answers the other value unchanged and skips the copy; e.g. "ab" + ""
        // returns a itself.
        if (y.empty()) return a;
        if (x.empty()) return b;
        char* out;
        Usual r = Usual::stringOfLength(x.size() + y.size(), out);
        std::copy(x.begin(), x.end(), out);
        std::copy(y.begin(), y.end(), out + x.size());
        return r;
    }
    return opAdd(a, b);
}

Usual subChecked(const Usual& a, const Usual& b) {
    if (concatTooLong(a, b)) return raiseError(EG_STROVERFLOW, "-");
    return opSub(a, b);
}

Usual opPlus(const Usual& a) {
    if (a.isNumeric()) return a;
    return raiseError(EG_ARG, "+", {}, Usual(Array{a}));
}

// For Store, Assign, Compound and the prefix kinds, result and the returned value are the same.
// For the postfix kinds result receives old and the return carries old stepped by opInc or opDec.
Usual Modifier::apply(const Usual& old, Usual& result) const {
    switch (kind) {
        case Store:
            result = *value;
            return *value;
        case Assign:
            result = rhs->eval(*rhsFrame);
            return result;
        case Compound:
            result = op(old, rhs->eval(*rhsFrame));
            return result;
        case PreInc:
            result = opInc(old);
            return result;
        case PreDec:
            result = opDec(old);
            return result;
        case PostInc:
            result = old;
            return opInc(old);
        case PostDec:
            result = old;
            return opDec(old);
    }
    return Usual();
}

// Default for nodes that cannot be assigned: any :=, compound assignment, ++ or -- on them raises
// EG_SYNTAX.
Usual Node::modify(Frame&, const Modifier&) const { return raiseError(EG_SYNTAX, "assignment"); }

Usual ArrayNode::eval(Frame& f) const {
    Array a(items_.size());
    // Items are evaluated left to right into a fresh Array, so two evaluations never share one
    // array.
    for (size_t i = 0; i < items_.size(); ++i) a[i] = items_[i]->eval(f);
    return Usual(a);
}

Usual ListNode::eval(Frame& f) const {
    Usual v;
    // An empty list answers a default-constructed Usual.
    for (const NodePtr& n : items_) v = n->eval(f);
    return v;
}

Usual IifNode::eval(Frame& f) const {
    Usual c = cond_->eval(f);
    // A non-logical condition raises EG_ARG with the condition as argument, and neither branch
    // runs.
    if (!c.isLogic()) return raiseError(EG_ARG, "IIF", {}, Usual(Array{c}));
    return c.asLogic() ? then_->eval(f) : else_->eval(f);
}

Usual LogicChainNode::eval(Frame& f) const {
    for (const NodePtr& n : items_) {
        Usual v = n->eval(f);
        if (!v.isLogic()) return raiseError(EG_ARG, and_ ? ".AND." : ".OR.", {}, Usual(Array{v}));
        // Short circuit: for .AND. the first .F. decides, for .OR. the first .T.; e.g. .F. .AND. x
        // returns .F. without evaluating x. If no operand decides, the answer is .T. for .AND. and
        // .F. for .OR.
        if (v.asLogic() != and_) return v;
    }
    return Usual(and_);
}

Usual OperatorChainNode::eval(Frame& f) const {
    Usual acc = first_->eval(f);
    // Folds left, so a - b - c is computed as (a - b) - c, each op taking the accumulated value.
    for (const auto& [op, n] : rest_) acc = op(acc, n->eval(f));
    return acc;
}

Usual ModifyNode::eval(Frame& f) const {
    Modifier m;
    m.kind = kind_;
    m.op = op_;
    m.rhs = rhs_.get();
    // The right-hand side is not evaluated here; it runs later in this same frame, and only if the
    // target calls apply.
    m.rhsFrame = &f;
    return target_->modify(f, m);
}

}  // namespace rt::macro
