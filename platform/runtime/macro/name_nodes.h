// Nodes for names: codeblock parameters, bare names, memory variables and aliased
// fields. Internal to the macro compiler.
#pragma once
#include <string>

#include "platform/runtime/field_hook.h"
#include "platform/runtime/macro/node.h"

namespace rt::macro {

// A name that can be assigned and passed by reference.
class VariableNode : public Node {
public:
    bool assignable() const override { return true; }
    bool variable() const override { return true; }
};

// A parameter of the running block (up == 0) or of an enclosing one.
class LocalNode final : public VariableNode {
public:
    LocalNode(int up, int index) : up_(up), index_(index) {}
    Usual eval(Frame& f) const override { return slot(f); }
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    Usual& slot(Frame& f) const;
    int up_, index_;
};

// A name that is no parameter: read as a field of the selected area, else a memory
// variable; assigned to the visible memory variable, else the field, else a new
// private. With `fieldOnly` (a confined text) it is the field and nothing else.
class BareNameNode final : public VariableNode {
public:
    BareNameNode(Symbol name, bool fieldOnly) : name_(name), fieldOnly_(fieldOnly) {}
    Usual eval(Frame& f) const override;
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    Symbol name_;
    bool fieldOnly_;
    FieldCache cache_;
};

// M->NAME and MEMVAR->NAME.
class MemVarNode final : public VariableNode {
public:
    explicit MemVarNode(Symbol name) : name_(name) {}
    Usual eval(Frame& f) const override;
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    Symbol name_;
};

// Which work area an aliased name refers to; `text` is how the source named it
// ("CUST", "5", "(nArea)", "FIELD"), for error texts.
class AreaRef {
public:
    static AreaRef selected(std::string text) { return AreaRef(std::move(text)); }
    static AreaRef alias(Symbol a, std::string text) { AreaRef r(std::move(text)); r.alias_ = a; r.named_ = true; return r; }
    static AreaRef number(int n, std::string text) { AreaRef r(std::move(text)); r.number_ = n; r.named_ = true; return r; }
    static AreaRef expression(NodePtr e, std::string text) {
        AreaRef r(std::move(text));
        r.expr_ = std::move(e);
        r.named_ = true;
        return r;
    }

    // The area number (> 0). For the selected area 0 means none; a named area that
    // does not resolve raises the error and answers -1 with the error's value in failed.
    int resolve(Frame& f, FieldHook* hook, Usual& failed) const;
    int depth() const { return expr_ ? expr_->depth : 0; }
    const std::string& text() const { return text_; }

private:
    explicit AreaRef(std::string text) : text_(std::move(text)) {}
    std::string text_;
    bool named_ = false;
    Symbol alias_;
    int number_ = 0;
    NodePtr expr_;
};

// ALIAS->NAME, (n)->NAME, 5->NAME, FIELD->NAME, _FIELD->NAME.
class FieldNode final : public VariableNode {
public:
    FieldNode(AreaRef area, Symbol name) : area_(std::move(area)), name_(name) {}
    Usual eval(Frame& f) const override;
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    // The field's position, or 0 after raising (the error's value goes to *failed).
    int locate(Frame& f, FieldHook*& hook, int& area, Usual& failed) const;
    AreaRef area_;
    Symbol name_;
    FieldCache cache_;
};

// ALIAS->(expr): the expression evaluated with the alias's area selected.
class AliasExprNode final : public Node {
public:
    AliasExprNode(AreaRef area, NodePtr expr) : area_(std::move(area)), expr_(std::move(expr)) {}
    Usual eval(Frame& f) const override;

private:
    AreaRef area_;
    NodePtr expr_;
};

}  // namespace rt::macro
