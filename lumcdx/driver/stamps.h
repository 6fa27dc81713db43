// Row stamps: the 8 bytes of __ROW_INS and __ROW_UPD, the date's day number
// (Julian) then the seconds since midnight, both unsigned big-endian, so that
// stamps compare byte by byte in time order. Their hexadecimal form (16
// upper-case digits) keys the automatic stamp tags. Pure functions apart from
// reading the runtime's clock; thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace lumcdx::driver {

inline constexpr size_t kStampLength = 8;

// The stamp of a date and a time: a "HH:MM:SS" text or a number of seconds;
// any other time gives 0 seconds. A value that is no date gives day 0.
std::string __MakeDateTime(const rt::Usual& date, const rt::Usual& time);
// The stamp of now.
std::string __DateTimeStamp();
// Two upper-case hexadecimal digits per byte, in order.
std::string HexEncodeBin(std::string_view bytes);
// Per character its decimal code followed by ";".
std::string DTSerialize(std::string_view text);
// Info code 2280: the 16 hexadecimal digits of a stamp ("0" eight times over
// for NIL or a blank one; a shorter text's digits padded with "0").
std::string stampHex(const rt::Usual& stamp);

}  // namespace lumcdx::driver
