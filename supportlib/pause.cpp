// PauseDisplay: a wait on the platform clock, so that tests can scale it and a
// pause across midnight still ends.
#include <cmath>
#include <cstdint>

#include "platform/os/clock.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {

void PauseDisplay(const Usual& seconds) {
    answer([&] {
        if (!seconds.isNil() && !seconds.isNumeric()) numberArg(seconds, "PAUSEDISPLAY");
        double ms = seconds.isNumeric() ? std::round(seconds.asDouble() * 1000.0) : 0.0;
        // The longest wait the clock takes in one call (INFINITE excluded).
        constexpr double kLongest = double(os::INFINITE_WAIT - 1);
        if (ms > 0) os::Sleep(uint32_t(std::fmin(ms, kLongest)));
        return Usual();
    });
}

}  // namespace supportlib
