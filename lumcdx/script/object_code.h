// Writer and reader of the script object code: a line table (nested arrays of
// strings, numbers, dates and logic values) to its serialised text and back.
// Reading turns every text that begins with "{" into a codeblock through the
// converter it is given. Results are new values owned by the caller; no state.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"

namespace lumcdx::script {

// The serialised form of an array. False (and `out` unspecified) when an element
// does not fit the format: a kind it has no letter for, or a count or length over
// 99999, which could not be read back.
bool writeObjectCode(const rt::Array& table, std::string& out);

using TextConverter = std::function<rt::Usual(const std::string& text)>;

// Reads one array whose count starts at `pos` (0-based; just after the leading
// "A" of the whole code) and advances `pos` past it. Never fails: damage leaves
// the remaining elements nil. A null converter keeps texts as texts.
rt::Array readObjectCode(std::string_view code, size_t& pos, const TextConverter& convert);

}  // namespace lumcdx::script
