// A short look-again before a thread sleeps. A reply or request that comes
// within a fraction of a millisecond finds its thread still running, and pays
// no wake-up: on a virtual machine a wake onto an idle core costs about as much
// as the work of a whole request. The look is bounded, yields the core between
// looks (a thread woken onto this core runs at once), and is off where the
// process may run on one core only: nothing could answer while it looks.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace os {

// Real microseconds a waiting thread keeps looking before it sleeps (0: never
// looks). Set once per process: ZOR_SPIN_US in the environment (0 to 1000)
// overrides the default of 200.
uint32_t spinMicros();

// Looks at ready() until it holds or the spin budget is spent; answers ready().
// The core is yielded between looks: a thread woken onto this core (the
// scheduler puts the peer of a socket beside its writer) runs at once.
template <class Ready>
bool spinUntil(Ready ready) {
    const uint32_t us = spinMicros();
    if (us == 0) return ready();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::yield();
    }
}

}  // namespace os
