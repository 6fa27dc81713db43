/*
 * Counts open timeBeginPeriod requests per period, under one mutex. timerPeriod answers the
 * smallest period with a begin not yet ended, or 0 when none is open.
 */
#include "platform/os/timer_resolution.h"

#include <map>
#include <mutex>

namespace os {
namespace {

struct Requests {
    std::mutex mu;
    std::map<UINT, size_t> open;  // period -> begins not yet ended
};

Requests& requests() {
    // Allocated and never deleted, so calls during static destruction still find it.
    static Requests* r = new Requests;
    return *r;
}

}  // namespace

UINT timeBeginPeriod(UINT period) {
    if (period < kTimerPeriodMin || period > kTimerPeriodMax) return TIMERR_NOCANDO;
    Requests& r = requests();
    std::lock_guard lk(r.mu);
    ++r.open[period];
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
    Requests& r = requests();
    std::lock_guard lk(r.mu);
    auto it = r.open.find(period);
    if (it == r.open.end()) return TIMERR_NOCANDO;
    // An end without a matching begin fails. For example, after begin(1), begin(5) and end(1), the
    // period-1 entry is erased and timerPeriod answers 5.
    if (--it->second == 0) r.open.erase(it);
    return TIMERR_NOERROR;
}

UINT timerPeriod() {
    Requests& r = requests();
    std::lock_guard lk(r.mu);
    return r.open.empty() ? 0 : r.open.begin()->first;
}

}  // namespace os
