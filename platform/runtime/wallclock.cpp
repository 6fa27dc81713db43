/*
 * Supplies the current local date and time of day. It comes from a replaceable clock function set
 * with setLocalClock or, when none is set, from the system clock in the local time zone. The
 * installed function is copied under the mutex and called outside it.
 */
#include "platform/runtime/wallclock.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/runtime/dates.h"

namespace rt {
namespace {

struct ClockSlot {
    std::mutex mu;
    LocalClock clock;
};

ClockSlot& slot() {
    static ClockSlot* s = new ClockSlot;
    return *s;
}

LocalTime systemNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same instant as t, so the second and its fraction agree.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    // tm counts years from 1900 and months from 0.
    lt.julian = julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // For example, 13:05:07 and 250 ms give (13*60+5)*60+7 = 47107 s, stored as 47107250.
    lt.msOfDay = int32_t(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 + ms);
    return lt;
}

}  // namespace

LocalTime localNow() {
    LocalClock c;
    {
        std::lock_guard lk(slot().mu);
        c = slot().clock;
    }
    // Calling the copy after unlocking lets a clock function itself call localNow or setLocalClock
    // without deadlocking on the non-recursive mutex.
    return c ? c() : systemNow();
}

LocalClock setLocalClock(LocalClock clock) {
    std::lock_guard lk(slot().mu);
    LocalClock prev = std::move(slot().clock);
    slot().clock = std::move(clock);
    return prev;
}

}  // namespace rt
