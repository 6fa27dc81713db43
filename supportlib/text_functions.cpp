// ParenBalance, LeftFill, LeftFillZero and Usual2String.
#include <string>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/text.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {

// Only the counts of "(" and ")" matter, not their order, and they are not recounted after each
// cut. Example: "(a)b)" has 1 open and 2 closes, so one pass cuts before the last ")", giving
// "(a)b".
Usual ParenBalance(const Usual& text) {
    return answer([&] {
        std::string_view t = textArg(text, "PARENBALANCE");
        checkWord(t.size(), "PARENBALANCE");
        size_t opens = rt::occurrences("(", t), closes = rt::occurrences(")", t);
        // A balanced text answers the argument unchanged, with NIL turned into "".
        if (opens == closes) return text.isNil() ? Usual("") : text;
        // Each surplus ")" cuts the text before its last ")"; each surplus "(" drops
        // everything up to its first "(".
        for (size_t i = opens; i < closes; ++i) {
            size_t at = t.rfind(')');
            // With no ")" left, the text is kept whole and only trimmed.
            t = rt::trimView(t.substr(0, at == std::string_view::npos ? t.size() : at));
        }
        for (size_t i = closes; i < opens; ++i) {
            size_t at = t.find('(');
            // Example: "((x" has 2 opens and 0 closes; the first pass leaves "(x", the second "x".
            t = rt::trimView(at == std::string_view::npos ? t : t.substr(at + 1));
        }
        return Usual(t);
    });
}

Usual LeftFill(const Usual& text, const Usual& fill) {
    return answer([&] {
        std::string_view t = textArg(text, "LEFTFILL"), f = textArg(fill, "LEFTFILL");
        checkWord(t.size(), "LEFTFILL");
        std::string_view trimmed = rt::trimView(t);
        // One copy of the fill stands for each character the trim removed: "  7" with "0" gives
        // "007".
        size_t times = t.size() - trimmed.size();
        // The limit is checked by division, so times * f.size() cannot wrap before the comparison
        // with rt::kMaxStringLength.
        if (!f.empty() && times > (rt::kMaxStringLength - trimmed.size()) / f.size())
            raise(rt::EG_STROVERFLOW, "LEFTFILL", {text, fill});
        std::string out;
        out.reserve(times * f.size() + trimmed.size());
        for (size_t i = 0; i < times; ++i) out += f;
        out += trimmed;
        return Usual(out);
    });
}

// The fill is "0", so "  42" answers "0042".
Usual LeftFillZero(const Usual& text) { return LeftFill(text, Usual("0")); }

Usual Usual2String(const Usual& value, const Usual& width) {
    return answer([&] {
        switch (value.kind()) {
            case rt::Kind::Integer:
            case rt::Kind::Float: {
                long long w = numberArg(width, "USUAL2STRING");
                // A non-zero width is clamped to ±65535 and passed to Str; width 0 gives Str's own
                // form with blanks trimmed at both ends.
                if (w != 0) return rt::Str(value, Usual(int32_t(rt::clampInt(w, -0xFFFF, 0xFFFF))));
                return rt::AllTrim(rt::Str(value));
            }
            // Dates come out in DToS's form, the xBase YYYYMMDD digits.
            case rt::Kind::Date: return rt::DToS(value);
            case rt::Kind::Logic: return Usual(value.asLogic() ? "T" : "F");
            case rt::Kind::String: return value;
            // Every kind not listed above answers "".
            default: return Usual("");
        }
    });
}

}  // namespace supportlib
