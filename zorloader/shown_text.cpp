/*
 * Copies a text byte by byte, writing each byte that isShownAsEscape picks as a four-character
 * lowercase escape.
 */
#include "zorloader/shown_text.h"

namespace zorloader {
namespace {

bool isShownAsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

}  // namespace

std::string shownText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!isShownAsEscape(c)) {
            out += ch;
            continue;
        }
        out += "\\x";
        // High nibble first, so byte 0x1B becomes "\x1b".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

}  // namespace zorloader
