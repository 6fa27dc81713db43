#include "platform/runtime/char_class.h"

#include <string_view>

#include "platform/runtime/argcheck.h"

namespace rt {
namespace {

// Windows-1252 letters above 0x7F without a case of their own: ª º.
bool isCaselessLetter(uint8_t c) { return c == 0xAA || c == 0xBA; }

template <bool (*Test)(uint8_t)>
Usual firstByte(std::string_view func, const Usual& s) {
    if (!s.isString()) return argError(func, {s});
    std::string_view v = s.str();
    return Usual(!v.empty() && Test(static_cast<uint8_t>(v[0])));
}

}  // namespace

bool isUpperByte(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F) return true;  // Š Œ Ž Ÿ
    return c >= 0xC0 && c <= 0xDE && c != 0xD7;                         // À-Þ without ×
}

bool isLowerByte(uint8_t c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E || c == 0xB5) return true;  // ƒ š œ ž µ
    return c >= 0xDF && c != 0xF7;                                                  // ß-ÿ without ÷
}

bool isAlphaByte(uint8_t c) { return isUpperByte(c) || isLowerByte(c) || isCaselessLetter(c); }
bool isDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }

Usual IsAlpha(const Usual& s) { return firstByte<isAlphaByte>("ISALPHA", s); }
Usual IsDigit(const Usual& s) { return firstByte<isDigitByte>("ISDIGIT", s); }
Usual IsUpper(const Usual& s) { return firstByte<isUpperByte>("ISUPPER", s); }
Usual IsLower(const Usual& s) { return firstByte<isLowerByte>("ISLOWER", s); }

}  // namespace rt
