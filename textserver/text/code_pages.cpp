/*
 * Holds code-page helpers. codePageTrouble tells why a code page cannot be used. appendUtf16AsUtf8
 * turns UTF-16 bytes into UTF-8 unit by unit. ConvertFromCodePageToCodePage goes through wide text
 * with os::toWide and os::fromWide, and on failure it traces the reason and answers an empty
 * string.
 */
#include "textserver/text/code_pages.h"

#include "platform/os/code_page.h"
#include "textserver/textserver.h"

namespace textserver {

std::string codePageTrouble(uint32_t codePage) {
    if (!os::iconvCodePageName(codePage)) return "no code page " + std::to_string(codePage);
    // The converter is tested by widening the one-byte text "A".
    if (!os::toWide(codePage, "A")) return "no converter for code page " + std::to_string(codePage);
    return {};
}

void appendUtf16AsUtf8(std::string& out, std::string_view utf16, bool bigEndian) {
    const auto unit = [&](size_t i) {
        const uint32_t a = uint8_t(utf16[i]), b = uint8_t(utf16[i + 1]);
        // Each unit is two bytes, combined high-first for big-endian and low-first otherwise.
        return bigEndian ? a << 8 | b : b << 8 | a;
    };
    const auto put = [&out](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    constexpr uint32_t kReplacement = 0xFFFD;
    out.reserve(out.size() + utf16.size());
    size_t i = 0;
    for (; i + 2 <= utf16.size(); i += 2) {
        const uint32_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            put(u);
        } else if (u < 0xDC00 && i + 4 <= utf16.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            // A lone or reversed surrogate becomes U+FFFD.
            put(kReplacement);
        }
    }
    // An odd trailing byte also becomes U+FFFD.
    if (i < utf16.size()) put(kReplacement);
}

std::string ConvertFromCodePageToCodePage(std::string_view text, uint32_t from, uint32_t to) {
    if (text.empty()) return {};
    // An odd trailing byte of UTF-16 is a byte without a character.
    bool strayByte = from == os::CP_UTF16LE && text.size() % 2 == 1;
    // Only UTF-16LE input is checked for a stray byte.
    if (strayByte) text.remove_suffix(1);
    auto wide = os::toWide(from, text);
    if (wide && strayByte) *wide += u'\xFFFD';
    auto out = wide ? os::fromWide(to, *wide) : std::nullopt;
    // A failure answers the same empty string as an empty input does; the trace names the code
    // page that failed.
    if (!out) {
        std::string why = codePageTrouble(wide ? to : from);
        XQOut(rt::Usual("CONVERTFROMCODEPAGETOCODEPAGE: " + (why.empty() ? "conversion failed" : why)));
        return {};
    }
    return *out;
}

}  // namespace textserver
