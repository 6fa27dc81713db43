// Character classes of Windows-1252 bytes, as the Windows character functions
// answer them: letters are a-z, A-Z and the accented and other letters of the code
// page (à, É, ß, Š, œ, ÿ, ª ...); digits are 0-9 only. IsAlpha, IsDigit, IsUpper
// and IsLower test the first byte of a string ("" answers FALSE); any other kind
// of argument raises EG_ARG through the error block. Thread-safe.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"

namespace rt {

bool isAlphaByte(uint8_t c);
bool isDigitByte(uint8_t c);
bool isUpperByte(uint8_t c);
bool isLowerByte(uint8_t c);

Usual IsAlpha(const Usual& s);
Usual IsDigit(const Usual& s);
Usual IsUpper(const Usual& s);
Usual IsLower(const Usual& s);

}  // namespace rt
