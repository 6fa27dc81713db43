/*
 * Keeps memory variables in two stores: the thread's privates vector in its ThreadContext,
 * searched newest first, and a process-wide map of publics guarded by a mutex. A PrivateFrame
 * marks where its frame starts in that vector, truncates back to that mark when it ends, and
 * restores the outer frame's start, so frames must end in reverse order. Every read and assignment
 * looks at privates before publics, which is how a private hides a public of the same name.
 */
#include "platform/runtime/memvar.h"

#include <mutex>
#include <unordered_map>

#include "platform/runtime/context.h"
#include "platform/runtime/error.h"

namespace rt {
namespace {

struct Publics {
    std::mutex mu;
    std::unordered_map<Symbol, Usual> vars;
};

Publics& publics() {
    static Publics* p = new Publics;
    return *p;
}

}  // namespace

PrivateFrame::PrivateFrame() {
    ThreadContext& ctx = threadContext();
    // The same mark serves as the truncation point and as the lower bound PrivateCreate searches
    // for redeclarations.
    mark_ = ctx.privates.size();
    prevFrame_ = ctx.privateFrameStart;
    ctx.privateFrameStart = mark_;
}

PrivateFrame::~PrivateFrame() {
    ThreadContext& ctx = threadContext();
    if (ctx.privates.size() > mark_) ctx.privates.resize(mark_);
    ctx.privateFrameStart = prevFrame_;
}

Usual* privateSlot(Symbol name) {
    auto& p = threadContext().privates;
    // Searching from the end makes the innermost declaration win: with an outer X and an inner X
    // pushed later, the inner one is returned.
    for (size_t i = p.size(); i-- > 0;)
        if (p[i].name == name) return &p[i].value;
    return nullptr;
}

void PrivateCreate(Symbol name, const Usual& value) {
    ThreadContext& ctx = threadContext();
    // A second declaration in the same frame reuses the variable.
    for (size_t i = ctx.privates.size(); i-- > ctx.privateFrameStart;) {
        if (ctx.privates[i].name == name) {
            ctx.privates[i].value = value;
            return;
        }
    }
    ctx.privates.push_back(PrivateVar{name, value});
}

void PublicCreate(Symbol name, const Usual& value) {
    Publics& p = publics();
    std::lock_guard lk(p.mu);
    // try_emplace keeps an existing public's value, so a second PublicCreate does not reset it.
    p.vars.try_emplace(name, value);
}

void PublicRelease(Symbol name) {
    Publics& p = publics();
    std::lock_guard lk(p.mu);
    p.vars.erase(name);
}

bool MemVarTryGet(Symbol name, Usual& out) {
    if (Usual* v = privateSlot(name)) {
        out = *v;
        return true;
    }
    Publics& p = publics();
    std::lock_guard lk(p.mu);
    auto it = p.vars.find(name);
    if (it == p.vars.end()) return false;
    out = it->second;
    return true;
}

bool MemVarExists(Symbol name) {
    Usual v;
    return MemVarTryGet(name, v);
}

Usual MemVarGet(Symbol name) {
    Usual v;
    if (MemVarTryGet(name, v)) return v;
    ErrorInfo ei;
    ei.gencode = EG_NOVAR;
    ei.funcSym = name;
    ei.operation = name.str();
    ei.description = "Variable does not exist: " + name.str();
    return Raise(ei);
}

bool MemVarAssignExisting(Symbol name, const Usual& value) {
    if (Usual* v = privateSlot(name)) {
        *v = value;
        return true;
    }
    Publics& p = publics();
    std::lock_guard lk(p.mu);
    auto it = p.vars.find(name);
    if (it == p.vars.end()) return false;
    it->second = value;
    return true;
}

void MemVarPut(Symbol name, const Usual& value) {
    // When no private or public of the name is visible, a private is created in the current frame,
    // never a public.
    if (!MemVarAssignExisting(name, value)) PrivateCreate(name, value);
}

size_t privateCount() { return threadContext().privates.size(); }

}  // namespace rt
