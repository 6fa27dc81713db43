/*
 * Builds the 8-byte row stamps and their text forms: __MakeDateTime packs a day number and seconds
 * through putBigEndian, __DateTimeStamp feeds it the clock's day and whole seconds, and stampHex
 * turns a stored stamp into exactly 16 hex digits.
 */
#include "lumcdx/driver/stamps.h"

#include "platform/runtime/convert.h"
#include "platform/runtime/text.h"
#include "platform/runtime/times.h"
#include "platform/runtime/wallclock.h"

namespace lumcdx::driver {
namespace {

constexpr size_t kHexLength = 2 * kStampLength;

// Most significant byte first, so 3661 seconds gives the bytes 00 00 0E 4D.
void putBigEndian(std::string& out, uint32_t v) {
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

uint32_t secondsOf(const rt::Usual& time) {
    if (time.isString()) return uint32_t(rt::secondsFromText(time.str()));
    if (time.isNumeric()) return uint32_t(time.toInt64());
    return 0;
}

}  // namespace

std::string __MakeDateTime(const rt::Usual& date, const rt::Usual& time) {
    std::string stamp;
    stamp.reserve(kStampLength);
    putBigEndian(stamp, date.isDate() ? uint32_t(date.asDate()) : 0u);
    putBigEndian(stamp, secondsOf(time));
    return stamp;
}

std::string __DateTimeStamp() {
    rt::LocalTime now = rt::localNow();
    return __MakeDateTime(rt::Usual::date(now.julian), rt::Usual(int32_t(now.msOfDay / 1000)));
}

std::string HexEncodeBin(std::string_view bytes) { return rt::hexBytes(bytes); }

std::string DTSerialize(std::string_view text) {
    std::string out;
    // Bytes go through unsigned char, so "AB" gives "65;66;" and high bytes stay 128 to 255.
    for (unsigned char c : text) out += std::to_string(unsigned(c)) + ";";
    return out;
}

std::string stampHex(const rt::Usual& stamp) {
    std::string hex;
    if (stamp.isString() && !rt::rtrimView(stamp.str()).empty()) hex = HexEncodeBin(stamp.str());
    // A longer text keeps its first 8 bytes; a 3-byte text gives 6 digits followed by ten zeros.
    if (hex.size() > kHexLength) hex.resize(kHexLength);
    hex.append(kHexLength - hex.size(), '0');
    return hex;
}

}  // namespace lumcdx::driver
