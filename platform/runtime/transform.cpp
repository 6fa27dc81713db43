/*
 * Formats a Usual as display text under a picture. splitPicture separates the leading @-function
 * letters into PictureFlags and leaves the template. transformText then dispatches on the value's
 * kind to the string, number, date or logic formatter. Number formatting takes the decimal and
 * thousands marks from the settings, swaps them under E, and fills the template right to left.
 * Transform wraps transformText and turns a rejected picture or value into an argument error.
 */
#include "platform/runtime/transform.h"

#include <cmath>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

struct PictureFlags {
    bool upper = false;
    bool insert = false;  // @R
    bool zeroBlank = false;
    bool left = false;
    bool european = false;
};

// Only a picture starting with "@" has functions; they run up to the first blank, and what follows
// that blank is the template. "@!" without a blank leaves an empty template, and unknown letters
// are ignored.
void splitPicture(std::string_view pic, PictureFlags& f, std::string_view& tpl) {
    tpl = pic;
    if (pic.empty() || pic[0] != '@') return;
    size_t end = pic.find(' ');
    std::string_view funcs = pic.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    tpl = end == std::string_view::npos ? std::string_view() : pic.substr(end + 1);
    for (char c : funcs) {
        switch (upperChar(c)) {
            case '!': f.upper = true; break;
            case 'R': f.insert = true; break;
            case 'Z': f.zeroBlank = true; break;
            case 'B': f.left = true; break;
            case 'E': f.european = true; break;
            default: break;
        }
    }
}

char firstOr(const std::string& s, char dflt) { return s.empty() ? dflt : s[0]; }

bool isDigitPosition(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// Moves leading blanks to the end while keeping the width, so "  12" becomes "12  ".
std::string leftAligned(const std::string& s) {
    std::string_view t = ltrimView(s);
    return std::string(t) + std::string(s.size() - t.size(), ' ');
}

std::string transformString(std::string_view s, const PictureFlags& f, std::string_view tpl) {
    if (tpl.empty()) return f.upper ? upper(s) : std::string(s);
    std::string out;
    out.reserve(tpl.size());
    size_t k = 0;
    // Letters consume the next value character, or a blank once the value runs out. Any other
    // template character is copied; without @R it also skips one value character. So "AB-CD" under
    // "XX-XX" gives "AB-CD", and under @R "ABCD" gives the same text.
    for (char c : tpl) {
        switch (c) {
            case '9': case '#': case 'X': case 'A': case 'N': case 'L': case 'Y': case '!':
            case 'x': case 'a': case 'n': case 'l': case 'y': {
                char ch = k < s.size() ? s[k++] : ' ';
                out += (c == '!' || f.upper) ? upperChar(ch) : ch;
                break;
            }
            default:
                out += c;
                if (!f.insert && k < s.size()) ++k;
        }
    }
    return out;
}

// The number prints through strOf with "." replaced by the decimal mark. Z blanks a zero to the
// same width, and B left-aligns.
std::string numberWithoutTemplate(const Usual& n, const PictureFlags& f, char decMark) {
    std::string s = strOf(n);
    for (char& c : s)
        if (c == '.') c = decMark;
    if (f.zeroBlank && n.asDouble() == 0.0) return std::string(s.size(), ' ');
    return f.left ? leftAligned(s) : s;
}

std::string transformNumber(const Usual& n, const PictureFlags& f, std::string_view tpl) {
    char decMark = firstOr(setDecimalSep(), '.');
    char thouMark = firstOr(setThousandSep(), ',');
    // Under E the two marks swap, so the defaults "." and "," become "," and ".".
    if (f.european) std::swap(decMark, thouMark);
    if (tpl.empty()) return numberWithoutTemplate(n, f, decMark);

    // Digit positions left of the first "." count as integer places and those after it as decimal
    // places, so "999.99" gives 3 and 2.
    size_t point = tpl.find('.');
    size_t intEnd = point == std::string_view::npos ? tpl.size() : point;
    int intPositions = 0, decPositions = 0;
    for (size_t i = 0; i < tpl.size(); ++i)
        if (isDigitPosition(tpl[i])) ++(i < intEnd ? intPositions : decPositions);

    // An integer with no decimal places prints exactly; otherwise fixedText rounds to the decimal
    // places. An empty text is handled as a value that cannot be shown.
    std::string body = n.isInteger() && decPositions == 0 ? std::to_string((long long)n.asInt())
                                                          : fixedText(n.asDouble(), decPositions);
    bool finite = !body.empty();
    bool neg = finite && body[0] == '-';
    if (neg) body.erase(0, 1);
    size_t dot = body.find('.');
    std::string intDigits = body.substr(0, dot);
    std::string fracDigits = dot == std::string::npos ? std::string() : body.substr(dot + 1);
    bool zero = finite && body.find_first_not_of("0.") == std::string::npos;
    // A lone 0 needs no integer place when the template has none, so a body of 0.50 under ".99"
    // shows as ".50".
    if (intDigits == "0" && intPositions == 0) intDigits.clear();

    if (f.zeroBlank && zero) return std::string(tpl.size(), ' ');
    std::string out(tpl);
    // The sign needs its own digit position, so -123 under "999" does not fit and shows "***".
    if (!finite || intDigits.size() + (neg ? 1 : 0) > size_t(intPositions)) {
        for (size_t i = 0; i < out.size(); ++i) {
            if (i == point) out[i] = decMark;
            else if (isDigitPosition(tpl[i]) || tpl[i] == ',') out[i] = '*';
        }
        return out;
    }
    size_t k = intDigits.size();
    bool signPending = neg;
    // Walks the integer part right to left. While digits remain, digit positions take digits and
    // commas become the thousands mark. The minus then takes the next free position; after that
    // "*" and "$" show themselves, and a comma copies a "*" or "$" just left of it, else shows a
    // blank. So 1234 under "9,999" gives "1,234", and 12 under "$,$$9" gives "$$$12".
    for (size_t i = intEnd; i-- > 0;) {
        char c = tpl[i];
        if (!isDigitPosition(c) && c != ',') continue;
        if (k > 0) {
            out[i] = c == ',' ? thouMark : intDigits[--k];
        } else if (signPending) {
            out[i] = '-';
            signPending = false;
        } else if (c == ',') {
            out[i] = (i > 0 && (tpl[i - 1] == '*' || tpl[i - 1] == '$')) ? tpl[i - 1] : ' ';
        } else {
            out[i] = (c == '*' || c == '$') ? c : ' ';
        }
    }
    // Decimal places take the rounded fraction digits and pad with "0" when they run short. A
    // comma after the point becomes the thousands mark.
    if (point != std::string_view::npos) {
        out[point] = decMark;
        size_t d = 0;
        for (size_t i = point + 1; i < tpl.size(); ++i) {
            if (isDigitPosition(tpl[i])) out[i] = d < fracDigits.size() ? fracDigits[d++] : '0';
            else if (tpl[i] == ',') out[i] = thouMark;
        }
    }
    return f.left ? leftAligned(out) : out;
}

// Under E the order is day, month, year, with four year digits when SET CENTURY is on; without E,
// dateText's default form applies.
std::string transformDate(int32_t julian, const PictureFlags& f) {
    if (!f.european) return dateText(julian);
    return dateText(julian, setCentury() ? "DD/MM/YYYY" : "DD/MM/YY");
}

std::string transformLogic(bool b, std::string_view tpl) {
    // Only the template's first character is checked, in either case.
    if (!tpl.empty() && upperChar(tpl[0]) == 'Y') return b ? "Y" : "N";
    return b ? "T" : "F";
}

}  // namespace

bool transformText(const Usual& value, std::string_view picture, std::string& out) {
    PictureFlags f;
    std::string_view tpl;
    splitPicture(picture, f, tpl);
    // Array, Object, Codeblock, Symbol and Pointer have no case and give false, which Transform
    // turns into an argument error. NIL yields an empty string.
    switch (value.kind()) {
        case Kind::String: out = transformString(value.str(), f, tpl); return true;
        case Kind::Integer:
        case Kind::Float: out = transformNumber(value, f, tpl); return true;
        case Kind::Date: out = transformDate(value.asDate(), f); return true;
        case Kind::Logic: out = transformLogic(value.asLogic(), tpl); return true;
        case Kind::Nil: out.clear(); return true;
        default: return false;
    }
}

Usual Transform(const Usual& value, const Usual& picture) {
    std::string_view pic;
    std::string out;
    // A picture that optString rejects, or a value kind with no display form, both end in the same
    // argument error naming both arguments.
    if (!optString(picture, pic) || !transformText(value, pic, out)) return argError("TRANSFORM", {value, picture});
    return Usual(out);
}

}  // namespace rt
