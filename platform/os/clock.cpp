#include "platform/os/clock.h"

#include <thread>

namespace os {
namespace {

using Steady = std::chrono::steady_clock;

struct ClockState {
    std::mutex mu;
    Steady::time_point realBase = Steady::now();
    double virtualBaseMs = 0;  // scaled ms at realBase
    double scale = 1.0;
    uint32_t tickOffset = 0;
};

ClockState& state() {
    static ClockState* s = new ClockState;
    return *s;
}

double virtualNow(ClockState& s) {
    double realMs = std::chrono::duration<double, std::milli>(Steady::now() - s.realBase).count();
    return s.virtualBaseMs + realMs * s.scale;
}

}  // namespace

uint64_t nowMs() {
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    return uint64_t(virtualNow(s));
}

uint32_t GetTickCount() {
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    return uint32_t(uint64_t(virtualNow(s))) + s.tickOffset;
}

uint32_t timeGetTime() { return GetTickCount(); }

void setClockScale(double factor) {
    if (!(factor > 0)) factor = 1.0;
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    s.virtualBaseMs = virtualNow(s);
    s.realBase = Steady::now();
    s.scale = factor;
}

double clockScale() {
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    return s.scale;
}

void setTickOffset(uint32_t offset) {
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    s.tickOffset = offset;
}

Steady::duration realDuration(uint64_t ms) {
    double scale = clockScale();
    auto d = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(double(ms) / scale));
    if (ms > 0 && d < std::chrono::microseconds(1)) d = std::chrono::microseconds(1);
    return d;
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(realDuration(ms));
}

}  // namespace os
