// Nodes for literals, lists and operators. Internal to the macro compiler.
#pragma once
#include <utility>

#include "platform/runtime/macro/node.h"
#include "platform/runtime/macro/node_arena.h"

namespace rt::macro {

// Strings longer than this are refused by + and - (EG_STROVERFLOW), so that text
// cannot double a value until memory runs out.
inline constexpr size_t kMaxConcatLength = size_t(256) << 20;

// True when a + b (or a - b) would make a string longer than the limit.
bool concatTooLong(const Usual& a, const Usual& b, size_t limit = kMaxConcatLength);
// + and - with the concatenation limit.
Usual addChecked(const Usual& a, const Usual& b);
Usual subChecked(const Usual& a, const Usual& b);

class ConstNode final : public Node {
public:
    explicit ConstNode(Usual v) : value_(std::move(v)) {}
    Usual eval(Frame&) const override { return value_; }
    const Usual* constant() const override { return &value_; }

private:
    Usual value_;
};

// {a, b, c}: a new array on every evaluation.
class ArrayNode final : public Node {
public:
    explicit ArrayNode(NodeArray<NodePtr> items) : items_(std::move(items)) {}
    Usual eval(Frame& f) const override;

private:
    NodeArray<NodePtr> items_;
};

// (a, b, c): every item in turn, the value of the last.
class ListNode final : public Node {
public:
    explicit ListNode(NodeArray<NodePtr> items) : items_(std::move(items)) {}
    Usual eval(Frame& f) const override;

private:
    NodeArray<NodePtr> items_;
};

// IIF(c, a, b) and IF(c, a, b): only the chosen branch is evaluated.
class IifNode final : public Node {
public:
    IifNode(NodePtr c, NodePtr a, NodePtr b) : cond_(std::move(c)), then_(std::move(a)), else_(std::move(b)) {}
    Usual eval(Frame& f) const override;

private:
    NodePtr cond_, then_, else_;
};

// a .AND. b .AND. c (or .OR.): left to right, stopping at the first operand that decides.
class LogicChainNode final : public Node {
public:
    LogicChainNode(bool isAnd, NodeArray<NodePtr> items) : and_(isAnd), items_(std::move(items)) {}
    Usual eval(Frame& f) const override;

private:
    bool and_;
    NodeArray<NodePtr> items_;
};

// a op1 b op2 c ... of one precedence level, evaluated left to right without recursion.
class OperatorChainNode final : public Node {
public:
    OperatorChainNode(NodePtr first, NodeArray<std::pair<BinaryOp, NodePtr>> rest)
        : first_(std::move(first)), rest_(std::move(rest)) {}
    Usual eval(Frame& f) const override;

private:
    NodePtr first_;
    NodeArray<std::pair<BinaryOp, NodePtr>> rest_;
};

class UnaryNode final : public Node {
public:
    using Op = Usual (*)(const Usual&);
    UnaryNode(Op op, NodePtr operand) : op_(op), operand_(std::move(operand)) {}
    Usual eval(Frame& f) const override { return op_(operand_->eval(f)); }

private:
    Op op_;
    NodePtr operand_;
};

// Unary plus: a number stays as it is; anything else is an argument error.
Usual opPlus(const Usual& a);

// :=, compound assignments, ++ and -- on an assignable target.
class ModifyNode final : public Node {
public:
    ModifyNode(Modifier::Kind kind, NodePtr target, NodePtr rhs = nullptr, BinaryOp op = nullptr)
        : kind_(kind), op_(op), target_(std::move(target)), rhs_(std::move(rhs)) {}
    Usual eval(Frame& f) const override;

private:
    Modifier::Kind kind_;
    BinaryOp op_;
    NodePtr target_, rhs_;
};

}  // namespace rt::macro
