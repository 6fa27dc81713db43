// Window and thread timers, as SetTimer / KillTimer give them. A timer belongs to
// the thread of its window (or to the calling thread when it has no window); when
// it is due, that thread's GetMessage / PeekMessage answers one WM_TIMER for it,
// after every posted message, and the next period starts when the message is
// taken: a timer that falls behind is coalesced into one message, never queued
// twice. Due timers come in order of due time, then of creation. Periods run on
// the scaled clock. Thread-safe.
#pragma once
#include "platform/os/win_types.h"

namespace os {

// Called by DispatchMessage for a WM_TIMER whose lParam names it: (hwnd, WM_TIMER,
// timer id, tick count).
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

inline constexpr UINT USER_TIMER_MINIMUM = 10;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Starts or restarts a timer; answers its id (a new one for a window-less timer
// unless `id` names an existing timer of the calling thread), 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace os
