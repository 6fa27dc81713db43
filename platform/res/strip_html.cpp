// StripHTML: the visible text of an HTML fragment. A small scanner, not a parser:
// tags and comments go, the content of script, style and head goes, entities are
// decoded, line breaks take the place of <br> and of the ends of blocks. Text that
// merely looks like markup ("a < b") stays as it is. Linear in the input.
#include <array>
#include <cstdint>
#include <string>

#include "platform/os/code_page.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/text.h"

namespace res {
namespace {

struct NamedEntity {
    std::string_view name;
    char16_t code;
};
// The entities that Italian rich text uses; others are read by number.
constexpr std::array<NamedEntity, 40> kEntities{{
    {"nbsp", 0x20},   {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},   {"euro", 0x20AC},  {"copy", 0xA9},    {"reg", 0xAE},     {"deg", 0xB0},
    {"laquo", 0xAB},  {"raquo", 0xBB},   {"middot", 0xB7},  {"bull", 0x2022},  {"hellip", 0x2026},
    {"ndash", 0x2013},{"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D},{"agrave", 0xE0},  {"aacute", 0xE1},  {"egrave", 0xE8},  {"eacute", 0xE9},
    {"igrave", 0xEC}, {"iacute", 0xED},  {"ograve", 0xF2},  {"oacute", 0xF3},  {"ugrave", 0xF9},
    {"uacute", 0xFA}, {"Agrave", 0xC0},  {"Egrave", 0xC8},  {"Eacute", 0xC9},  {"Igrave", 0xCC},
    {"Ograve", 0xD2}, {"Ugrave", 0xD9},  {"ccedil", 0xE7},  {"szlig", 0xDF},   {"times", 0xD7},
}};

constexpr size_t kLongestEntity = 12;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == char(0xA0); }

void appendCodePoint(std::string& out, uint32_t code) {
    if (code == 0 || code > 0xFFFF) {
        out += '?';
        return;
    }
    std::u16string one(1, char16_t(code));
    out += os::fromWide(1252, one).value_or("?");
}

// Decodes the entity at s[i] ('&'); answers the bytes it used, 0 when it is no entity.
size_t decodeEntity(std::string_view s, size_t i, std::string& out) {
    size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i - 1 > kLongestEntity || semi == i + 1) return 0;
    std::string_view body = s.substr(i + 1, semi - i - 1);
    if (body[0] == '#') {
        bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        uint32_t code = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
            if (d < 0) return 0;
            code = code * (hex ? 16 : 10) + uint32_t(d);
            if (code > 0x10FFFF) code = 0x110000;  // stays out of range, never wraps
        }
        appendCodePoint(out, code);
        return semi - i + 1;
    }
    for (const NamedEntity& e : kEntities) {
        if (e.name == body) {
            appendCodePoint(out, e.code);
            return semi - i + 1;
        }
    }
    return 0;
}

// The end of the tag that starts at s[i] ('<'): the position after its '>' (quoted
// attribute values may hold '>'), or the end of the text when it never closes.
size_t tagEnd(std::string_view s, size_t i) {
    char quote = 0;
    for (size_t j = i + 1; j < s.size(); ++j) {
        char c = s[j];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return j + 1;
        }
    }
    return s.size();
}

std::string tagName(std::string_view s, size_t i, bool& closing) {
    size_t j = i + 1;
    closing = j < s.size() && s[j] == '/';
    if (closing) ++j;
    std::string name;
    while (j < s.size() && (isAsciiLetter(s[j]) || (s[j] >= '0' && s[j] <= '9')) && name.size() < 16)
        name += rt::lowerChar(s[j++]);
    return name;
}

bool hidesContent(const std::string& name) { return name == "script" || name == "style" || name == "head"; }

bool breaksLine(const std::string& name, bool closing) {
    if (name == "br") return true;
    if (!closing) return false;
    static constexpr std::string_view blocks[] = {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6"};
    for (std::string_view b : blocks)
        if (name == b) return true;
    return false;
}

// Skips to the end of the closing tag of `name`, from position i; the end of the text when it has none.
size_t skipHidden(std::string_view s, size_t i, const std::string& name) {
    for (size_t j = s.find('<', i); j != std::string_view::npos; j = s.find('<', j + 1)) {
        bool closing = false;
        if (tagName(s, j, closing) == name && closing) return tagEnd(s, j);
    }
    return s.size();
}

}  // namespace

std::string StripHTML(std::string_view s, int mode) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '<' && s.substr(i, 4) == "<!--") {
            size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
        } else if (c == '<' && i + 1 < s.size() &&
                   (isAsciiLetter(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!' || s[i + 1] == '?')) {
            bool closing = false;
            std::string name = tagName(s, i, closing);
            size_t end = tagEnd(s, i);
            bool selfClosing = end >= 2 && end <= s.size() && s[end - 2] == '/';
            if (breaksLine(name, closing)) out += "\r\n";
            i = !closing && !selfClosing && hidesContent(name) ? skipHidden(s, end, name) : end;
        } else if (c == '&') {
            size_t used = decodeEntity(s, i, out);
            if (!used) out += c;
            i += used ? used : 1;
        } else {
            out += c;
            ++i;
        }
    }
    if (mode == 1) {
        size_t b = 0, e = out.size();
        while (b < e && isSpace(out[b])) ++b;
        while (e > b && isSpace(out[e - 1])) --e;
        out = out.substr(b, e - b);
    }
    return out;
}

}  // namespace res
