// A short look-again before a thread sleeps. A reply or request that comes
// within a fraction of a millisecond finds its thread still running, and pays
// no wake-up: on a virtual machine a wake onto an idle core costs about as much
// as the work of a whole request. The look is bounded, yields the core between
// looks (a thread woken onto this core runs at once), and is off where the
// process may run on one core only: nothing could answer while it looks.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace os {

// Real microseconds a waiting thread keeps looking before it sleeps (0: never
// looks). Set once per process: ZOR_SPIN_US in the environment (0 to 1000)
// overrides the default of 200.
uint32_t spinMicros();

// Whether the calling thread's next wait looks before sleeping. A thread whose
// looks ran out twice in a row (the answer takes longer than the look: the
// machine's cores are busy, or the peer is slow) leaves the look out for its
// next waits, 2, 4, ... up to 64 of them, and tries a look again after them;
// a look that finds what it waits for brings the looks back at once.
bool lookBeforeSleeping();
// What the thread's last look came to.
void lookEnded(bool found);
// The most waits in a row that a thread passes without a look.
inline constexpr uint32_t kMaxWaitsWithoutLook = 64;

// Looks at ready() until it holds or the spin budget is spent; answers ready().
// The core is yielded between looks: a thread woken onto this core (the
// scheduler puts the peer of a socket beside its writer) runs at once.
template <class Ready>
bool spinUntil(Ready ready) {
    const uint32_t us = spinMicros();
    if (us == 0 || !lookBeforeSleeping()) return ready();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    for (;;) {
        if (ready()) {
            lookEnded(true);
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            const bool found = ready();
            lookEnded(found);
            return found;
        }
        std::this_thread::yield();
    }
}

// A look for an answer due within a fraction of a millisecond that makes no
// system call until the answer is likely there: the thread keeps its core on
// the clock alone, then tries `ready` at the time answers came lately and
// after 8, 12, 18, ... microseconds, up to replyLookMicros(). A thread that sleeps
// instead pays a wake-up on each side, and on a virtual machine a system call
// or a wake-up costs about as much as the work of a small request. Looks that
// run out are left out as lookBeforeSleeping() says, so that a busy machine
// (where answers take longer) gets its cores back. False: sleep and wait.
bool lookForAnswer(const std::function<bool()>& ready);
// How long the calling thread's last answer took from its request, looked
// for or slept for: a thread whose answers take more than half a look on the
// whole sleeps for them.
void answerTook(uint64_t us);
// The longest such look in real microseconds (0: none). ZOR_REPLY_LOOK_US in
// the environment (0 to 1000) overrides the default of 0 (no look: it costs
// more CPU than the wake-up it spares); 0 where the process may run on one
// core only.
uint32_t replyLookMicros();
// Replaces the setting for the whole process (tests).
void setReplyLookMicros(uint32_t us);

}  // namespace os
