// Conversions between kinds: AsString, AsSymbol, Symbol2String, String2Symbol;
// the binary forms of integers (little-endian, as Windows wrote them) and the
// hexadecimal texts, always in upper-case digits. Thread-safe; results belong to
// the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// The text of any value: strings as they are, numbers as Str, dates as DToC,
// ".T." / ".F.", "NIL", a symbol's name; an object answers its own AsString
// method when it has one; arrays, objects, codeblocks and pointers get a stable
// descriptive text ("{[0003]0x...}", "{(0x...)}").
std::string asStringText(const Usual& v);
Usual AsString(const Usual& v);
// Symbols from strings (upper-cased) and symbols; NIL gives the null symbol;
// other kinds the symbol of their AsString text.
Usual AsSymbol(const Usual& v);
Usual Symbol2String(const Usual& sym);
Usual String2Symbol(const Usual& s);

// Integers to their binary forms and back. The readers take what bytes there are
// and count missing ones as zero.
Usual L2Bin(const Usual& n);   // 4 bytes, signed
Usual Bin2L(const Usual& s);
Usual W2Bin(const Usual& n);   // 2 bytes, unsigned
Usual Bin2W(const Usual& s);
Usual I2Bin(const Usual& n);   // 2 bytes, signed
Usual Bin2I(const Usual& s);

// Hexadecimal: 8 digits for a 32-bit number, 2 for a byte, 2 per byte of a string.
std::string hex32(uint32_t v);
// An address in upper-case digits, at least 8 of them.
std::string hexAddress(const void* p);
std::string hexByte(uint8_t b);
std::string hexBytes(std::string_view bytes);
// Reads pairs of hexadecimal digits (either case); false on an odd count or a non-digit.
bool bytesFromHex(std::string_view hex, std::string& out);
// AsHexString: a number as 8 digits (its low 32 bits), a string 2 digits per byte.
Usual AsHexString(const Usual& v);

}  // namespace rt
