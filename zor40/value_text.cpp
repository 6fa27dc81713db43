/*
 * Formats runtime values, Julian day numbers and the local clock as text. dateText converts a day
 * number with fromJulian and writes it through the runtime's date format, replacing each run of Y,
 * M or D with that many digits, while todayJulian maps the local calendar date back through
 * toJulian. valueText picks a form for each value kind, sending dates to dateText, and typeLetter
 * gives a kind's one-letter code.
 */
#include "zor40/value_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"
#include "platform/runtime/settings.h"

namespace zor40 {
namespace {

struct Ymd {
    int y, m, d;
};

// Julian day number to the Gregorian calendar.
Ymd fromJulian(int32_t jd) {
    // Integer form of the Gregorian conversion: 2451545 gives a=2483589, b=67, c=36465, d=99,
    // e=306, m=10, so year 6700+99-4800+1=2000, month 10+3-12=1, day 306-306+1=1.
    int64_t a = int64_t(jd) + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    return Ymd{int(100 * b + d - 4800 + m / 10), int(m + 3 - 12 * (m / 10)), int(e - (153 * m + 2) / 5 + 1)};
}

// Inverse of fromJulian, counting months from March: 2000-01-01 gives a=1, yy=6799, mm=10 and
// returns 2451545.
int32_t toJulian(int y, int m, int d) {
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

std::tm localNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Absolute value padded with zeros on the left, then cut to its last width digits: digits(7, 2) is
// "07", digits(2024, 2) is "24", and the sign is dropped.
std::string digits(int v, size_t width) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s.substr(s.size() - width);
}

}  // namespace

std::string dateText(int32_t julian) {
    std::string fmt = rt::setDateFormat();
    if (fmt.empty()) fmt = "MM/DD/YYYY";
    // Day numbers of 0 or below are the empty date, and every field of it becomes blanks of the
    // same width, so "MM/DD/YYYY" gives "  /  /    ".
    Ymd ymd = julian > 0 ? fromJulian(julian) : Ymd{0, 0, 0};
    std::string out;
    for (size_t i = 0; i < fmt.size();) {
        auto run = [&](char c) {
            size_t n = 0;
            while (i + n < fmt.size() && fmt[i + n] == c) ++n;
            return n;
        };
        char c = fmt[i];
        // Only upper-case Y, M and D start a field; every other character, lower-case letters
        // included, is copied as it stands.
        size_t n = (c == 'Y' || c == 'M' || c == 'D') ? run(c) : 0;
        if (n == 0) {
            out += c;
            ++i;
            continue;
        }
        int v = c == 'Y' ? ymd.y : c == 'M' ? ymd.m : ymd.d;
        // The run length is the field width, so "YY" of the year 2000 writes "00".
        out += julian > 0 ? digits(v, n) : std::string(n, ' ');
        i += n;
    }
    return out;
}

int32_t todayJulian() {
    std::tm tm = localNow();
    return toJulian(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeText() {
    std::tm tm = localNow();
    return digits(tm.tm_hour, 2) + ":" + digits(tm.tm_min, 2) + ":" + digits(tm.tm_sec, 2);
}

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string hexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

char typeLetter(const rt::Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Integer:
        case rt::Kind::Float: return 'N';
        case rt::Kind::Date: return 'D';
        case rt::Kind::String: return 'C';
        case rt::Kind::Logic: return 'L';
        case rt::Kind::Array: return 'A';
        case rt::Kind::Object: return 'O';
        case rt::Kind::Codeblock: return 'B';
        case rt::Kind::Symbol: return '#';
        case rt::Kind::Pointer: return 'P';
        default: return 'U';
    }
}

std::string valueText(const rt::Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Nil: return "NIL";
        case rt::Kind::Integer: return std::to_string(v.asInt());
        case rt::Kind::Float: {
            // A float with a width keeps its own decimals, otherwise the runtime's decimals
            // setting applies; the count is clamped to 0..20, so 3.14159 with 2 decimals prints
            // 3.14.
            int dec = v.width() ? v.decimals() : rt::setDecimals();
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", dec < 0 ? 0 : dec > 20 ? 20 : dec, v.asDouble());
            return buf;
        }
        case rt::Kind::Date: return dateText(v.asDate());
        case rt::Kind::String: return v.string();
        case rt::Kind::Logic: return v.asLogic() ? ".T." : ".F.";
        case rt::Kind::Symbol: return std::string(v.asSymbol().name());
        case rt::Kind::Array: return "{[" + std::to_string(v.array().size()) + "]}";
        case rt::Kind::Object: {
            rt::Object* o = v.object();
            return "{" + std::string(o ? o->className().name() : std::string_view()) + "}";
        }
        case rt::Kind::Codeblock: {
            rt::Codeblock* b = v.block();
            std::string src = b ? b->source() : std::string();
            // A null block, or one without source text, prints as "{||}".
            return src.empty() ? "{||}" : src;
        }
        case rt::Kind::Pointer: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v.asPointer())));
            return buf;
        }
    }
    return {};
}

}  // namespace zor40
