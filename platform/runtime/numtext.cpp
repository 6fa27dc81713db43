#include "platform/runtime/numtext.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <charconv>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

// Doubles below this that have no fraction print exactly, whatever their digits.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
constexpr int kMaxDecimals = 255;
// Room for the longest body: a sign, 309 integer digits, the point, 255 decimals.
constexpr size_t kBodyMax = 600;
// Room for the decimal digits of a double and the zeros before and after them.
constexpr size_t kDigitsMax = 1024;

// Decimal digits of |v| written at `d`, their count, and the position of the point within them.
size_t decimalDigits(double a, char* d, int& pointPos) {
    if (a < kExactIntegers && a == std::floor(a)) {
        size_t len = size_t(std::to_chars(d, d + 20, uint64_t(a)).ptr - d);
        pointPos = int(len);
        return len;
    }
    char e[40];  // d.dddddddddddddde+XX, as printf's %.14e
    char* end = std::to_chars(e, e + sizeof e, a, std::chars_format::scientific, 14).ptr;
    d[0] = e[0];
    std::memcpy(d + 1, e + 2, 14);
    const char* x = std::find(e, end, 'e') + 1;
    bool negExp = *x == '-';
    if (*x == '-' || *x == '+') ++x;
    int exp = 0;
    std::from_chars(x, end, exp);
    pointPos = (negExp ? -exp : exp) + 1;
    return 15;
}

// "-12.50" written at `out` (kBodyMax bytes); its length, 0 when v is not finite.
size_t fixedInto(double v, int decimals, char* out) {
    if (!std::isfinite(v)) return 0;
    int dec = decimals < 0 ? 0 : decimals > kMaxDecimals ? kMaxDecimals : decimals;
    // digits[0] stays free for a carry out of the first digit.
    char buf[kDigitsMax];
    char* digits = buf + 1;
    int pointPos;
    size_t lead0 = 0;
    char raw[40];
    size_t rawLen = decimalDigits(std::fabs(v), raw, pointPos);
    if (pointPos <= 0) {
        lead0 = size_t(1 - pointPos);
        pointPos = 1;
    }
    size_t keep = size_t(pointPos + dec);
    // Digits past keep + 1 never matter: only the first of them rounds.
    size_t len = std::min(lead0 + rawLen, keep + 1);
    for (size_t i = 0; i < len; ++i) digits[i] = i < lead0 ? '0' : raw[i - lead0];
    if (len > keep) {
        bool up = digits[keep] >= '5';
        len = keep;
        if (up) {
            size_t i = keep;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                --digits;
                digits[0] = '1';
                ++len;
                ++pointPos;
            } else {
                ++digits[i - 1];
            }
        }
    } else {
        std::memset(digits + len, '0', keep - len);
        len = keep;
    }
    size_t lead = 0;
    while (lead + 1 < size_t(pointPos) && digits[lead] == '0') ++lead;
    bool zero = std::all_of(digits, digits + len, [](char c) { return c == '0'; });
    char* o = out;
    if (std::signbit(v) && !zero) *o++ = '-';
    size_t intLen = size_t(pointPos) - lead;
    std::memcpy(o, digits + lead, intLen);
    o += intLen;
    if (dec > 0) {
        *o++ = '.';
        std::memcpy(o, digits + pointPos, size_t(dec));
        o += dec;
    }
    return size_t(o - out);
}

// A number text laid out: its body, and how wide it shows (all "*" when it does not fit).
struct NumText {
    char body[kBodyMax];
    size_t len = 0;
    size_t total = 0;
    bool stars = false;

    // The text, `total` bytes, written at `out`.
    void fill(char* out) const {
        if (stars) {
            std::memset(out, '*', total);
            return;
        }
        size_t pad = total - len;
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, body, len);
    }
};

void layout(NumText& t, const Usual& n, int width, int decimals) {
    if (decimals < 0) decimals = defaultDecimals(n);
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    if (n.isInteger()) {
        char* end = std::to_chars(t.body, t.body + 16, n.asInt()).ptr;
        if (decimals > 0) {
            *end++ = '.';
            std::memset(end, '0', size_t(decimals));
            end += decimals;
        }
        t.len = size_t(end - t.body);
    } else {
        t.len = fixedInto(n.asDouble(), decimals, t.body);
    }
    bool grows = width <= 0;
    if (grows) width = defaultWidth(n, decimals);
    t.stars = t.len == 0 || (!grows && t.len > size_t(width));
    t.total = t.stars ? size_t(width) : std::max(t.len, size_t(width));
}

}  // namespace

std::string fixedText(double v, int decimals) {
    char out[kBodyMax];
    return std::string(out, fixedInto(v, decimals, out));
}

double roundHalfAway(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    if (decimals < 0) {
        double p = std::pow(10.0, -decimals);
        return roundHalfAway(v / p, 0) * p;
    }
    char text[kBodyMax];
    size_t len = fixedInto(v, decimals, text);
    double r = 0;
    std::from_chars(text, text + len, r);
    return r;
}

int defaultDecimals(const Usual& n) {
    if (!n.isFloat()) return 0;
    return setFixed() ? setDecimals() : n.decimals();
}

int defaultWidth(const Usual& n, int decimals) {
    int intPos = setDigits();
    if (n.width() > 0) intPos = n.width() - (n.decimals() ? n.decimals() + 1 : 0);
    if (intPos < 1) intPos = 1;
    return intPos + (decimals > 0 ? decimals + 1 : 0);
}

std::string strOf(const Usual& n, int width, int decimals) {
    NumText t;
    layout(t, n, width, decimals);
    std::string out(t.total, ' ');
    t.fill(out.data());
    return out;
}

Usual valOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    std::string clean = neg ? "-" : "";
    bool point = false, any = false;
    int decimals = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            clean += c;
            any = true;
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            clean += c;
            point = true;
        } else {
            break;
        }
    }
    if (!any) return point ? Usual::flt(0.0, 0, decimals) : Usual(0);
    double v = std::strtod(clean.c_str(), nullptr);
    if (!point && v >= INT32_MIN && v <= INT32_MAX) return Usual(int32_t(v));
    return Usual::flt(v, 0, decimals);
}

namespace {
// Reads Str's width and decimals; false when either is not a number.
bool strFormat(const Usual& width, const Usual& decimals, int& w, int& d) {
    long long lw = 0, ld = -1;
    if (!optInt(width, lw) || !optInt(decimals, ld)) return false;
    // A width without decimals prints the whole number.
    if (lw > 0 && decimals.isNil()) ld = 0;
    if (!decimals.isNil() && ld < 0) ld = 0;
    w = int(clampInt(lw, 0, INT_MAX));
    d = int(clampInt(ld, -1, kMaxDecimals));
    return true;
}
}  // namespace

Usual Str(const Usual& n, const Usual& width, const Usual& decimals) {
    // The usual key part: an integer in a given width, written straight into the value.
    if (n.isInteger() && width.isInteger() && decimals.isNil() && width.asInt() > 0) {
        const size_t w = size_t(width.asInt());
        char digits[16];
        const size_t len = size_t(std::to_chars(digits, digits + sizeof digits, n.asInt()).ptr - digits);
        char* out;
        Usual r = Usual::stringOfLength(w, out);
        if (len > w) {
            std::memset(out, '*', w);
        } else {
            std::memset(out, ' ', w - len);
            std::memcpy(out + (w - len), digits, len);
        }
        return r;
    }
    int w, d;
    if (!n.isNumeric() || !strFormat(width, decimals, w, d)) return argError("STR", {n, width, decimals});
    NumText t;
    layout(t, n, w, d);
    char* out;
    Usual r = Usual::stringOfLength(t.total, out);
    t.fill(out);
    return r;
}

Usual NTrim(const Usual& n) {
    if (!n.isNumeric()) return argError("NTRIM", {n});
    return Usual(trimView(strOf(n)));
}

Usual StrZero(const Usual& n, const Usual& width, const Usual& decimals) {
    int w, d;
    if (!n.isNumeric() || !strFormat(width, decimals, w, d)) return argError("STRZERO", {n, width, decimals});
    std::string t = strOf(n, w, d);
    size_t i = t.find_first_not_of(' ');
    if (i == 0 || i == std::string::npos || t.find('*') != std::string::npos) return Usual(t);
    if (t[i] == '-') return Usual("-" + std::string(i, '0') + t.substr(i + 1));
    std::fill(t.begin(), t.begin() + long(i), '0');
    return Usual(t);
}

Usual Val(const Usual& text) {
    if (!text.isString()) return argError("VAL", {text});
    return valOf(text.str());
}

}  // namespace rt
