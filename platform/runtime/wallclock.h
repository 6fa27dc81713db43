// The runtime's wall clock: today's date and the time of day, in local time, for
// Date, Time and Seconds. Tick counts and waits go through os::clock instead.
// Tests install a fixed clock. Thread-safe.
#pragma once
#include <cstdint>
#include <functional>

namespace rt {

struct LocalTime {
    int32_t julian = 0;   // today as a Julian day number
    int32_t msOfDay = 0;  // milliseconds since local midnight
};

LocalTime localNow();

// Replaces the clock (an empty function restores the system's); answers the previous one.
using LocalClock = std::function<LocalTime()>;
LocalClock setLocalClock(LocalClock clock);

}  // namespace rt
