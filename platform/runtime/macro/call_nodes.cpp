/*
 * Evaluates the call and member-access nodes of compiled macro code. Every call goes through
 * ArgList::call, which evaluates the arguments into a buffer sized by their count and hands them
 * to the callee as Args. It then stores the by-reference arguments back through their nodes'
 * modify. CallNode resolves its function once and caches the registry entry atomically, so
 * concurrent evaluations of one node share the lookup. IVarNode and IndexNode read and assign
 * members through Modifier, and IndexNode raises the runtime's array errors for a bad base or
 * index.
 */
#include "platform/runtime/macro/call_nodes.h"

#include <algorithm>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/macro/known_function.h"
#include "platform/runtime/object.h"

namespace rt::macro {
namespace {

// Calls with up to this many arguments keep them on the stack.
constexpr size_t kInlineArgs = 8;

// Built once on first use, so SendNode compares against one shared symbol instead of constructing
// it on every evaluation.
const Symbol& symEval() {
    static const Symbol s("EVAL");
    return s;
}

// The element position of index i in an array of n elements, or -1.
long long elementPos(const Usual& index, size_t n) {
    if (!index.isNumeric()) return -1;
    long long i = index.toInt64();
    // Converts from 1-based to 0-based: index 3 in a 5-element array gives 2, while 0, 6 and any
    // negative give -1; the unsigned cast is reached only once i >= 1.
    return i >= 1 && (unsigned long long)i <= n ? i - 1 : -1;
}

Usual arrayError(const Usual& base, const Usual& index, bool assigning) {
    // EG_BOUND for a numeric index out of range on an array; EG_ARG when the base is not an array
    // or the index is not a number. The base and index become the error's arguments.
    int gencode = base.isArray() && index.isNumeric() ? EG_BOUND : EG_ARG;
    return raiseError(gencode, assigning ? "array assign" : "array access", {}, Usual(Array{base, index}));
}

}  // namespace

ArgList::ArgList(NodeArray<Arg> args) : args_(std::move(args)) {
    // Computed once, so that writeBack and CallNode skip by-reference handling entirely when no
    // argument is passed with @.
    anyByRef_ = std::any_of(args_.begin(), args_.end(), [](const Arg& a) { return a.byRef; });
}

int ArgList::depth() const {
    int d = 0;
    // The list's depth is that of its deepest argument; an empty list gives 0.
    for (const Arg& a : args_) d = std::max(d, a.node->depth);
    return d;
}

void ArgList::evalInto(Frame& f, Usual* buf) const {
    // Evaluated left to right, so side effects in arguments happen in written order.
    for (size_t i = 0; i < args_.size(); ++i) buf[i] = args_[i].node->eval(f);
}

void ArgList::writeBack(Frame& f, Usual* buf) const {
    if (!anyByRef_) return;
    for (size_t i = 0; i < args_.size(); ++i) {
        if (!args_[i].byRef) continue;
        // A Store modifier assigns the slot's value after the call back into the @ argument, so a
        // variable passed as @x gets what the callee left there.
        Modifier m;
        m.kind = Modifier::Store;
        m.value = &buf[i];
        args_[i].node->modify(f, m);
    }
}

template <class Fn>
Usual ArgList::call(Frame& f, Fn&& fn) const {
    size_t n = args_.size();
    // More than eight arguments go in a heap vector, which lives until writeBack has read it.
    if (n > kInlineArgs) {
        std::vector<Usual> heapBuf(n);
        evalInto(f, heapBuf.data());
        Usual r = fn(Args(heapBuf.data(), n));
        writeBack(f, heapBuf.data());
        return r;
    }
    // Only the arguments there are: most calls have one or two.
    switch (n) {
        case 0: return fn(Args());
        case 1: return callWith<1>(f, fn);
        case 2: return callWith<2>(f, fn);
        case 3: return callWith<3>(f, fn);
        // Calls with 4 to 8 arguments share the 8-slot instantiation; only the first n slots are
        // passed.
        default: return callWith<kInlineArgs>(f, fn);
    }
}

template <size_t N, class Fn>
Usual ArgList::callWith(Frame& f, Fn& fn) const {
    // N is never below the argument count, as the switch in call ensures.
    Usual buf[N];
    size_t n = args_.size();
    evalInto(f, buf);
    Usual r = fn(Args(buf, n));
    writeBack(f, buf);
    return r;
}

CallNode::CallNode(Symbol name, ArgList args) : name_(name), args_(std::move(args)), entry_(knownFunction(name)) {}

Usual CallNode::eval(Frame& f) const {
    return args_.call(f, [this](Args a) {
        // The acquire load pairs with the release store below, so a thread that sees the cached
        // entry also sees its contents.
        const FunctionEntry* e = entry_.load(std::memory_order_acquire);
        if (!e) {
            // A function registered after compiling is looked up on each call until one finds it;
            // from then on the entry is cached.
            e = findFunction(name_);
            if (!e) return CallFunction(name_, a);  // raises EG_NOFUNC
            entry_.store(e, std::memory_order_release);
        }
        // The arguments are this call's own: a consuming form may take them.
        if (NativeFnPtr consuming = e->consuming.load(std::memory_order_relaxed); consuming && !args_.anyByRef())
            return consuming(a);
        // The order of preference is the consuming form, then direct, then fn. The consuming form
        // is skipped when any argument is by reference, since writeBack still reads the buffer
        // after the call.
        if (NativeFnPtr direct = e->direct.load(std::memory_order_relaxed)) return direct(a);
        return e->fn(a);
    });
}

Usual SendNode::eval(Frame& f) const {
    // The receiver is evaluated before the arguments.
    Usual recv = receiver_->eval(f);
    return args_.call(f, [&](Args a) {
        // EVAL on a codeblock runs the block directly instead of sending a message.
        if (recv.isBlock() && method_ == symEval()) return Eval(recv, a);
        return Send(recv, method_, a);
    });
}

Usual IVarNode::eval(Frame& f) const { return IVarGet(receiver_->eval(f), name_); }

Usual IVarNode::modify(Frame& f, const Modifier& m) const {
    Usual obj = receiver_->eval(f);
    Usual old;
    // The old value is read only when the modifier needs it, so a plain store does not fetch the
    // variable first.
    if (m.needsOld()) old = IVarGet(obj, name_);
    Usual result;
    Usual v = m.apply(old, result);
    IVarPut(obj, name_, v);
    return result;
}

Usual IndexNode::eval(Frame& f) const {
    Usual base = base_->eval(f);
    Usual index = index_->eval(f);
    Array a = base.array();
    // A non-array base skips the index check and goes straight to the error.
    long long pos = base.isArray() ? elementPos(index, a.size()) : -1;
    if (pos < 0) return arrayError(base, index, false);
    return a[size_t(pos)];
}

Usual IndexNode::modify(Frame& f, const Modifier& m) const {
    Usual base = base_->eval(f);
    Usual index = index_->eval(f);
    Array a = base.array();
    long long pos = base.isArray() ? elementPos(index, a.size()) : -1;
    if (pos < 0) return arrayError(base, index, true);
    Usual old;
    if (m.needsOld()) old = a[size_t(pos)];
    Usual result;
    Usual v = m.apply(old, result);
    // The right-hand side may have resized the array.
    pos = elementPos(index, a.size());
    // An index now past a shortened array raises the assign error instead of writing out of range.
    if (pos < 0) return arrayError(base, index, true);
    a[size_t(pos)] = std::move(v);
    return result;
}

}  // namespace rt::macro
