/*
 * Keeps one process-wide class table behind a shared mutex and dispatches late-bound calls through
 * it. ClassBuilder creates or extends a ClassDef under the exclusive lock and stores method bodies
 * in a deque, so the pointers that lookups hand out stay valid. Send, IVarGet and IVarPut resolve
 * a name through the superclass chain under the shared lock, then call the body with no lock held.
 * When an object's last reference goes, it is deleted, or, if Axit is registered and the object is
 * not static, parked in the finaliser queue, which CollectForced drains in batches with InCollect
 * set.
 */
#include "platform/runtime/object.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/context.h"
#include "platform/runtime/error.h"
#include "platform/runtime/live_objects.h"
#include "platform/runtime/string_data.h"

namespace rt {

// Per-class tables. The three method maps hold pointers into ClassTable::bodies. ivarIndex maps a
// name to its slot in Object::ivars_, and inherited names keep the superclass's numbers.
struct ClassDef::Impl {
    std::unordered_map<Symbol, const MethodFn*> methods, accesses, assigns;
    std::unordered_map<Symbol, int> ivarIndex;
};

namespace {

struct ClassTable {
    std::shared_mutex mu;
    std::unordered_map<Symbol, ClassDef*> classes;
    std::deque<MethodFn> bodies;  // stable storage: lookups hand out pointers
};

ClassTable& classTable() {
    // Heap-allocated and never deleted, so no static destructor runs for it and objects released
    // late in shutdown can still reach it.
    static ClassTable* t = new ClassTable;
    return *t;
}

// Holds objects whose last reference went while Axit was registered. Each pointer stays here until
// CollectForced swaps it out.
struct FinaliserQueue {
    std::mutex mu;
    std::vector<Object*> queue;
};

FinaliserQueue& finaliser() {
    static FinaliserQueue* q = new FinaliserQueue;
    return *q;
}

// A collection starts on the next object creation once this many wait.
constexpr size_t kCollectThreshold = 1000;

// map is a pointer-to-member that picks methods, accesses or assigns, so one walk serves all three
// finders. The first class in the chain, starting at c, that defines s wins, so a subclass
// overrides its superclass; null when none does. The shared lock covers only the search, and the
// caller runs the body after it is released.
const MethodFn* lookup(const ClassDef* c, std::unordered_map<Symbol, const MethodFn*> ClassDef::Impl::*map,
                       Symbol s) {
    std::shared_lock lk(classTable().mu);
    for (; c; c = c->super) {
        auto& m = c->impl->*map;
        auto it = m.find(s);
        if (it != m.end()) return it->second;
    }
    return nullptr;
}

// Each symbol is built on first use and then shared by every later lookup.
const Symbol& symInit() { static const Symbol s("INIT"); return s; }
const Symbol& symAxit() { static const Symbol s("AXIT"); return s; }
const Symbol& symNoMethod() { static const Symbol s("NOMETHOD"); return s; }
const Symbol& symNoIVarGet() { static const Symbol s("NOIVARGET"); return s; }
const Symbol& symNoIVarPut() { static const Symbol s("NOIVARPUT"); return s; }
const Symbol& symCargo() { static const Symbol s("OCARGO"); return s; }

// Builds an error with the object as the only argument and a description such as "No exported
// method FOO". It answers whatever Raise returns.
Usual raiseNoMethod(int gencode, Symbol name, const Usual& obj, std::string_view desc) {
    ErrorInfo ei;
    ei.gencode = gencode;
    ei.funcSym = name;
    ei.description = std::string(desc) + " " + name.str();
    ei.operation = name.str();
    ei.args = Array{obj};
    return Raise(ei);
}

// Runs Axit, found through the superclass chain, with InCollect() true. The previous flag is
// restored afterwards, so a collection nested inside an Axit body leaves the outer state as it
// was.
void finalise(Object* o) noexcept {
    ThreadContext& ctx = threadContext();
    bool prev = ctx.inCollect;
    ctx.inCollect = true;
    try {
        if (const MethodFn* axit = o->classDef()->findMethod(symAxit())) (*axit)(*o, {});
    } catch (...) {
        // Axit never throws to the collector.
    }
    ctx.inCollect = prev;
}

}  // namespace

Object::Object(const ClassDef* cls) : cls_(cls) {
    // One slot per instance variable the class knows at creation, inherited ones first.
    if (cls_) ivars_.resize(cls_->ivarNames.size());
    LiveObjectList::join(*this);
}

Object::~Object() { LiveObjectList::leave(*this); }

Symbol Object::className() const { return cls_ ? cls_->name : Symbol(); }

Usual* Object::ivarSlot(Symbol name) {
    // ivarIndex answers -1 for an unknown name, and an object without a class has no slots, so
    // both give null.
    int i = cls_ ? cls_->ivarIndex(name) : -1;
    return i < 0 ? nullptr : &ivars_[size_t(i)];
}

const MethodFn* ClassDef::findMethod(Symbol s) const { return lookup(this, &Impl::methods, s); }
const MethodFn* ClassDef::findAccess(Symbol s) const { return lookup(this, &Impl::accesses, s); }
const MethodFn* ClassDef::findAssign(Symbol s) const { return lookup(this, &Impl::assigns, s); }

// Reads only this class's own map, which already holds the inherited names copied when the class
// was defined.
int ClassDef::ivarIndex(Symbol s) const {
    std::shared_lock lk(classTable().mu);
    auto it = impl->ivarIndex.find(s);
    return it == impl->ivarIndex.end() ? -1 : it->second;
}

// The walk starts at this class, so an object counts as an instance of its own class.
bool ClassDef::derivesFrom(Symbol cls) const {
    for (const ClassDef* c = this; c; c = c->super)
        if (c->name == cls) return true;
    return false;
}

// An existing name is returned unchanged, so a second builder extends the class and its super
// argument is ignored. A new class copies the superclass's instance-variable names, indexes and
// factory. A superclass name that is not registered leaves super null without an error.
ClassBuilder::ClassBuilder(std::string_view name, std::string_view super) {
    ClassTable& t = classTable();
    Symbol sym(name);
    std::unique_lock lk(t.mu);
    auto it = t.classes.find(sym);
    if (it != t.classes.end()) {
        cls_ = it->second;
        return;
    }
    cls_ = new ClassDef;
    cls_->impl = new ClassDef::Impl;
    cls_->name = sym;
    if (!super.empty()) {
        auto sit = t.classes.find(Symbol(super));
        if (sit != t.classes.end()) {
            cls_->super = sit->second;
            cls_->ivarNames = sit->second->ivarNames;
            cls_->impl->ivarIndex = sit->second->impl->ivarIndex;
            cls_->factory = sit->second->factory;
        }
    }
    t.classes.emplace(sym, cls_);
}

// A name already present, own or inherited, is skipped, so existing indexes never shift. A new
// name takes the next index: with two inherited ivars, the first one added gets index 2.
ClassBuilder& ClassBuilder::ivar(std::string_view name) {
    Symbol s(name);
    std::unique_lock lk(classTable().mu);
    if (!cls_->impl->ivarIndex.count(s)) {
        cls_->impl->ivarIndex.emplace(s, int(cls_->ivarNames.size()));
        cls_->ivarNames.push_back(s);
    }
    return *this;
}

ClassBuilder& ClassBuilder::ivars(std::initializer_list<std::string_view> names) {
    for (auto n : names) ivar(n);
    return *this;
}

namespace {
// The body is moved into the deque, whose push_back keeps earlier elements in place, and the map
// entry takes its address. Adding the same name again repoints the entry to the new body, while
// the old body stays stored, so a pointer already handed out remains callable.
void addBody(ClassDef* c, std::unordered_map<Symbol, const MethodFn*> ClassDef::Impl::*map, std::string_view name,
             MethodFn fn) {
    ClassTable& t = classTable();
    Symbol s(name);
    std::unique_lock lk(t.mu);
    t.bodies.push_back(std::move(fn));
    (c->impl->*map)[s] = &t.bodies.back();
}
}  // namespace

ClassBuilder& ClassBuilder::method(std::string_view name, MethodFn fn) {
    addBody(cls_, &ClassDef::Impl::methods, name, std::move(fn));
    return *this;
}
ClassBuilder& ClassBuilder::access(std::string_view name, MethodFn fn) {
    addBody(cls_, &ClassDef::Impl::accesses, name, std::move(fn));
    return *this;
}
ClassBuilder& ClassBuilder::assign(std::string_view name, MethodFn fn) {
    addBody(cls_, &ClassDef::Impl::assigns, name, std::move(fn));
    return *this;
}
// Changes only this class; subclasses defined earlier keep the factory they copied.
ClassBuilder& ClassBuilder::factory(Factory f) {
    std::unique_lock lk(classTable().mu);
    cls_->factory = std::move(f);
    return *this;
}

const ClassDef* findClass(Symbol name) {
    ClassTable& t = classTable();
    std::shared_lock lk(t.mu);
    auto it = t.classes.find(name);
    return it == t.classes.end() ? nullptr : it->second;
}

// A long finaliser queue is drained before the allocation, so creating objects bounds how many
// wait for Axit. A class without a factory gets a plain Object.
ObjectRef newObject(const ClassDef* cls) {
    if (finaliserQueueLength() >= kCollectThreshold) CollectForced();
    Object* o = cls->factory ? cls->factory(cls) : new Object(cls);
    return ObjectRef::adopt(o);
}

// Init is found through the superclass chain and receives all args. Its result is discarded and
// the new object is answered.
Usual CreateInstance(Symbol cls, Args args) {
    const ClassDef* c = findClass(cls);
    if (!c) {
        ErrorInfo ei;
        ei.gencode = EG_NOCLASS;
        ei.funcSym = cls;
        ei.description = "Class not found: " + cls.str();
        return Raise(ei);
    }
    ObjectRef o = newObject(c);
    if (const MethodFn* init = c->findMethod(symInit())) (*init)(*o, args);
    return Usual(o);
}

Usual Send(Object& obj, Symbol method, Args args) {
    // Resolution order: the method itself, then NOMETHOD, then an EG_NOMETHOD error.
    if (const MethodFn* fn = obj.classDef()->findMethod(method)) return (*fn)(obj, args);
    if (const MethodFn* nm = obj.classDef()->findMethod(symNoMethod())) {
        ThreadContext& ctx = threadContext();
        Symbol prev = ctx.noMethodName;
        ctx.noMethodName = method;
        // The guard restores the previous name on return or throw. A NoMethod body that itself
        // reaches a NoMethod therefore leaves the outer name for NoMethod() once it returns.
        struct Restore {
            ThreadContext& c;
            Symbol p;
            ~Restore() { c.noMethodName = p; }
        } restore{ctx, prev};
        return (*nm)(obj, args);
    }
    return raiseNoMethod(EG_NOMETHOD, method, Usual(ObjectRef(&obj)), "No exported method");
}

// Values that are not objects go straight to the error.
Usual Send(const Usual& obj, Symbol method, Args args) {
    if (Object* o = obj.object()) {
        ObjectRef keep(o);  // the call may drop the caller's last reference
        return Send(*o, method, args);
    }
    return raiseNoMethod(EG_NOMETHOD, method, obj, "No exported method");
}

// Resolution order: an access method, then a real instance variable, then OCARGO, then NOIVARGET
// with the name as its only argument, then the error. An access method therefore shadows a
// variable of the same name.
Usual IVarGet(const Usual& obj, Symbol name) {
    Object* o = obj.object();
    if (!o) return raiseNoMethod(EG_NOVARMETHOD, name, obj, "No exported variable");
    ObjectRef keep(o);
    if (const MethodFn* fn = o->classDef()->findAccess(name)) return (*fn)(*o, {});
    if (Usual* slot = o->ivarSlot(name)) return *slot;
    if (name == symCargo()) return o->cargo;
    if (const MethodFn* nm = o->classDef()->findMethod(symNoIVarGet())) {
        Usual a[1] = {Usual(name)};
        return (*nm)(*o, a);
    }
    return raiseNoMethod(EG_NOVARMETHOD, name, obj, "No exported variable");
}

// Same order as IVarGet, using assign methods. An assign gets the value as args[0], and NOIVARPUT
// gets the name and the value. Whatever the error block answers is dropped.
void IVarPut(const Usual& obj, Symbol name, const Usual& value) {
    Object* o = obj.object();
    if (!o) {
        raiseNoMethod(EG_NOVARMETHOD, name, obj, "No exported variable");
        return;
    }
    ObjectRef keep(o);
    if (const MethodFn* fn = o->classDef()->findAssign(name)) {
        Usual a[1] = {value};
        (*fn)(*o, a);
        return;
    }
    if (Usual* slot = o->ivarSlot(name)) {
        *slot = value;
        return;
    }
    if (name == symCargo()) {
        o->cargo = value;
        return;
    }
    if (const MethodFn* nm = o->classDef()->findMethod(symNoIVarPut())) {
        Usual a[2] = {Usual(name), value};
        (*nm)(*o, a);
        return;
    }
    raiseNoMethod(EG_NOVARMETHOD, name, obj, "No exported variable");
}

bool IsMethod(const Usual& obj, Symbol name) {
    Object* o = obj.object();
    return o && o->classDef()->findMethod(name) != nullptr;
}
bool IsAccess(const Usual& obj, Symbol name) {
    Object* o = obj.object();
    return o && o->classDef()->findAccess(name) != nullptr;
}
bool IsAssign(const Usual& obj, Symbol name) {
    Object* o = obj.object();
    return o && o->classDef()->findAssign(name) != nullptr;
}
bool IsInstanceOf(const Usual& obj, Symbol cls) {
    Object* o = obj.object();
    return o && o->classDef()->derivesFrom(cls);
}
bool IsMethodOf(const Usual& obj, Symbol name) { return IsMethod(obj, name); }

Symbol NoMethod() { return threadContext().noMethodName; }

// The release store pairs with the acquire load in axitRegistered, so a release on another thread
// sees the flag.
void RegisterAxit(Object& obj) { obj.axit_.store(true, std::memory_order_release); }
void UnRegisterAxit(Object& obj) { obj.axit_.store(false, std::memory_order_release); }
bool InCollect() { return threadContext().inCollect; }

size_t finaliserQueueLength() {
    FinaliserQueue& q = finaliser();
    std::lock_guard lk(q.mu);
    return q.queue.size();
}

// Each round swaps out the whole queue under its lock, so objects queued by Axit bodies during a
// round are handled in the next one. It returns once a swap finds nothing. Resurrected objects are
// counted too.
size_t CollectForced() {
    size_t done = 0;
    for (;;) {
        std::vector<Object*> batch;
        {
            FinaliserQueue& q = finaliser();
            std::lock_guard lk(q.mu);
            batch.swap(q.queue);
        }
        if (batch.empty()) return done;
        for (Object* o : batch) {
            // finalising_ makes releaseRef ignore this object while Axit runs. Setting refs to 1
            // gives the body a reference it can copy and drop without freeing the object.
            o->finalising_ = true;
            o->refs.store(1, std::memory_order_relaxed);
            finalise(o);
            // With the flag cleared, a resurrected object is deleted directly at its next release
            // instead of being queued again.
            o->axit_.store(false, std::memory_order_release);
            o->finalising_ = false;
            // A body that kept a reference resurrects the object; it is freed plainly later.
            if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
            ++done;
        }
    }
}

void releaseLast(Object* o) noexcept { releaseRef(Kind::Object, o); }
void releaseLast(Codeblock* b) noexcept { releaseRef(Kind::Codeblock, b); }

// Dispatches on the kind passed in; kinds not listed are ignored.
void releaseRef(Kind k, RefCounted* rc) noexcept {
    switch (k) {
        case Kind::String:
            StringData::destroy(static_cast<StringData*>(rc));
            return;
        case Kind::Array:
            delete static_cast<ArrayData*>(rc);
            return;
        case Kind::Codeblock:
            delete static_cast<Codeblock*>(rc);
            return;
        case Kind::Object: {
            auto* o = static_cast<Object*>(rc);
            if (o->finalising_) return;  // the collector owns it
            // A registered, non-static object goes to the queue and stays allocated; an
            // unregistered or static one is deleted at once.
            if (o->axitRegistered() && !o->isStatic()) {
                FinaliserQueue& q = finaliser();
                std::lock_guard lk(q.mu);
                q.queue.push_back(o);
                return;
            }
            delete o;
            return;
        }
        default:
            return;
    }
}

}  // namespace rt
