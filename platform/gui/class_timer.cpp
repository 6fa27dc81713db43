// WindowTimer: a periodic timer of a window, made with its owner window and an
// interval in milliseconds. Start (re)starts it, Stop stops it; while it runs, the
// owner receives WM_TIMER with the timer's ID as wParam. IDs are unique in the
// process and far above the small numbers that windows pick for their own timers.
// The timer keeps its owner's window handle, not the owner object, so that an
// owner may keep its timer without a reference cycle; a timer that goes stops.
#include <atomic>

#include "platform/gui/class_natives.h"
#include "platform/gui/class_window_native.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

std::atomic<os::UINT_PTR> nextTimerId{0x10000};

struct TimerObject : rt::Object {
    using rt::Object::Object;
    ~TimerObject() override { stop(); }
    bool start() {
        if (!owner || !os::IsWindow(owner)) return false;
        running = os::SetTimer(owner, id, interval, nullptr) != 0;
        return running;
    }
    bool stop() {
        if (!running) return false;
        running = false;
        return os::KillTimer(owner, id);
    }
    HWND owner = nullptr;
    os::UINT_PTR id = 0;
    UINT interval = 0;
    bool running = false;
};

TimerObject& T(Object& o) { return static_cast<TimerObject&>(o); }

HWND ownerHandle(const Usual& v) {
    if (v.isPointer()) return static_cast<HWND>(v.asPointer());
    return windowHandleOf(v);
}

UINT intervalOf(const Usual& v) { return v.isNumeric() && v.toInt64() > 0 ? UINT(v.toInt64()) : 0; }

}  // namespace

void defineTimerClass() {
    rt::ClassBuilder("WINDOWTIMER", "VOBJECT")
        .native<TimerObject>()
        .method("INIT",
                [](Object& o, Args a) {
                    // WindowTimer{owner window (object or handle), milliseconds}
                    TimerObject& t = T(o);
                    t.owner = ownerHandle(arg(a, 0));
                    t.interval = intervalOf(arg(a, 1));
                    t.id = nextTimerId.fetch_add(1);
                    return selfOf(o);
                })
        .method("START", [](Object& o, Args) { return Usual(T(o).start()); })
        .method("STOP", [](Object& o, Args) { return Usual(T(o).stop()); })
        .method("DESTROY",
                [](Object& o, Args) {
                    T(o).stop();
                    return Usual();
                })
        .method("AXIT",
                [](Object& o, Args) {
                    T(o).stop();
                    return Usual();
                })
        .access("ID", [](Object& o, Args) { return Usual(int32_t(T(o).id)); })
        .access("ISRUNNING", [](Object& o, Args) { return Usual(T(o).running); })
        .access("OWNER", [](Object& o, Args) { return windowObjectOf(T(o).owner); })
        .access("INTERVAL", [](Object& o, Args) { return Usual(int32_t(T(o).interval)); })
        .assign("INTERVAL", [](Object& o, Args a) {
            // A running timer goes on with the new period.
            TimerObject& t = T(o);
            t.interval = intervalOf(a[0]);
            if (t.running) t.start();
            return a[0];
        });
}

}  // namespace gui
