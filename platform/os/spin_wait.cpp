#include "platform/os/spin_wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/os/thread.h"

namespace os {
namespace {

constexpr uint32_t kDefaultSpinUs = 200;
constexpr uint32_t kMaxSpinUs = 1000;
constexpr int kMinCoresToSpin = 2;

uint32_t readMicros(const char* name, uint32_t byDefault) {
    if (const char* v = std::getenv(name); v && *v) {
        char* end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        if (end && *end == '\0') return uint32_t(n > kMaxSpinUs ? kMaxSpinUs : n);
    }
    // On one core nothing can answer while a thread looks.
    return coresToRunOn() >= kMinCoresToSpin ? byDefault : 0;
}

// A client's look for its reply burns its core for as long as the engine
// takes to answer, which costs more CPU than the sleep and wake it spares:
// off unless a deployment asks for it.
constexpr uint32_t kDefaultReplyLookUs = 0;
constexpr uint32_t kTryEveryUs = 8;  // the first step between tries

constexpr uint32_t kMissesBeforeLeavingOut = 2;

thread_local uint32_t t_misses = 0;  // looks in a row that ran out
thread_local uint32_t t_skip = 0;    // waits left to pass without a look
thread_local uint32_t t_answerUs = 30;  // when answers that a look found came (a running mean)
thread_local uint32_t t_waitUs = 0;     // how long every answer took lately (a running mean)

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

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
    static const uint32_t us = readMicros("ZOR_SPIN_US", kDefaultSpinUs);
    return us;
}

namespace {
std::atomic<uint32_t> replyLookOverride{UINT32_MAX};
}

uint32_t replyLookMicros() {
    static const uint32_t us = readMicros("ZOR_REPLY_LOOK_US", kDefaultReplyLookUs);
    const uint32_t set = replyLookOverride.load(std::memory_order_relaxed);
    return set != UINT32_MAX ? set : us;
}

void setReplyLookMicros(uint32_t us) { replyLookOverride.store(std::min(us, kMaxSpinUs)); }

void answerTook(uint64_t us) {
    // A long wait keeps the looks away for a while (a mean of eight): on a
    // busy machine the looks would mostly burn a core the others need.
    us = std::min<uint64_t>(us, 100000);
    t_waitUs = uint32_t((uint64_t(t_waitUs) * 7 + us) / 8);
}

bool lookForAnswer(const std::function<bool()>& ready) {
    const uint32_t limit = replyLookMicros();
    // Answers that take more than half a look on the whole (a busy machine,
    // or slow requests) are slept for: the look would mostly burn the core.
    if (limit == 0 || t_waitUs > limit / 2 || !lookBeforeSleeping()) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // A little before answers came lately: the mean moves with them.
    uint32_t next = std::min(limit, std::max(kTryEveryUs, t_answerUs * 3 / 4));
    uint32_t step = kTryEveryUs;
    for (;;) {
        const Clock::time_point at = start + std::chrono::microseconds(next);
        while (Clock::now() < at) relax();
        if (ready()) {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            t_answerUs = uint32_t((t_answerUs * 3 + uint64_t(took)) / 4);
            lookEnded(true);
            return true;
        }
        if (next >= limit) {
            lookEnded(false);
            return false;
        }
        // Each try is a system call: the later the reply, the further apart.
        step += step / 2;
        next = std::min(limit, next + step);
    }
}

}  // namespace os

