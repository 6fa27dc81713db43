// Times of day as text: "HH:MM:SS" with SET TIMESEP between the parts; under SET
// AMPM the hours run 01-12 and a blank and the AM or PM suffix (SET AMEXT, SET
// PMEXT) follow. Secs reads such a text back (the parts split at the separator,
// a suffix ignored); TString writes a number of seconds, taken within one day.
// Thread-safe; results belong to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// The time text of a second of the day (wrapped into 0..86399) under the settings.
std::string timeText(long long secondsOfDay);
// Seconds since midnight of a time text; 0 for "".
long long secondsFromText(std::string_view text);

Usual Time();
// Seconds since midnight with hundredths.
Usual Seconds();
Usual Secs(const Usual& text);
Usual TString(const Usual& seconds);
// The time from one time text to another as "HH:MM:SS" (with SET TIMESEP, never
// AM / PM); an end before the start counts into the next day.
Usual ElapTime(const Usual& start, const Usual& end);

}  // namespace rt
