/*
 * Builds the byte forms of keys so that memcmp order matches value order, and reads numeric and
 * date keys back. Numbers and dates share one 8-byte encoding; character keys are cut or
 * blank-padded to the key length.
 */
#include "platform/rdd/cdx/key_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/cdx_format.h"

namespace rdd::cdx {

uint8_t padByte(KeyType type) {
    return type == KeyType::Numeric || type == KeyType::Date ? layout::kPadBinary : layout::kPadCharacter;
}

std::string encodeNumber(double value) {
    // Since -0 compares equal to 0, this assignment replaces -0.0 with +0.0 bits, so both give one
    // key.
    if (value == 0) value = 0;  // -0 sorts with 0
    uint64_t bits = std::bit_cast<uint64_t>(value);
    // For example, 1.0 (0x3FF0...) becomes 0xBFF0..., while -1.0 (0xBFF0...) is inverted to
    // 0x400F...F, so it sorts below 1.0.
    bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
    std::string out(kNumericKeyLength, '\0');
    for (size_t i = 0; i < kNumericKeyLength; ++i) out[i] = char(uint8_t(bits >> (56 - 8 * i)));
    return out;
}

double decodeNumber(std::string_view key) {
    if (key.size() != kNumericKeyLength) throw CdxError("a numeric key has 8 bytes");
    uint64_t bits = 0;
    for (size_t i = 0; i < kNumericKeyLength; ++i) bits = (bits << 8) | uint8_t(key[i]);
    // A set top bit marks a positive value: clear it. Otherwise invert every bit, undoing the
    // encoding.
    bits = (bits >> 63) ? bits & ~(uint64_t(1) << 63) : ~bits;
    return std::bit_cast<double>(bits);
}

std::string encodeDate(int32_t julianDay) { return encodeNumber(double(julianDay)); }

int32_t decodeDate(std::string_view key) {
    double d = decodeNumber(key);
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw CdxError("a date key out of range");
    return int32_t(d);
}

std::string encodeLogical(bool value) { return value ? "T" : "F"; }

std::string encodeCharacter(std::string_view text, size_t keyLength) {
    // substr cuts text longer than keyLength; the resize pads shorter text with blanks.
    std::string out(text.substr(0, keyLength));
    out.resize(keyLength, char(layout::kPadCharacter));
    return out;
}

}  // namespace rdd::cdx
