// The looks a thread makes before it sleeps: after two that ran out in a row it
// leaves out its next 2, 4, ... waits, never more than the bound however long
// its looks keep running out, and one look that finds brings the looks back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/os/spin_wait.h"

namespace {

// Runs `misses` looks that run out, each when the thread looks, and answers
// how many waits passed without a look between them, in order.
std::vector<uint32_t> waitsLeftOut(int misses) {
    std::vector<uint32_t> skipped;
    uint32_t run = 0;
    for (int done = 0; done < misses;) {
        if (!os::lookBeforeSleeping()) {
            ++run;
            continue;
        }
        skipped.push_back(run);
        run = 0;
        os::lookEnded(false);
        ++done;
    }
    return skipped;
}

TEST(SpinWait, LooksThatRunOutAreLeftOutLongerUpToTheBound) {
    std::thread([] {
        const std::vector<uint32_t> skipped = waitsLeftOut(200);
        const std::vector<uint32_t> first{0, 0, 2, 4, 8, 16, 32, 64, 64, 64};
        ASSERT_EQ(std::vector<uint32_t>(skipped.begin(), skipped.begin() + 10), first);
        for (uint32_t s : skipped) EXPECT_LE(s, os::kMaxWaitsWithoutLook);
        EXPECT_EQ(skipped.back(), os::kMaxWaitsWithoutLook);
    }).join();
}

TEST(SpinWait, ALookThatFindsBringsTheLooksBack) {
    std::thread([] {
        waitsLeftOut(20);
        while (!os::lookBeforeSleeping()) {
        }
        os::lookEnded(true);
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(os::lookBeforeSleeping()) << i;
        // Two misses again before the looks are left out.
        EXPECT_EQ(waitsLeftOut(4), (std::vector<uint32_t>{0, 0, 2, 4}));
    }).join();
}

TEST(SpinWait, EachThreadKeepsItsOwnCount) {
    std::thread([] {
        waitsLeftOut(50);
        std::thread([] { EXPECT_TRUE(os::lookBeforeSleeping()); }).join();
    }).join();
}

// A client sleeps for its reply unless the setting asks for a look.
TEST(SpinWait, AClientDoesNotLookForItsReplyUnlessAsked) {
    if (std::getenv("ZOR_REPLY_LOOK_US")) GTEST_SKIP() << "the environment sets the look";
    EXPECT_EQ(os::replyLookMicros(), 0u);
    int asked = 0;
    EXPECT_FALSE(os::lookForAnswer([&] { return ++asked, true; }));
    EXPECT_EQ(asked, 0);
}

// The look for an answer: it asks no more than it must, finds an answer that
// comes while it looks, and leaves the look out when answers lately took
// longer than a look or when its looks kept running out.
TEST(SpinWait, ALookForAnAnswerFindsOneThatComesAndStepsAsideOtherwise) {
    const uint32_t configured = os::replyLookMicros();
    os::setReplyLookMicros(150);
    struct Restore {
        uint32_t us;
        ~Restore() { os::setReplyLookMicros(us); }
    } restore{configured};
    std::thread([] {
        int asked = 0;
        EXPECT_TRUE(os::lookForAnswer([&] { return ++asked >= 3; }));
        EXPECT_EQ(asked, 3);
        // Nothing comes: the look ends, twice, and the next waits sleep at once.
        asked = 0;
        EXPECT_FALSE(os::lookForAnswer([&] { return ++asked, false; }));
        EXPECT_GT(asked, 0);
        EXPECT_FALSE(os::lookForAnswer([] { return false; }));
        asked = 0;
        EXPECT_FALSE(os::lookForAnswer([&] { return ++asked, true; }));
        EXPECT_EQ(asked, 0);
    }).join();
    std::thread([] {
        // Answers that took longer than a look: sleep for the next one.
        for (int i = 0; i < 50; ++i) os::answerTook(100000);
        int asked = 0;
        EXPECT_FALSE(os::lookForAnswer([&] { return ++asked, true; }));
        EXPECT_EQ(asked, 0);
        for (int i = 0; i < 100; ++i) os::answerTook(1);
        EXPECT_TRUE(os::lookForAnswer([&] { return ++asked, true; }));
    }).join();
}

}  // namespace
