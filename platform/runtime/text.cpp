/*
 * Byte-string helpers: a-z case mapping, comparison, space-only trimming, and Windows-1252 to
 * UTF-8 conversion. The trims return views into their argument, and trimView strips the right side
 * first, then the left.
 */
#include "platform/runtime/text.h"

#include <cstdint>

namespace rt {

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperChar(c);
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerChar(c);
    return r;
}

// Unequal lengths fail before any byte is compared.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperChar(a[i]) != upperChar(b[i])) return false;
    return true;
}

std::string_view rtrimView(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

std::string_view ltrimView(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view trimView(std::string_view s) { return ltrimView(rtrimView(s)); }

namespace {
// Code points of 0x80..0x9F in Windows-1252; 0 marks the five undefined ones.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes suffice, because every code point cp1252ToUtf8 passes is at most 0xFFFD. For
// example, 0xE9 becomes C3 A9.
void putUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string cp1252ToUtf8(std::string_view s) {
    std::string out;
    // The reserve is exact for ASCII-only text; each byte from 0x80 on needs two or three output
    // bytes.
    out.reserve(s.size());
    for (unsigned char c : s) {
        uint32_t cp = c;
        // Bytes from 0xA0 on equal their code points and pass through unchanged; only 0x80..0x9F
        // use the table.
        if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
        putUtf8(out, cp);
    }
    return out;
}

}  // namespace rt
