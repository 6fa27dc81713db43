// The token-list cores that the parse and build functions share. They raise
// through arguments.h (Raised) and append to or return plain values. Stateless.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/array.h"

namespace supportlib {

// Appends the tokens of `text` split on `separator` (see StringParse).
void parseTokens(std::string_view text, std::string_view separator, rt::Array& out, std::string_view function);
// A new token list of `text`; "" gives an empty list.
rt::Array parseList(std::string_view text, std::string_view separator, std::string_view function);
// The trimmed string elements joined by `separator`; the list must not be empty.
std::string joinTokens(const rt::Array& list, std::string_view separator, std::string_view function);
// The two texts of a separator pair {row separator, column separator}.
struct SeparatorPair {
    std::string_view rows, columns;
};
SeparatorPair separatorPair(const rt::Usual& pair, std::string_view function);

}  // namespace supportlib
