// What the chart classes of Dizudar share: the module name and the export of plain
// functions (a call-stack frame under the name; BREAK passes through, any other C++
// exception becomes NIL), whole pixels from float values, numbers from dynamic
// values, instance variables by symbol, and the texts of values. Stateless;
// thread-safe.
#pragma once
#include <cmath>
#include <string>
#include <string_view>

#include "platform/runtime/class_exports.h"
#include "platform/runtime/object.h"

namespace dizudar {

inline constexpr const char* kModule = "Dizudar";

template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExportedFunction(kModule, name, fn);
}

// A float pixel value, half size or percentage as a whole number: the nearest,
// halves away from zero; NaN gives 0 and the ends of the 32-bit range hold.
inline int whole(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int(-2147483647 - 1);
    return int(std::lround(v));
}

// A value in the charts' arithmetic. A value that is not a number raises the
// runtime's operand error; the error block's answer counts when it is a number,
// else 0.
double numberOf(const rt::Usual& v);

// The instance variable of an object; the class must declare it.
inline rt::Usual& slot(rt::Object& o, const rt::Symbol& name) { return *o.ivarSlot(name); }
inline rt::Usual selfOf(rt::Object& o) { return rt::Usual(rt::ObjectRef(&o)); }

// The text of a value as the runtime writes it (AsString); strings as they are.
std::string textOf(const rt::Usual& v);
// Blanks removed at both ends (AllTrim).
std::string trimmed(std::string_view s);

}  // namespace dizudar
