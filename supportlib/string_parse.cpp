// Occurrence, StringParse, AStringParse and A2StringParse: texts split on
// separators into token lists and tables.
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/text.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"
#include "supportlib/tokens.h"

namespace supportlib {

// Tokens and remainders are trimmed as they go. Example: "a, b,,c" on "," has 3 separators, so 4
// tokens: "a"; then the rest "b,,c" gives "b"; the rest ",c" gives ""; and the last is "c".
void parseTokens(std::string_view text, std::string_view separator, rt::Array& out, std::string_view function) {
    // A text longer than 65535 bytes raises before any token is appended.
    checkWord(text.size(), function);
    // The number of tokens is fixed first; once the text runs out the rest are empty.
    size_t count = rt::occurrences(separator, text) + 1;
    out.reserve(out.size() + count);
    std::string_view rest = text;
    for (size_t i = 0; i < count; ++i) {
        // With an empty separator the count is 1, so the whole trimmed text becomes the single
        // token.
        size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
        if (at == std::string_view::npos) {
            out.push_back(Usual(rt::trimView(rest)));
            rest = {};
        } else {
            out.push_back(Usual(rt::trimView(rest.substr(0, at))));
            rest = rt::trimView(rest.substr(at + separator.size()));
        }
    }
}

// Unlike parseTokens, which would append one empty token, an empty text answers an empty list.
rt::Array parseList(std::string_view text, std::string_view separator, std::string_view function) {
    rt::Array out;
    if (!text.empty()) parseTokens(text, separator, out, function);
    return out;
}

SeparatorPair separatorPair(const Usual& pair, std::string_view function) {
    rt::Array a = arrayArg(pair, function);
    // Element 0 is the row separator and element 1 the column separator; each must pass textArg.
    return {textArg(a.at(0), function), textArg(a.at(1), function)};
}

Usual Occurrence(const Usual& sub, const Usual& text) {
    return answer([&] {
        std::string_view needle = textArg(sub, "OCCURRENCE"), hay = textArg(text, "OCCURRENCE");
        size_t n = rt::occurrences(needle, hay);
        // Checked before the narrowing to int32_t, so a count above 65535 raises instead of being
        // cut.
        checkWord(n, "OCCURRENCE");
        return Usual(int32_t(n));
    });
}

void StringParse(const Usual& text, const Usual& separator, Usual& list) {
    answer([&] {
        std::string_view t = textArg(text, "STRINGPARSE"), sep = textArg(separator, "STRINGPARSE");
        // Tokens are appended to the list's existing elements, and the grown array is written back
        // through list.
        rt::Array out = arrayArg(list, "STRINGPARSE");
        parseTokens(t, sep, out, "STRINGPARSE");
        list = Usual(out);
        return Usual();
    });
}

Usual AStringParse(const Usual& text, const Usual& separator) {
    return answer([&] {
        return Usual(parseList(textArg(text, "ASTRINGPARSE"), textArg(separator, "ASTRINGPARSE"), "ASTRINGPARSE"));
    });
}

Usual A2StringParse(const Usual& text, const Usual& separators) {
    return answer([&] {
        std::string_view t = textArg(text, "A2STRINGPARSE");
        SeparatorPair sep = separatorPair(separators, "A2STRINGPARSE");
        rt::Array table;
        // An empty text answers an empty table, not one row holding one empty cell.
        if (t.empty()) return Usual(table);
        rt::Array rows;
        parseTokens(t, sep.rows, rows, "A2STRINGPARSE");
        table.reserve(rows.size());
        // Each row token, already trimmed, is split on the column separator; an empty row becomes
        // an empty list through parseList.
        for (const Usual& row : rows) table.push_back(Usual(parseList(row.str(), sep.columns, "A2STRINGPARSE")));
        return Usual(table);
    });
}

}  // namespace supportlib
