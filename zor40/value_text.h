// How this library writes values as text in its log lines, traces and dumps:
// numbers, dates (SET DATEFORMAT), logic, symbols, and short forms for the
// shared kinds. Also today's date and time of day as text. Stateless apart from
// the runtime's settings; thread-safe. Every result is a new string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zor40 {

std::string valueText(const rt::Usual& v);
// A Julian day number as the date format writes it; 0 is the empty date (blanks).
std::string dateText(int32_t julian);
int32_t todayJulian();
// "HH:MM:SS" of the local time now.
std::string timeText();
// Upper-case hexadecimal: 8 digits for a number, 2 per byte for bytes.
std::string hex8(uint32_t v);
std::string hexBytes(std::string_view bytes);
// The one-letter type code of a value ("U", "N", "C", ...).
char typeLetter(const rt::Usual& v);

}  // namespace zor40
