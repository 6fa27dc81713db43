#include "zor40/objects/event_arming.h"

#include <atomic>
#include <mutex>

#include "zor40/session/session_track.h"

namespace zor40 {
namespace {

struct Arming {
    std::recursive_mutex mu;
    bool armed = false;
    rt::Usual object;  // an object target, or NIL
    rt::Usual block;   // a codeblock target, or NIL
    rt::Usual pointer; // a pointer target, or NIL
    rt::Symbol method{kDefaultEventMethod};
    int32_t id = 0;
    // armed || id != 0, set under mu whenever they change: a call that finds
    // nothing to hand over takes no lock.
    std::atomic<bool> toHandOver{false};
};

// Sets toHandOver from the arming as a locked change leaves it: declared
// after the lock, it runs before the lock is let go.
struct ArmingNote {
    Arming& a;
    ~ArmingNote() { a.toHandOver.store(a.armed || a.id != 0); }
};

Arming& arming() {
    static Arming* a = new Arming;
    return *a;
}

// The armed target in order of preference: codeblock, object, pointer.
rt::Usual armedTarget(const Arming& a) {
    if (!a.block.isNil()) return a.block;
    if (!a.object.isNil()) return a.object;
    return a.pointer;
}

bool anythingArmed(const Arming& a) { return !a.block.isNil() || !a.object.isNil() || !a.pointer.isNil(); }

void setNotifyType(ConnHandle conn, int32_t type) {
    if (ConnectionPtr c = resolveOrCurrent(conn)) c->nNotifyType.store(uint32_t(type));
}

}  // namespace

rt::Usual zorNotifyEvent(const rt::Usual& target, const rt::Usual& method) {
    Arming& a = arming();
    std::lock_guard lk(a.mu);
    ArmingNote note{a};
    if (target.isNil()) {
        a.armed = anythingArmed(a);
        return a.armed ? armedTarget(a) : rt::Usual();
    }
    if (method.isSymbol()) a.method = method.asSymbol();
    else if (method.isString() && !method.str().empty()) a.method = rt::Symbol(method.str());
    else a.method = rt::Symbol(kDefaultEventMethod);
    if (target.isObject()) {
        a.object = target;
        a.block = a.pointer = rt::Usual();
    } else if (target.isBlock()) {
        a.block = target;
        a.object = a.pointer = rt::Usual();
    } else if (target.isPointer()) {
        a.object = a.block = rt::Usual();
        // A null pointer clears everything.
        a.pointer = target.asPointer() ? target : rt::Usual();
    }
    if (!anythingArmed(a)) {
        a.armed = false;
        setNotifyType(nullptr, 0);
        return rt::Usual();
    }
    a.armed = true;
    return armedTarget(a);
}

rt::Usual zorClearEvent() {
    Arming& a = arming();
    std::lock_guard lk(a.mu);
    ArmingNote note{a};
    if (!a.armed) return rt::Usual(false);
    a.id = 0;
    a.object = a.block = a.pointer = rt::Usual();
    a.method = rt::Symbol(kDefaultEventMethod);
    a.armed = false;
    setNotifyType(nullptr, 0);
    return rt::Usual();
}

int32_t zorNotifyEventType(ConnHandle conn, int32_t type) {
    setNotifyType(conn, type);
    return type;
}

int32_t zorNotifyEventParams(ConnHandle conn, int32_t type, int32_t id) {
    setNotifyType(conn, type);
    Arming& a = arming();
    std::lock_guard lk(a.mu);
    ArmingNote note{a};
    a.id = id;
    return type;
}

void handOverArming(SessionTrack& track) {
    Arming& a = arming();
    if (!a.toHandOver.load()) return;
    std::lock_guard lk(a.mu);
    ArmingNote note{a};
    if (a.armed) {
        track.uCallBack = armedTarget(a);
        track.symEventMethodName = a.method;
        ConnectionPtr c = resolve(track.pConn);
        track.CallbackType = c ? int32_t(c->nNotifyType.load()) : 0;
        track.CallbackID = a.id;
        zorClearEvent();
    }
    a.id = 0;
}

void resetArming() {
    Arming& a = arming();
    std::lock_guard lk(a.mu);
    ArmingNote note{a};
    a.armed = false;
    a.object = a.block = a.pointer = rt::Usual();
    a.method = rt::Symbol(kDefaultEventMethod);
    a.id = 0;
}

}  // namespace zor40
