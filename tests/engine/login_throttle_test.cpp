// Failed logins slowed per user name and per address: the delays by count,
// their bounds, what clears and what forgets them, the bounded memory of a
// spray of names; and guesses on many connections at once against a running
// server (its clock scaled), with the rightful user still let in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/login/login_throttle.h"
#include "engine_fixture.h"

namespace {

constexpr uint32_t kGuesser = 0x7F000002, kOther = 0x7F000003;

TEST(LoginThrottle, DelaysDoubleAfterTheFreeFailuresUpToTheirBounds) {
    engine::LoginThrottle t({});
    // {failures so far, the wait for the name, the wait from the address}
    const struct {
        uint32_t failures, name, address;
    } cases[] = {{0, 0, 0}, {2, 0, 0}, {3, 250, 250}, {4, 500, 500}, {7, 4000, 4000},
                 {8, 4000, 8000}, {9, 4000, 16000}, {40, 4000, 16000}};
    uint32_t failures = 0;
    for (const auto& k : cases) {
        for (; failures < k.failures; ++failures) t.failed("Clerk1", kGuesser, 1000);
        EXPECT_EQ(t.delayMs("CLERK1", kOther, 1000), k.name) << k.failures << " failures";
        EXPECT_EQ(t.delayMs("nobody", kGuesser, 1000), k.address) << k.failures << " failures";
        EXPECT_EQ(t.delayMs("clerk1", kGuesser, 1000), std::max(k.name, k.address)) << k.failures << " failures";
    }
    // A success clears the name, not the address; a quiet while forgets both.
    t.succeeded("clerk1");
    EXPECT_EQ(t.delayMs("clerk1", kOther, 1000), 0u);
    EXPECT_EQ(t.delayMs("clerk1", kGuesser, 1000), 16000u);
    EXPECT_EQ(t.delayMs("x", kGuesser, 1000 + 15 * 60 * 1000), 0u);
    t.failed("x", kGuesser, 1000 + 15 * 60 * 1000);
    EXPECT_EQ(t.delayMs("y", kGuesser, 1000 + 15 * 60 * 1000), 0u) << "the count starts afresh";
}

TEST(LoginThrottle, GrowthIsLoggedOnceForEachStepAndASprayOfNamesIsForgottenOldestFirst) {
    engine::LoginThrottleConfig cfg;
    cfg.maxRecords = 4;
    engine::LoginThrottle t(cfg);
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i)
        for (std::string& l : t.failed("clerk1", kGuesser, uint64_t(i))) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u + 7u);  // the name's steps up to 4 s, the address's up to 16 s
    EXPECT_EQ(lines[0], "logins of user clerk1 are slowed after 3 failures in a row: each waits 0.25 s");
    EXPECT_EQ(lines.back(), "logins from 127.0.0.2 are slowed after 9 failures in a row: each waits 16 s (the most)");
    for (int i = 0; i < 3; ++i) t.failed("clerk1", kGuesser, 20);
    // Four other names: the oldest record, clerk1's, goes.
    for (const char* name : {"a", "b", "c", "d"}) t.failed(name, kOther + 1, 30);
    EXPECT_EQ(t.delayMs("clerk1", kOther, 40), 0u);
}

class LoginThrottling : public tb::EngineTest {};

TEST_F(LoginThrottling, GuessesOnManyConnectionsAtOnceWaitAndTheRightfulUserStillGetsIn) {
    os::setClockScale(1000);  // the longest wait, 16 s, passes in 16 ms
    start();
    constexpr int kConnections = 8, kGuesses = 6;
    std::atomic<int> refused{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < kConnections; ++i)
        guessers.emplace_back([&, i] {
            for (int g = 0; g < kGuesses; ++g) {
                tb::RawClient c(port(), "127.0.0.1", "127.0.0.2");
                c.sendArray(rt::Array{"LI", "clerk1", "guess" + std::to_string(i * 100 + g), rt::Usual(0), tb::kIdentity});
                if (c.readArray().at(1).toInt64() == 1001) ++refused;
            }
        });
    for (std::thread& g : guessers) g.join();
    EXPECT_EQ(refused.load(), kConnections * kGuesses);
    EXPECT_TRUE(logged("logins of user clerk1 are slowed"));
    EXPECT_TRUE(logged("logins from 127.0.0.2 are slowed after 9 failures in a row: each waits 16 s (the most)"));
    tb::RawClient rightful(port(), "127.0.0.1", "127.0.0.3");
    EXPECT_EQ(loginLI(rightful, "clerk1", "secret").at(1).toInt64(), 0);
}

}  // namespace
