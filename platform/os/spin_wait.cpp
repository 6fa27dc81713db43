#include "platform/os/spin_wait.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace os {
namespace {

constexpr uint32_t kDefaultSpinUs = 200;
constexpr uint32_t kMaxSpinUs = 1000;
constexpr int kMinCoresToSpin = 2;

uint32_t readSpinMicros() {
    if (const char* v = std::getenv("ZOR_SPIN_US"); v && *v) {
        char* end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        if (end && *end == '\0') return uint32_t(n > kMaxSpinUs ? kMaxSpinUs : n);
    }
    // The cores this process may run on, not those of the machine: on one
    // core nothing can answer while a thread looks.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set) >= kMinCoresToSpin ? kDefaultSpinUs : 0;
}

constexpr uint32_t kMissesBeforeLeavingOut = 2;

thread_local uint32_t t_misses = 0;  // looks in a row that ran out
thread_local uint32_t t_skip = 0;    // waits left to pass without a look

}  // namespace

bool lookBeforeSleeping() {
    if (t_skip == 0) return true;
    --t_skip;
    return false;
}

void lookEnded(bool found) {
    if (found) {
        t_misses = 0;
        return;
    }
    if (++t_misses < kMissesBeforeLeavingOut) return;
    const uint32_t doublings = std::min<uint32_t>(t_misses - kMissesBeforeLeavingOut + 1, 6);
    t_skip = std::min<uint32_t>(1u << doublings, kMaxWaitsWithoutLook);
}

uint32_t spinMicros() {
    static const uint32_t us = readSpinMicros();
    return us;
}

}  // namespace os

