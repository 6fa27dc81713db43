#include "platform/os/spin_wait.h"

#include <sched.h>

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

}  // namespace

uint32_t spinMicros() {
    static const uint32_t us = readSpinMicros();
    return us;
}

}  // namespace os

