/*
 * Evaluates and assigns the name nodes of a compiled macro: block parameters reached through the
 * Frame and its chain of Env parents, bare names tried as a field and then as a memory variable,
 * explicit memory variables, fields of an aliased work area, and expressions run with another area
 * selected. Every modify follows one pattern: read the old value only when the Modifier needs it,
 * let apply compute the new value and the expression's result, then store the new value. Field
 * access goes through the FieldHook and a per-node FieldCache that maps a name to its position in
 * an area. AreaRef::resolve first turns the source's area reference into an area number. Errors
 * come back as the value returned by raiseNoVar or raiseError.
 */
#include "platform/runtime/macro/name_nodes.h"

#include <climits>

#include "platform/runtime/array.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro/eval_error.h"
#include "platform/runtime/memvar.h"
#include "platform/runtime/text.h"

namespace rt::macro {

// up_ counts how many blocks out the parameter lives: 0 reads the running block's own vars, 1
// reads f.outer, and each further level follows one parent link, so up_ == 3 walks
// outer->parent->parent.
Usual& LocalNode::slot(Frame& f) const {
    if (up_ == 0) return f.vars[index_];
    Env* e = f.outer;
    for (int i = 1; i < up_; ++i) e = e->parent.get();
    return e->vars[size_t(index_)];
}

Usual LocalNode::modify(Frame& f, const Modifier& m) const {
    Usual old;
    // Store and Assign never read the target, so a plain := does not touch the slot before apply.
    if (m.needsOld()) old = slot(f);
    Usual result;
    Usual v = m.apply(old, result);
    slot(f) = std::move(v);
    return result;
}

Usual BareNameNode::eval(Frame&) const {
    Usual v;
    FieldHook* h = fieldHook();
    // When reading, a field of the selected area wins over a memory variable of the same name;
    // with fieldOnly_ a missing field raises without trying memory variables.
    if (h && h->readSelectedField(name_, cache_, v)) return v;
    if (!fieldOnly_ && MemVarTryGet(name_, v)) return v;
    return raiseNoVar(name_, name_.str());
}

Usual BareNameNode::modify(Frame& f, const Modifier& m) const {
    Usual old;
    if (m.needsOld()) old = eval(f);
    Usual result;
    Usual v = m.apply(old, result);
    // Assignment tries an existing memory variable before the field, the reverse of eval, so when
    // both exist reading gives the field and assigning changes the variable.
    if (!fieldOnly_ && MemVarAssignExisting(name_, v)) return result;
    if (FieldHook* h = fieldHook()) {
        int area = h->selectedArea();
        // Without a selected area (area 0) the position stays 0 and the field branch is skipped.
        int pos = area > 0 ? cache_.lookup(*h, area, name_) : 0;
        if (pos > 0) {
            h->putField(area, pos, v);
            return result;
        }
    }
    // This is reached only when nothing matched: with fieldOnly_ the name must be a field;
    // otherwise a new private holding v is created, as for X := 1 with no X anywhere.
    if (fieldOnly_) return raiseNoVar(name_, name_.str());
    PrivateCreate(name_, v);
    return result;
}

Usual MemVarNode::eval(Frame&) const { return MemVarGet(name_); }

Usual MemVarNode::modify(Frame&, const Modifier& m) const {
    Usual old;
    if (m.needsOld()) old = MemVarGet(name_);
    Usual result;
    Usual v = m.apply(old, result);
    MemVarPut(name_, v);
    return result;
}

int AreaRef::resolve(Frame& f, FieldHook* hook, Usual& failed) const {
    // An unnamed reference (FIELD->) uses the selected area, clamped to 0 when the hook reports
    // none, and never raises.
    if (!named_) return hook ? std::max(hook->selectedArea(), 0) : 0;
    long long area = 0;
    if (expr_) {
        Usual v = expr_->eval(f);
        if (v.isNumeric()) {
            // The number stays 64-bit so that the INT_MAX test below rejects it instead of letting
            // it wrap; 4294967297 would otherwise narrow to 1.
            area = v.toInt64();
        } else if (v.isString()) {
            if (hook) area = hook->aliasToArea(Symbol(trimView(v.str())));
        } else {
            // A value that is neither number nor string raises EG_ARG, with the value passed as a
            // one-element argument array.
            failed = raiseError(EG_ARG, "->", {}, Usual(Array{v}));
            return -1;
        }
    } else if (alias_) {
        if (hook) area = hook->aliasToArea(alias_);
    } else {
        area = number_;
    }
    // Every named reference that yields no area ends here as EG_NOALIAS, including an alias that
    // aliasToArea answers with 0.
    if (!hook || area <= 0 || area > INT_MAX) {
        failed = raiseError(EG_NOALIAS, text_, "Alias does not exist: " + text_);
        return -1;
    }
    return int(area);
}

int FieldNode::locate(Frame& f, FieldHook*& hook, int& area, Usual& failed) const {
    hook = fieldHook();
    area = area_.resolve(f, hook, failed);
    // After a resolve failure, failed already holds the error. Area 0 (no selected area) falls
    // through to raiseNoVar, with a text such as FIELD->NAME.
    if (area < 0) return 0;
    int pos = area > 0 ? cache_.lookup(*hook, area, name_) : 0;
    if (pos == 0) failed = raiseNoVar(name_, area_.text() + "->" + name_.str());
    return pos;
}

Usual FieldNode::eval(Frame& f) const {
    FieldHook* h;
    int area;
    Usual failed;
    int pos = locate(f, h, area, failed);
    if (pos == 0) return failed;
    return h->getField(area, pos);
}

Usual FieldNode::modify(Frame& f, const Modifier& m) const {
    FieldHook* h;
    int area;
    Usual failed;
    int pos = locate(f, h, area, failed);
    if (pos == 0) return failed;
    Usual old;
    // The old value is read before apply evaluates the right-hand side, and the area number is not
    // resolved a second time afterwards.
    if (m.needsOld()) old = h->getField(area, pos);
    Usual result;
    Usual v = m.apply(old, result);
    // The right-hand side may have closed or reopened the area.
    pos = cache_.lookup(*h, area, name_);
    if (pos == 0) return raiseNoVar(name_, area_.text() + "->" + name_.str());
    h->putField(area, pos, v);
    return result;
}

Usual AliasExprNode::eval(Frame& f) const {
    FieldHook* h = fieldHook();
    Usual failed;
    int area = area_.resolve(f, h, failed);
    if (area <= 0) return failed;
    struct Reselect {
        FieldHook* hook;
        int prev;
        ~Reselect() { hook->selectArea(prev); }
    } reselect{h, h->selectArea(area)};
    return expr_->eval(f);
}

}  // namespace rt::macro
