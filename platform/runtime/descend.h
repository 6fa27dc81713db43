// Descend: the inverted form of a value, for keys that sort in descending order.
// A string becomes its byte-wise complement (256 - c, 0 staying 0), a number its
// negation, a date its negated day number (a number), a logic value its negation.
// Other kinds raise EG_ARG through the error block. Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

std::string descendBytes(std::string_view s);
Usual Descend(const Usual& v);

}  // namespace rt
