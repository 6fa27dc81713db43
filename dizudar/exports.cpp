// Registers Dizudar's functions and classes: the functions when the library loads,
// the classes then too when the GUI class library is already there, else when the
// host calls registerDizudar.
#include <mutex>

#include "dizudar/bar/bar_graph.h"
#include "dizudar/common/chart_support.h"
#include "dizudar/dialog/data_dialog.h"
#include "dizudar/dizudar.h"
#include "dizudar/pie/pie.h"
#include "platform/gui/class_windows.h"
#include "platform/os/message_queue.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/arrayfuncs.h"
#include "platform/runtime/registry.h"

namespace dizudar {
namespace {

using rt::Args;
using rt::Usual;
using rt::arg;

// GLeftLimit on the caller's array: sorted in place, as the chart's own lists are.
Usual gLeftLimit(Args a) {
    // The value and each step go through numberOf. A second argument that is not an array returns
    // 0.
    double value = numberOf(arg(a, 0));
    if (!arg(a, 1).isArray()) return Usual(0);
    rt::Array steps = arg(a, 1).array();
    rt::sortArray(steps, 0, steps.size());
    // Example: value 7 with steps {10, 3, 5} sorts them to {3, 5, 10} and returns 5; value 2
    // returns 0.
    double last = 0;
    for (const Usual& s : steps) {
        double n = numberOf(s);
        if (n >= value) break;
        last = n;
    }
    // A fractional step is rounded to the nearest whole number.
    return Usual(int32_t(whole(last)));
}

// Takes a window handle from a pointer, from a window object, or from an integer handle value.
gui::HWND handleArg(const Usual& v) {
    if (v.isPointer()) return static_cast<gui::HWND>(v.asPointer());
    if (v.isObject()) return gui::windowHandleOf(v);
    return reinterpret_cast<gui::HWND>(intptr_t(v.toInt64()));
}

void registerFunctions() {
    // The module is registered before its functions are exported.
    rt::registerModule(kModule, 1, 0);
    exportFunction("GLeftLimit", gLeftLimit);
    exportFunction("GetScrollLimit", [](Args a) {
        return Usual(int32_t(GetScrollLimit(handleArg(arg(a, 0)), int(arg(a, 1).toInt64()))));
    });
    exportFunction("Radian2Degrees", [](Args a) { return Usual(Radian2Degrees(numberOf(arg(a, 0)))); });
    exportFunction("Polor2PieDegrees", [](Args a) { return Usual(int32_t(Polor2PieDegrees(numberOf(arg(a, 0))))); });
    exportFunction("DOEVENTS", [](Args) {
        DoEvents();
        return Usual();
    });
}

void registerClasses() {
    // The GUI window and push-button classes are registered before Dizudar's own classes.
    gui::RegisterWindowClasses();
    res::registerPushButtonClasses();
    bar::registerPropertiesClass();
    bar::registerBarObjectClass();
    bar::registerBarGraphClass();
    dialog::registerDataDialogClass();
    pie::registerPieClasses();
}

// Two separate flags: functions register on load whatever the GUI state, and classes register at
// most once, whether load or registerDizudar comes first.
std::once_flag functionsOnce, classesOnce;

// Runs during static initialisation when the library loads. A CUSTOMCONTROL class being present
// shows that the GUI class library is already there.
const bool registeredOnLoad = [] {
    std::call_once(functionsOnce, registerFunctions);
    if (rt::findClass("CUSTOMCONTROL")) std::call_once(classesOnce, registerClasses);
    return true;
}();

}  // namespace

// Each call_once does nothing once its flag has fired, so later calls have no effect.
void registerDizudar() {
    std::call_once(functionsOnce, registerFunctions);
    std::call_once(classesOnce, registerClasses);
}

void DoEvents() { os::DoEvents(); }

}  // namespace dizudar
