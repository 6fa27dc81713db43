#include "platform/rdd/core/field_codec.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>

#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Exact powers of ten: a whole number below 2^53 divided by one of them is the
// correctly rounded value of its decimal text, as strtod would give.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactMantissa = uint64_t(1) << 53;

// The length of an exponent ("e+010", "E-01", "e7") at p[i], or 0 when none.
uint32_t exponentLength(const uint8_t* p, uint32_t i, uint32_t n) {
    if (i >= n || (p[i] != 'e' && p[i] != 'E')) return 0;
    uint32_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
    const uint32_t digits = j;
    while (j < n && isDigit(p[j])) ++j;
    return j > digits ? j - i : 0;
}

// The number a field's text holds (blanks, a sign, digits, one point, an
// exponent as shapefile tools write it), read straight from the record bytes.
// `integral` tells that it has no fraction.
double parseNumber(const uint8_t* p, uint32_t n, bool& integral) {
    uint32_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
    const uint32_t from = i;
    uint64_t mantissa = 0;
    uint32_t fraction = 0;
    bool point = false, exact = true, any = false;
    integral = true;
    for (; i < n; ++i) {
        uint8_t c = p[i];
        if (isDigit(c)) {
            any = true;
            if (point) {
                ++fraction;
                if (c != '0') integral = false;
            }
            if (mantissa >= kExactMantissa / 10) exact = false;
            mantissa = mantissa * 10 + uint64_t(c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return 0.0;
    double v;
    if (uint32_t e = exponentLength(p, i, n)) {
        std::string text(reinterpret_cast<const char*>(p + from), i + e - from);
        v = std::strtod(text.c_str(), nullptr);
        integral = std::isfinite(v) && v == std::floor(v);
    } else if (exact && mantissa < kExactMantissa && fraction < std::size(kPow10)) {
        v = double(mantissa) / kPow10[fraction];
    } else {
        // Long texts: the digits without blanks and sign, parsed exactly.
        std::string text(reinterpret_cast<const char*>(p + from), i - from);
        v = std::strtod(text.c_str(), nullptr);
    }
    return neg ? -v : v;
}

// The whole number of a field text without a point (blanks, a sign, at most 18
// digits): the common case of a field without decimals, read without floating
// point. False when the text needs parseNumber.
bool parseWhole(const uint8_t* p, uint32_t n, bool& neg, uint64_t& v) {
    uint32_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
    const uint32_t from = i;
    v = 0;
    for (; i < n && isDigit(p[i]); ++i) v = v * 10 + uint64_t(p[i] - '0');
    return i - from <= 18 && (i == n || (p[i] != '.' && p[i] != 'e' && p[i] != 'E'));
}


// Visual FoxPro's binary fields: I (a 32-bit integer), Y (currency: a 64-bit
// integer of ten-thousandths), B (a double) and T (date and time: the Julian day
// and the milliseconds since midnight, 32 bits each), all little-endian. They
// print in the widths that program shows them in.
constexpr int kIntegerWidth = 11;
constexpr int kBinaryNumberWidth = 20;
constexpr int kCurrencyDecimals = 4;
constexpr uint32_t kMsPerDay = 86'400'000;

bool isBinaryField(const FieldDesc& f) {
    switch (f.cType[0]) {
        case 'I': return f.uiLen == 4;
        case 'Y':
        case 'T':
        case 'B': return f.uiLen == 8;  // dBase's B of 10 bytes is a memo
        default: return false;
    }
}

uint64_t leBytes(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
void putLeBytes(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t le64(const uint8_t* p) { return leBytes(p, 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(leBytes(p, 4)); }
void putLe64(uint8_t* p, uint64_t v) { putLeBytes(p, v, 8); }

// A number of the field carries the field's length as its display width, as
// Str, Transform and keys built from them expect.
rt::Usual fieldInteger(int32_t v, const FieldDesc& f) {
    rt::Usual u(v);
    u.setFormat(f.cType[0] == 'I' ? kIntegerWidth : int(f.uiLen), 0);
    return u;
}

// The currency value of ten-thousandths, as the decimal text of it reads.
double currencyValue(int64_t units) {
    constexpr int64_t kExact = int64_t(1) << 53;
    if (units > -kExact && units < kExact) return double(units) / 1e4;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(units));
    std::string digits(text);
    digits.insert(digits.size() - kCurrencyDecimals, ".");
    return std::strtod(digits.c_str(), nullptr);
}

rt::Usual blankDateTime() { return rt::Usual(std::string(kDateTimeTextLength, ' ')); }

// "YYYYMMDD HH:MM:SS", the time rounded to the second; blanks for no date.
rt::Usual dateTimeText(const uint8_t* p) {
    int32_t day = int32_t(le32(p));
    uint32_t ms = le32(p + 4);
    if (day <= 0 || ms >= kMsPerDay) return blankDateTime();
    uint32_t seconds = (ms + 500) / 1000;
    if (seconds == 86400) {
        seconds = 0;
        ++day;
    }
    char text[kDateTimeTextLength + 1];
    if (!rt::putDateDigits(day, text)) return blankDateTime();
    std::snprintf(text + 8, sizeof text - 8, " %02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return rt::Usual(std::string_view(text, kDateTimeTextLength));
}

// The eight bytes of a T value: a date (at midnight), or a text as dateTimeText
// writes it (the seconds may be left out), blanks for none. False for anything else.
bool putDateTime(const rt::Usual& v, uint8_t* p) {
    int32_t day = 0;
    uint32_t ms = 0;
    if (v.isDate()) {
        day = v.asDate();
    } else if (v.isString()) {
        std::string_view t = rt::trimView(v.str());
        if (!t.empty()) {
            auto digitsAt = [&](size_t at, size_t count) {
                int n = 0;
                for (size_t i = at; i < at + count; ++i) {
                    if (i >= t.size() || !isDigit(uint8_t(t[i]))) return -1;
                    n = n * 10 + (t[i] - '0');
                }
                return n;
            };
            if (t.size() != 8 && t.size() != 14 && t.size() != 17) return false;
            day = dateFromBytes(reinterpret_cast<const uint8_t*>(t.data()));
            if (day == 0) return false;
            if (t.size() > 8) {
                int h = digitsAt(9, 2), m = digitsAt(12, 2), sec = t.size() == 17 ? digitsAt(15, 2) : 0;
                if (t[8] != ' ' || t[11] != ':' || (t.size() == 17 && t[14] != ':')) return false;
                if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
                ms = uint32_t((h * 3600 + m * 60 + sec) * 1000);
            }
        }
    } else {
        return false;
    }
    putLe64(p, uint64_t(uint32_t(day)) | uint64_t(ms) << 32);
    return true;
}

rt::Usual decodeBinary(const FieldDesc& f, const uint8_t* p) {
    switch (f.cType[0]) {
        case 'I': return fieldInteger(int32_t(le32(p)), f);
        case 'Y': return rt::Usual::flt(currencyValue(int64_t(le64(p))), kBinaryNumberWidth, kCurrencyDecimals);
        case 'B': {
            double v = std::bit_cast<double>(le64(p));
            return f.uiDec > 0 ? rt::Usual::flt(v, kBinaryNumberWidth, int(f.uiDec)) : rt::Usual(v);
        }
        default: return dateTimeText(p);
    }
}

int encodeBinary(const FieldDesc& f, const rt::Usual& v, uint8_t* p) {
    if (f.cType[0] == 'T') return putDateTime(v, p) ? 0 : rt::EG_DATATYPE;
    if (!v.isNumeric()) return rt::EG_DATATYPE;
    const double d = v.asDouble();
    if (!std::isfinite(d)) return rt::EG_DATAWIDTH;
    switch (f.cType[0]) {
        case 'I': {
            if (d < INT32_MIN || d > INT32_MAX || d != std::floor(d)) return rt::EG_DATAWIDTH;
            putLeBytes(p, uint32_t(int32_t(d)), 4);
            return 0;
        }
        case 'Y': {
            const double units = std::round(d * 1e4);
            // 2^63 itself is out of range; every double below it converts.
            if (units < -9223372036854775808.0 || units >= 9223372036854775808.0) return rt::EG_DATAWIDTH;
            putLe64(p, uint64_t(int64_t(units)));
            return 0;
        }
        default:
            putLe64(p, std::bit_cast<uint64_t>(d));
            return 0;
    }
}

}  // namespace

uint32_t valueTypeOf(char type, uint32_t length, uint32_t decimals) {
    switch (type) {
        case 'C': return VT_STRING;
        case 'N': return decimals == 0 && length < 10 ? VT_LONG : VT_FLOAT;
        case 'F': return VT_FLOAT;
        case 'D': return VT_DATE;
        case 'L': return VT_LOGIC;
        case 'M':
        case 'O': return VT_MEMO;
        case 'I': return length == 4 ? VT_LONG : VT_NONE;
        case 'Y': return length == 8 ? VT_FLOAT : VT_NONE;
        case 'T': return length == 8 ? VT_STRING : VT_NONE;
        case 'B': return length == 8 ? VT_FLOAT : length == 10 ? VT_MEMO : VT_NONE;
        default: return VT_NONE;
    }
}

uint32_t storedLength(char type, uint8_t length, uint8_t decimals) {
    if (type == 'C') return uint32_t(length) + 256u * decimals;
    return length;
}

int32_t dateFromBytes(const uint8_t* p) {
    for (int i = 0; i < 8; ++i)
        if (!isDigit(p[i])) return 0;
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) v = v * 10 + (p[i] - '0');
        return v;
    };
    return rt::julianFromYmd(num(0, 4), num(4, 2), num(6, 2));
}

rt::Usual decodeField(const FieldDesc& f, const uint8_t* p) {
    if (isBinaryField(f)) return decodeBinary(f, p);
    switch (f.cType[0]) {
        case 'C':
            return rt::Usual(std::string_view(reinterpret_cast<const char*>(p), f.uiLen));
        case 'N':
        case 'F': {
            bool neg;
            uint64_t whole;
            if (f.uiDec == 0 && parseWhole(p, f.uiLen, neg, whole)) {
                if (whole <= uint64_t(INT32_MAX) + neg) return fieldInteger(int32_t(neg ? -int64_t(whole) : int64_t(whole)), f);
                double v = double(whole);
                return rt::Usual::flt(neg ? -v : v, int(f.uiLen), 0);
            }
            bool integral = false;
            double v = parseNumber(p, f.uiLen, integral);
            const bool fits = v >= INT32_MIN && v <= INT32_MAX;
            if (f.uiType == VT_LONG && fits) return fieldInteger(int32_t(v), f);
            // A whole number of a field without decimals is kept as an integer when it fits.
            if (f.uiDec == 0 && integral && fits) return fieldInteger(int32_t(v), f);
            return rt::Usual::flt(v, int(f.uiLen), int(f.uiDec));
        }
        case 'D':
            return rt::Usual::date(f.uiLen >= 8 ? dateFromBytes(p) : 0);
        case 'L':
            return rt::Usual(f.uiLen > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y'));
        default:
            // A type this driver does not know reads as its stored bytes.
            return rt::Usual(std::string_view(reinterpret_cast<const char*>(p), f.uiLen));
    }
}

int encodeField(const FieldDesc& f, const rt::Usual& v, uint8_t* p) {
    if (isBinaryField(f)) return encodeBinary(f, v, p);
    switch (f.cType[0]) {
        case 'C': {
            if (!v.isString()) return rt::EG_DATATYPE;
            std::string_view s = v.str();
            size_t n = std::min<size_t>(s.size(), f.uiLen);
            if (n) std::memcpy(p, s.data(), n);
            std::memset(p + n, ' ', f.uiLen - n);
            return 0;
        }
        case 'N':
        case 'F': {
            if (!v.isNumeric()) return rt::EG_DATATYPE;
            if (v.isFloat() && !std::isfinite(v.asDouble())) return rt::EG_DATAWIDTH;
            std::string text = rt::strOf(v, int(f.uiLen), int(f.uiDec));
            if (text.size() != f.uiLen || text.find('*') != std::string::npos) return rt::EG_DATAWIDTH;
            std::memcpy(p, text.data(), f.uiLen);
            return 0;
        }
        case 'D': {
            if (!v.isDate()) return rt::EG_DATATYPE;
            std::memset(p, ' ', f.uiLen);
            if (f.uiLen >= 8) rt::putDateDigits(v.asDate(), reinterpret_cast<char*>(p));
            return 0;
        }
        case 'L':
            if (!v.isLogic()) return rt::EG_DATATYPE;
            if (f.uiLen > 0) {
                std::memset(p, ' ', f.uiLen);
                p[0] = v.asLogic() ? 'T' : 'F';
            }
            return 0;
        default:
            return rt::EG_DATATYPE;
    }
}

rt::Usual emptyValue(const FieldDesc& f) {
    if (isBinaryField(f)) {
        const uint8_t zeros[8] = {};
        return decodeBinary(f, zeros);
    }
    switch (f.uiType) {
        case VT_LONG: return fieldInteger(0, f);
        case VT_FLOAT: return rt::Usual::flt(0.0, int(f.uiLen), int(f.uiDec));
        case VT_DATE: return rt::Usual::date(0);
        case VT_LOGIC: return rt::Usual(false);
        case VT_MEMO: return rt::Usual("");
        default: return rt::Usual(std::string(f.uiLen, ' '));
    }
}

bool hasBinaryBlank(const FieldDesc& f) { return isBinaryField(f) || (f.uiType == VT_MEMO && f.uiLen == 4); }

uint32_t memoBlock(const FieldDesc& f, const uint8_t* p) {
    if (f.uiLen == 4) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint64_t v = 0;
    uint32_t i = 0;
    while (i < f.uiLen && p[i] == ' ') ++i;
    for (; i < f.uiLen && isDigit(p[i]); ++i) {
        v = v * 10 + uint32_t(p[i] - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(v);
}

void setMemoBlock(const FieldDesc& f, uint32_t block, uint8_t* p) {
    if (f.uiLen == 4) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(block >> (8 * i));
        return;
    }
    std::memset(p, ' ', f.uiLen);
    if (block == 0) return;
    std::string digits = std::to_string(block);
    if (digits.size() > f.uiLen) return;
    std::memcpy(p + (f.uiLen - digits.size()), digits.data(), digits.size());
}

}  // namespace rdd
