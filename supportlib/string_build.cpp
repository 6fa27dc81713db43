// StringBuild, CStringBuild and C2StringBuild: token lists and tables joined back
// into texts.
#include <algorithm>
#include <string>

#include "platform/runtime/text.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"
#include "supportlib/tokens.h"

namespace supportlib {

std::string joinTokens(const rt::Array& list, std::string_view separator, std::string_view function) {
    // The count is a 16-bit number, and the join ends by dropping the last separator,
    // so an empty list overflows.
    checkWord(list.size(), function);
    if (list.empty()) raise(rt::EG_NUMOVERFLOW, function, {Usual(list)});
    // Room for the untrimmed tokens, filled by plain copies, then cut to what was written.
    size_t bytes = separator.size() * (list.size() - 1);
    for (const Usual& e : list) bytes += e.str().size();
    std::string out(bytes, '\0');
    char* at = out.data();
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) at = std::copy(separator.begin(), separator.end(), at);
        std::string_view token = rt::trimView(stringElement(list[i], function));
        at = std::copy(token.begin(), token.end(), at);
    }
    out.resize(size_t(at - out.data()));
    return out;
}

void StringBuild(const Usual& list, const Usual& separator, Usual& text) {
    answer([&] {
        std::string_view sep = textArg(separator, "STRINGBUILD");
        text = Usual(joinTokens(arrayArg(list, "STRINGBUILD"), sep, "STRINGBUILD"));
        return Usual();
    });
}

Usual CStringBuild(const Usual& list, const Usual& separator) {
    return answer([&] {
        std::string_view sep = textArg(separator, "CSTRINGBUILD");
        rt::Array a = arrayArg(list, "CSTRINGBUILD");
        return Usual(a.empty() ? std::string() : joinTokens(a, sep, "CSTRINGBUILD"));
    });
}

Usual C2StringBuild(const Usual& table, const Usual& separators) {
    return answer([&] {
        SeparatorPair sep = separatorPair(separators, "C2STRINGBUILD");
        rt::Array rows = arrayArg(table, "C2STRINGBUILD");
        checkWord(rows.size(), "C2STRINGBUILD");
        std::string out;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i) out += sep.rows;
            rt::Array row = arrayArg(rows[i], "C2STRINGBUILD");
            if (!row.empty()) out += joinTokens(row, sep.columns, "C2STRINGBUILD");
        }
        return Usual(out);
    });
}

}  // namespace supportlib
