// The one clock of the system. Every tick count, sleep and timed wait goes through
// it, so that tests can scale time: with a scale of 1000, a 30-second rule takes
// 30 ms of real time. Ticks are 32-bit milliseconds that wrap, as on Windows;
// compare them only with tickDiff / tickElapsed. Thread-safe.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace os {

// Scaled milliseconds since the process started (64-bit, never wraps).
uint64_t nowMs();
uint32_t GetTickCount();
uint32_t timeGetTime();

// Signed distance later - earlier, correct across the 32-bit wrap.
inline int32_t tickDiff(uint32_t later, uint32_t earlier) { return int32_t(later - earlier); }
inline bool tickElapsed(uint32_t start, uint32_t ms, uint32_t now) { return uint32_t(now - start) >= ms; }

// Sleeps for a scaled number of milliseconds.
void Sleep(uint32_t ms);

// Time runs `factor` times faster than real time (1 = real time).
void setClockScale(double factor);
double clockScale();
// Tests that check the wrap start the tick counter near it.
void setTickOffset(uint32_t offset);

// Real duration of a scaled interval (at least 1 microsecond for ms > 0).
std::chrono::steady_clock::duration realDuration(uint64_t ms);

// Waits on a condition variable for up to `ms` scaled milliseconds (INFINITE =
// 0xFFFFFFFF waits for ever) until pred() holds; answers pred().
inline constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;
template <class Pred>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint32_t ms, Pred pred) {
    if (ms == INFINITE_WAIT) {
        cv.wait(lk, pred);
        return true;
    }
    return cv.wait_for(lk, realDuration(ms), pred);
}

}  // namespace os
