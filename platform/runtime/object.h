// Objects and classes. A class is registered by symbol with its superclass,
// instance variables, methods, accesses and assigns; objects are reference-counted
// and reached by late-bound Send / IVarGet / IVarPut. What a class does not define
// goes to its NoMethod / NoIVarGet / NoIVarPut methods when it has them.
//
// Finalisation: an object registered with RegisterAxit whose last reference goes is
// queued, never finalised inside the releasing destructor; CollectForced (or the
// next object creation once the queue is long) calls its Axit with InCollect() TRUE.
// Static objects are never finalised. The class table is thread-safe.
#pragma once
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/usual.h"

namespace rt {

using Args = std::span<Usual>;
class Object;
struct ClassDef;
struct LiveObjectList;

// A method, access or assign body. For an assign, args[0] is the new value.
using MethodFn = std::function<Usual(Object& self, Args args)>;
// Creates the C++ object of a class (a subclass of Object may carry native state).
using Factory = std::function<Object*(const ClassDef* cls)>;

class Object : public RefCounted {
public:
    explicit Object(const ClassDef* cls);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const ClassDef* classDef() const { return cls_; }
    Symbol className() const;
    // Instance variable by symbol (inherited ones included); null when the class has none.
    Usual* ivarSlot(Symbol name);
    Usual& ivar(size_t index) { return ivars_[index]; }
    size_t ivarCount() const { return ivars_.size(); }
    Usual cargo;  // oCargo, which every object has

    bool axitRegistered() const { return axit_.load(std::memory_order_acquire); }
    bool isStatic() const { return static_; }
    void setStatic(bool s) { static_ = s; }

private:
    friend void RegisterAxit(Object&);
    friend void UnRegisterAxit(Object&);
    friend void releaseRef(Kind, RefCounted*) noexcept;
    friend size_t CollectForced();
    friend struct LiveObjectList;
    const ClassDef* cls_;
    std::vector<Usual> ivars_;
    std::atomic<bool> axit_{false};
    bool static_ = false;
    bool finalising_ = false;
    uintptr_t livePrev_ = 0;  // links of the register of live objects
    uintptr_t liveNext_ = 0;
};

struct ClassDef {
    Symbol name;
    const ClassDef* super = nullptr;
    std::vector<Symbol> ivarNames;  // inherited first
    Factory factory;
    // Looked up through the superclass chain; entries never move once added.
    const MethodFn* findMethod(Symbol s) const;
    const MethodFn* findAccess(Symbol s) const;
    const MethodFn* findAssign(Symbol s) const;
    int ivarIndex(Symbol s) const;  // -1 when none
    bool derivesFrom(Symbol cls) const;

    struct Impl;
    Impl* impl = nullptr;
};

// Builds or extends a class. Methods can be added to a class defined elsewhere
// (another module), also after objects exist.
class ClassBuilder {
public:
    // Defines the class when new (with the superclass, which must exist), else extends it.
    explicit ClassBuilder(std::string_view name, std::string_view super = {});
    ClassBuilder& ivar(std::string_view name);
    ClassBuilder& ivars(std::initializer_list<std::string_view> names);
    ClassBuilder& method(std::string_view name, MethodFn fn);
    ClassBuilder& access(std::string_view name, MethodFn fn);
    ClassBuilder& assign(std::string_view name, MethodFn fn);
    ClassBuilder& factory(Factory f);
    template <class T>
    ClassBuilder& native() {
        return factory([](const ClassDef* c) -> Object* { return new T(c); });
    }
    const ClassDef* def() const { return cls_; }

private:
    ClassDef* cls_;
};

const ClassDef* findClass(Symbol name);
inline const ClassDef* findClass(std::string_view name) { return findClass(Symbol(name)); }

// Creates an instance and sends it Init with the arguments when the class has Init.
// An unknown class raises EG_NOCLASS through the error block and answers its result.
Usual CreateInstance(Symbol cls, Args args = {});
// Creates an instance without calling Init.
ObjectRef newObject(const ClassDef* cls);

// Late-bound dispatch.
Usual Send(const Usual& obj, Symbol method, Args args = {});
Usual Send(Object& obj, Symbol method, Args args = {});
Usual IVarGet(const Usual& obj, Symbol name);
void IVarPut(const Usual& obj, Symbol name, const Usual& value);
bool IsMethod(const Usual& obj, Symbol name);
bool IsAccess(const Usual& obj, Symbol name);
bool IsAssign(const Usual& obj, Symbol name);
bool IsInstanceOf(const Usual& obj, Symbol cls);
// TRUE when the object answers the method (owner callbacks are made only then).
bool IsMethodOf(const Usual& obj, Symbol name);
// Inside a NoMethod body: the name that was called.
Symbol NoMethod();

// Finalisation.
void RegisterAxit(Object& obj);
void UnRegisterAxit(Object& obj);
// Finalises the queued objects; answers how many.
size_t CollectForced();
bool InCollect();
size_t finaliserQueueLength();

}  // namespace rt
