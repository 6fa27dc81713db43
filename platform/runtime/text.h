// Byte-string helpers shared by the runtime: case changes of a-z only (as stored
// index keys assume), trimming, and Windows-1252 to UTF-8 for text meant for a person.
#pragma once
#include <string>
#include <string_view>

namespace rt {

inline char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// The xBase trims remove spaces only; stored fixed-width fields rely on that.
std::string_view rtrimView(std::string_view s);
std::string_view ltrimView(std::string_view s);
std::string_view trimView(std::string_view s);
// Windows-1252 bytes to UTF-8 (undefined code points become U+FFFD).
std::string cp1252ToUtf8(std::string_view s);

// Walks an expression or query text from its start, calling visit(i, depth)
// at every position from `from` on that lies outside a string literal ("..."
// or '...'), with the bracket depth ((, [, {) before that position, until
// visit answers true; answers that position, or npos.
template <class Visit>
size_t walkOutsideQuotes(std::string_view text, size_t from, Visit visit) {
    char quote = 0;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (i >= from && visit(i, depth)) return i;
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') --depth;
    }
    return std::string_view::npos;
}

}  // namespace rt
