#include "platform/os/clock.h"

#include <atomic>
#include <thread>

namespace os {
namespace {

using Steady = std::chrono::steady_clock;

// Every wait and time-out of every thread reads the clock: reads take no lock
// (a sequence count tells a read that met a change of scale to read again),
// changes are made one at a time under the mutex.
struct ClockState {
    std::mutex mu;
    std::atomic<uint32_t> seq{0};  // odd while a change is being made
    std::atomic<int64_t> realBaseNs{Steady::now().time_since_epoch().count()};
    std::atomic<double> virtualBaseMs{0};  // scaled ms at realBase
    std::atomic<double> scale{1.0};
    std::atomic<uint32_t> tickOffset{0};
};

ClockState& state() {
    static ClockState* s = new ClockState;
    return *s;
}

struct Reading {
    int64_t realBaseNs;
    double virtualBaseMs, scale;
};

Reading read(const ClockState& s) {
    for (;;) {
        const uint32_t before = s.seq.load(std::memory_order_acquire);
        Reading r{s.realBaseNs.load(std::memory_order_relaxed), s.virtualBaseMs.load(std::memory_order_relaxed),
                  s.scale.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(before & 1) && s.seq.load(std::memory_order_relaxed) == before) return r;
    }
}

double virtualNow(const Reading& r, Steady::time_point now) {
    double realMs = std::chrono::duration<double, std::milli>(now.time_since_epoch() - Steady::duration(r.realBaseNs)).count();
    return r.virtualBaseMs + realMs * r.scale;
}

double virtualNow(const ClockState& s) { return virtualNow(read(s), Steady::now()); }

// Changes the clock's state under the mutex (held by the caller).
template <class Change>
void change(ClockState& s, Change body) {
    const uint32_t seq = s.seq.load(std::memory_order_relaxed);
    s.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    body();
    s.seq.store(seq + 2, std::memory_order_release);
}

}  // namespace

uint64_t nowMs() { return uint64_t(virtualNow(state())); }

uint32_t GetTickCount() {
    const ClockState& s = state();
    return uint32_t(uint64_t(virtualNow(s))) + s.tickOffset.load();
}

uint32_t timeGetTime() { return GetTickCount(); }

void setClockScale(double factor) {
    if (!(factor > 0)) factor = 1.0;
    ClockState& s = state();
    std::lock_guard lk(s.mu);
    const Steady::time_point now = Steady::now();
    const double base = virtualNow(read(s), now);
    change(s, [&] {
        s.virtualBaseMs.store(base, std::memory_order_relaxed);
        s.realBaseNs.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        s.scale.store(factor, std::memory_order_relaxed);
    });
}

double clockScale() { return read(state()).scale; }

void setTickOffset(uint32_t offset) { state().tickOffset.store(offset); }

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
