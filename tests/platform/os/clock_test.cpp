/*
 * Checks the os clock helpers. Tick comparisons must treat the 32-bit count as wrapping, and a
 * clock scale must speed Sleep and GetTickCount together. Timer-period requests are counted
 * begin/end pairs, with the finest open request setting timerPeriod.
 */
#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/os/timer_resolution.h"

TEST(Clock, TickComparisonsSurviveTheWrap) {
    struct Case {
        uint32_t later, earlier;
        int32_t diff;
    };
    // For example, 5 after 0xFFFFFFFB is 5 - (2^32 - 5), which wraps to 10. 0xFFFFFFFF against 0
    // gives -1, since the difference is signed.
    Case cases[] = {{10, 5, 5}, {5, 0xFFFFFFFBu, 10}, {0xFFFFFFFFu, 0, -1}, {0x80000000u, 0x7FFFFFFFu, 1}};
    for (auto& c : cases) EXPECT_EQ(os::tickDiff(c.later, c.earlier), c.diff);
    EXPECT_TRUE(os::tickElapsed(0xFFFFFFF0u, 0x20, 0x10));
    EXPECT_FALSE(os::tickElapsed(0xFFFFFFF0u, 0x21, 0x10));
}

TEST(Clock, ScaledSleepAndTicks) {
    // At scale 1000, 30000 scaled milliseconds must pass in under five real seconds while the tick
    // count still advances by at least 30000.
    os::setClockScale(1000.0);
    uint32_t start = os::GetTickCount();
    auto realStart = std::chrono::steady_clock::now();
    os::Sleep(30000);  // 30 scaled seconds
    auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(os::tickDiff(os::GetTickCount(), start), 30000);
    EXPECT_LT(real, std::chrono::seconds(5));
    // Restored to 1.0 so later tests see real time.
    os::setClockScale(1.0);
}

TEST(TimerResolution, EveryEndMatchesABegin) {
    EXPECT_EQ(os::timeBeginPeriod(0), os::TIMERR_NOCANDO);
    EXPECT_EQ(os::timeBeginPeriod(os::kTimerPeriodMax + 1), os::TIMERR_NOCANDO);
    EXPECT_EQ(os::timeEndPeriod(5), os::TIMERR_NOCANDO);  // never begun
    EXPECT_EQ(os::timeBeginPeriod(5), os::TIMERR_NOERROR);
    EXPECT_EQ(os::timeBeginPeriod(1), os::TIMERR_NOERROR);
    EXPECT_EQ(os::timeBeginPeriod(1), os::TIMERR_NOERROR);
    // Requests for 5, 1 and 1 are open, and the smallest, 1, sets the period.
    EXPECT_EQ(os::timerPeriod(), 1u);
    EXPECT_EQ(os::timeEndPeriod(1), os::TIMERR_NOERROR);
    EXPECT_EQ(os::timerPeriod(), 1u);  // one request for 1 ms is still open
    EXPECT_EQ(os::timeEndPeriod(1), os::TIMERR_NOERROR);
    EXPECT_EQ(os::timerPeriod(), 5u);
    EXPECT_EQ(os::timeEndPeriod(1), os::TIMERR_NOCANDO);
    EXPECT_EQ(os::timeEndPeriod(5), os::TIMERR_NOERROR);
    EXPECT_EQ(os::timerPeriod(), 0u);
}
