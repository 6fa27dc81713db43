// Type tests and defaults: IsNil and its siblings, ValType, Empty and Default.
// Thread-safe.
#pragma once
#include "platform/runtime/usual.h"

namespace rt {

bool IsNil(const Usual& v);
bool IsArray(const Usual& v);
bool IsString(const Usual& v);
bool IsNumeric(const Usual& v);
bool IsLogic(const Usual& v);
bool IsDate(const Usual& v);
bool IsObject(const Usual& v);
bool IsSymbol(const Usual& v);
// The type letter as a one-byte string: "U", "N", "C", "D", "L", "A", "O", "B", "#", "P".
Usual ValType(const Usual& v);
// NIL, 0, FALSE, the empty date, an array without elements, a string of only
// blanks, tabs, CR and LF, a null symbol or pointer.
bool Empty(const Usual& v);
// Default(@var, value): a NIL variable takes the value.
void Default(Usual& var, const Usual& value);

}  // namespace rt
