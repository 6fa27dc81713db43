// Transform: a value as display text under a picture, "@functions template" (the
// functions end at the first blank).
// Functions: ! upper case; R the template's other characters are inserted
// (without R each one takes the place of a character of the value); Z a zero
// number shows as blanks; B a number is left-aligned; E European: the decimal and
// thousands marks swap and dates print DD/MM/YY(YY).
// Template, strings: 9 # X A N L Y take one character of the value, ! one in
// upper case; past the value's end they show blanks. Numbers: 9 # * $ are digit
// positions (* and $ show themselves where no digit falls), "." the decimal mark
// (SET DECIMALSEP), "," the thousands mark (SET THOUSANDSEP), shown only between
// digits; a minus sign goes just before the first digit; a number that does not
// fit shows "*" in every digit position and mark except the decimal mark.
// Without a template a number prints as Str does, with the separator settings.
// Logic values: "Y"/"N" under a Y template, else "T"/"F". Dates: DToC.
// Thread-safe; results belong to the caller.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// NIL as picture means "".
Usual Transform(const Usual& value, const Usual& picture);
// Typed form; false when the value's kind has no display form.
bool transformText(const Usual& value, std::string_view picture, std::string& out);

}  // namespace rt
