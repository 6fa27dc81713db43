// The executable tree of compiled macro text. Nodes are immutable after compiling
// (the call-site caches they keep are atomics), so one tree may be evaluated on
// several threads; a Frame belongs to one evaluation. Nodes live in the arena of
// their block's code (node_arena.h): a NodePtr destroys its node, the arena
// frees the memory. Internal to the macro compiler.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/usual.h"

namespace rt::macro {

// The parameters of one block invocation, kept on the heap only when a codeblock
// created inside the invocation can refer to them after it returns.
struct Env {
    std::vector<Usual> vars;
    std::shared_ptr<Env> parent;  // the environment the block was created in
};

struct Frame {
    Usual* vars = nullptr;                     // parameters of the running block
    const std::shared_ptr<Env>* self = nullptr;  // their Env, when nested blocks capture it
    Env* outer = nullptr;                      // environment the running block was created in
};

class Node;
struct NodeDelete {
    void operator()(Node* n) const noexcept;
};
using NodePtr = std::unique_ptr<Node, NodeDelete>;
using BinaryOp = Usual (*)(const Usual&, const Usual&);

// What an assignment-like operator does to its target: the target evaluates its own
// sub-expressions once, hands the old value (when needed) to apply, and stores the new one.
struct Modifier {
    enum Kind : uint8_t { Store, Assign, Compound, PreInc, PreDec, PostInc, PostDec };
    Kind kind = Store;
    BinaryOp op = nullptr;         // Compound
    const Node* rhs = nullptr;     // Assign, Compound
    Frame* rhsFrame = nullptr;     // where rhs is evaluated
    const Usual* value = nullptr;  // Store

    bool needsOld() const { return kind != Store && kind != Assign; }
    // The new value of the target; `result` receives the value of the whole expression.
    Usual apply(const Usual& old, Usual& result) const;
};

class Node {
public:
    virtual ~Node() = default;
    virtual Usual eval(Frame& f) const = 0;
    // Can stand left of := (and take ++, --, compound assignment).
    virtual bool assignable() const { return false; }
    // A variable that @ may pass by reference.
    virtual bool variable() const { return false; }
    // Assignable nodes only.
    virtual Usual modify(Frame& f, const Modifier& m) const;
    // A literal's value (for folding), or null.
    virtual const Usual* constant() const { return nullptr; }

    int depth = 1;  // height of the subtree; bounded by kMacroMaxDepth
};

inline void NodeDelete::operator()(Node* n) const noexcept { n->~Node(); }

}  // namespace rt::macro
