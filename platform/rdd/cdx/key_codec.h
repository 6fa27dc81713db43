// Key encodings of a compact index: the bytes a key has in the tree, so that
// comparing keys is comparing bytes (memcmp). Character keys are their bytes
// padded with blanks (unsigned byte order); numeric and date keys are the 8-byte
// sortable form of a double (dates: the Julian day number, 0 for an empty
// date); logical keys are "T" or "F". Pure functions; thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rdd::cdx {

enum class KeyType : uint8_t { Character, Numeric, Date, Logical };

inline constexpr size_t kNumericKeyLength = 8;

// The byte a key of this type is padded with (and that leaf trails drop).
uint8_t padByte(KeyType type);

// The 8 sortable bytes of a double: big-endian IEEE with the sign bit flipped
// for positive values and every bit inverted for negative ones; -0 is 0.
std::string encodeNumber(double value);
double decodeNumber(std::string_view key);

std::string encodeDate(int32_t julianDay);
int32_t decodeDate(std::string_view key);

std::string encodeLogical(bool value);

// `text` cut or padded with blanks to `keyLength` bytes.
std::string encodeCharacter(std::string_view text, size_t keyLength);

}  // namespace rdd::cdx
