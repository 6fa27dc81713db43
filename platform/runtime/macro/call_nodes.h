// Nodes for calls and member access: functions by name, methods, instance
// variables and array elements. Internal to the macro compiler.
#pragma once
#include <atomic>

#include "platform/runtime/macro/node.h"
#include "platform/runtime/macro/node_arena.h"
#include "platform/runtime/registry.h"

namespace rt::macro {

// Arguments of a call; @name ones are written back after the call.
class ArgList {
public:
    struct Arg {
        NodePtr node;
        bool byRef = false;
    };
    explicit ArgList(NodeArray<Arg> args);
    size_t size() const { return args_.size(); }
    bool anyByRef() const { return anyByRef_; }
    int depth() const;
    // Evaluates the arguments, calls fn with them and writes the by-reference ones
    // back. Defined in call_nodes.cpp, where the call nodes use it.
    template <class Fn>
    Usual call(Frame& f, Fn&& fn) const;

private:
    template <size_t N, class Fn>
    Usual callWith(Frame& f, Fn& fn) const;
    void evalInto(Frame& f, Usual* buf) const;
    void writeBack(Frame& f, Usual* buf) const;
    NodeArray<Arg> args_;
    bool anyByRef_ = false;
};

// NAME(args): the registry's first registration of NAME, found when compiling or, for
// a function registered later, on the first call that finds it.
class CallNode final : public Node {
public:
    CallNode(Symbol name, ArgList args);
    Usual eval(Frame& f) const override;

private:
    Symbol name_;
    ArgList args_;
    mutable std::atomic<const FunctionEntry*> entry_;
};

// obj:Method(args); a codeblock also answers Eval.
class SendNode final : public Node {
public:
    SendNode(NodePtr receiver, Symbol method, ArgList args)
        : receiver_(std::move(receiver)), method_(method), args_(std::move(args)) {}
    Usual eval(Frame& f) const override;

private:
    NodePtr receiver_;
    Symbol method_;
    ArgList args_;
};

// obj:Name, read through the class's access or instance variable, assigned through IVarPut.
class IVarNode final : public Node {
public:
    IVarNode(NodePtr receiver, Symbol name) : receiver_(std::move(receiver)), name_(name) {}
    Usual eval(Frame& f) const override;
    bool assignable() const override { return true; }
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    NodePtr receiver_;
    Symbol name_;
};

// a[i]: 1-based; a[i, j] is compiled as a[i][j].
class IndexNode final : public Node {
public:
    IndexNode(NodePtr base, NodePtr index) : base_(std::move(base)), index_(std::move(index)) {}
    Usual eval(Frame& f) const override;
    bool assignable() const override { return true; }
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    NodePtr base_, index_;
};

}  // namespace rt::macro
