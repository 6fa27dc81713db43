#include "platform/runtime/numtext.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

// Doubles below this that have no fraction print exactly, whatever their digits.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
constexpr int kMaxDecimals = 255;

// Decimal digits of |v| and the position of the point within them.
void decimalDigits(double a, std::string& digits, int& pointPos) {
    char buf[64];
    if (a < kExactIntegers && a == std::floor(a)) {
        std::snprintf(buf, sizeof buf, "%.0f", a);
        digits = buf;
        pointPos = int(digits.size());
        return;
    }
    std::snprintf(buf, sizeof buf, "%.14e", a);  // d.dddddddddddddde+XX
    digits.assign(1, buf[0]);
    digits.append(buf + 2, 14);
    pointPos = std::atoi(std::strchr(buf, 'e') + 1) + 1;
}

}  // namespace

std::string fixedText(double v, int decimals) {
    if (!std::isfinite(v)) return {};
    int dec = decimals < 0 ? 0 : decimals > kMaxDecimals ? kMaxDecimals : decimals;
    std::string digits;
    int pointPos;
    decimalDigits(std::fabs(v), digits, pointPos);
    if (pointPos <= 0) {
        digits.insert(0, size_t(1 - pointPos), '0');
        pointPos = 1;
    }
    size_t keep = size_t(pointPos + dec);
    if (digits.size() > keep) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            size_t i = keep;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(0, 1, '1');
                ++pointPos;
            } else {
                ++digits[i - 1];
            }
        }
    } else {
        digits.append(keep - digits.size(), '0');
    }
    size_t lead = 0;
    while (lead + 1 < size_t(pointPos) && digits[lead] == '0') ++lead;
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out;
    out.reserve(digits.size() + 2);
    if (std::signbit(v) && !zero) out += '-';
    out.append(digits, lead, size_t(pointPos) - lead);
    if (dec > 0) {
        out += '.';
        out.append(digits, size_t(pointPos), std::string::npos);
    }
    return out;
}

double roundHalfAway(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    if (decimals < 0) {
        double p = std::pow(10.0, -decimals);
        return roundHalfAway(v / p, 0) * p;
    }
    return std::strtod(fixedText(v, decimals).c_str(), nullptr);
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
    if (decimals < 0) decimals = defaultDecimals(n);
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    std::string body;
    if (n.isInteger()) {
        body = std::to_string(n.asInt());
        if (decimals > 0) body.append(1, '.').append(size_t(decimals), '0');
    } else {
        body = fixedText(n.asDouble(), decimals);
    }
    bool grows = width <= 0;
    if (grows) width = defaultWidth(n, decimals);
    if (body.empty() || (!grows && body.size() > size_t(width))) return std::string(size_t(width), '*');
    if (body.size() >= size_t(width)) return body;
    return std::string(size_t(width) - body.size(), ' ') + body;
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
    int w, d;
    if (!n.isNumeric() || !strFormat(width, decimals, w, d)) return argError("STR", {n, width, decimals});
    return Usual(strOf(n, w, d));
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
