// QuonTimedTextDisplay: a bordered, centred text that hides itself when the timer
// of its last Show ticks, at least MinimumTime after it. Only the latest Show's
// timer counts: each Show stops the one before, and the tick that hides the text
// stops its own.
#include <algorithm>

#include "dizudar/common/chart_support.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/os/messages.h"
#include "platform/runtime/registry.h"

namespace dizudar::pie {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;
using rt::arg;

constexpr const char* kTimedTextSuper = "TEXTCONTROL";
const Symbol kDisplayTime{"DISPLAYTIME"}, kMinimumTime{"MINIMUMTIME"}, kTimer{"TIMER"}, kTimedTextValue{"VALUE"},
    kStop{"STOP"}, kId{"ID"};

// Seconds to milliseconds, e.g. 2 gives 2000 and 0.5 gives 500.
int32_t millis(const Usual& seconds) { return int32_t(whole(numberOf(seconds) * 1000)); }

void stopTimer(Object& o) {
    Usual& timer = slot(o, kTimer);
    if (timer.isObject()) rt::Send(timer, kStop);
}

// Arguments 0 to 3 are owner, id, origin and size; 4 is the text; 5 is the seconds; 6 is passed on
// as the superclass's seventh argument.
Usual timedTextInit(Object& o, Args a) {
    Usual text = arg(a, 4).isNil() ? Usual("No Label") : arg(a, 4);
    Usual seconds = arg(a, 5).isNil() ? Usual(3) : arg(a, 5);
    int len = int(textOf(text).size());
    // Size is capped at 7 pixels per character plus 5 wide and 17 high. "No Label" (8 characters)
    // allows at most 61 by 17.
    gui::SIZE size = gui::dimensionOf(arg(a, 3)).value_or(gui::SIZE{7 * len + 5, 17});
    size.cx = std::min<int>(size.cx, 7 * len + 5);
    size.cy = std::min<int>(size.cy, 17);
    // WS_CHILD | WS_BORDER | SS_CENTER: made hidden.
    Usual base[7] = {arg(a, 0), arg(a, 1), arg(a, 2), gui::makeDimension(size.cx, size.cy), Usual("Static"),
                     Usual(int32_t(0x40800001)), arg(a, 6)};
    gui::SendSuper(o, kTimedTextSuper, Symbol("INIT"), base);
    // Both times start from the Init seconds, so the minimum holds for every later Show.
    slot(o, kMinimumTime) = Usual(millis(seconds));
    slot(o, kDisplayTime) = slot(o, kMinimumTime);
    Usual me = selfOf(o);
    rt::IVarPut(me, kTimedTextValue, Usual(textOf(text)));
    // The background brush is built from the colour text "255,255,204".
    Usual brush[1] = {makeSmartColor(Usual("255,255,204"))};
    rt::IVarPut(me, Symbol("BACKGROUND"), rt::CreateInstance(Symbol("BRUSH"), brush));
    return me;
}

// A non-zero argument sets a new display time. The time used is the larger of the minimum and the
// display time: with a 2000 ms minimum, Show(1) still lasts 2000.
Usual show(Object& o, Args a) {
    const Usual& seconds = arg(a, 0);
    if (!seconds.isNil() && numberOf(seconds) != 0) slot(o, kDisplayTime) = Usual(millis(seconds));
    int32_t time = std::max(int32_t(slot(o, kMinimumTime).toInt64()), int32_t(slot(o, kDisplayTime).toInt64()));
    slot(o, kDisplayTime) = Usual(time);
    gui::SendSuper(o, kTimedTextSuper, Symbol("SHOW"));
    // The previous timer is stopped before a new one is made, so its tick no longer matches the
    // stored TIMER.
    stopTimer(o);
    Usual timerArgs[2] = {selfOf(o), Usual(time)};
    Usual timer = rt::CreateInstance(Symbol("WINDOWTIMER"), timerArgs);
    slot(o, kTimer) = timer;
    rt::Send(timer, Symbol("START"));
    return Usual();
}

// Only a WM_TIMER whose WPARAM equals the current timer's ID hides the text; it answers 0. Every
// other event goes to the superclass.
Usual dispatch(Object& o, Args a) {
    const Usual& ev = arg(a, 0);
    const Usual& timer = slot(o, kTimer);
    if (rt::IVarGet(ev, Symbol("MESSAGE")).toInt64() == os::WM_TIMER && timer.isObject() &&
        rt::IVarGet(ev, Symbol("WPARAM")).toInt64() == rt::IVarGet(timer, kId).toInt64()) {
        rt::Send(o, Symbol("HIDE"));
        stopTimer(o);
        return Usual(0);
    }
    return Usual(int32_t(gui::SendSuper(o, kTimedTextSuper, Symbol("DISPATCH"), a).toInt64()));
}

}  // namespace

void registerTimedTextClass() {
    rt::ExportedClassBuilder b(kModule, "QuonTimedTextDisplay", kTimedTextSuper);
    b.ivars({"DISPLAYTIME", "MINIMUMTIME", "TIMER"});
    b.method("Init", timedTextInit);
    b.assign("DisplaySeconds", [](Object& o, Args a) {
        // This sets only the display time; the minimum still applies at the next Show.
        slot(o, kDisplayTime) = Usual(millis(a[0]));
        return a[0];
    });
    b.assign("DisplayText", [](Object& o, Args a) {
        rt::IVarPut(selfOf(o), kTimedTextValue, Usual(trimmed(textOf(a[0]))));
        return a[0];
    });
    b.method("Show", show);
    b.method("Hide", [](Object& o, Args) { return gui::SendSuper(o, kTimedTextSuper, Symbol("HIDE")); });
    b.method("Dispatch", dispatch);
    // The timer is stopped before the control is destroyed.
    for (const char* name : {"Destroy", "Axit"}) {
        b.method(name, [name](Object& o, Args a) {
            stopTimer(o);
            return gui::SendSuper(o, kTimedTextSuper, Symbol(name), a);
        });
    }
}

}  // namespace dizudar::pie
