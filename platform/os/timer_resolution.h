// The multimedia timer resolution calls: timeBeginPeriod asks for a timer
// resolution of `period` milliseconds and timeEndPeriod gives the request back;
// each end must match an earlier begin with the same period. Waits and ticks here
// already have millisecond resolution, so the requests change no timing; they are
// counted so that unmatched calls fail as on Windows. Thread-safe.
#pragma once
#include "platform/os/win_types.h"

namespace os {

enum TimerResult : UINT { TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97 };

// The periods a request may name, in milliseconds.
inline constexpr UINT kTimerPeriodMin = 1;
inline constexpr UINT kTimerPeriodMax = 1000000;

UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
// The finest period requested and not yet given back; 0 when none is.
UINT timerPeriod();

}  // namespace os
