// Password guessing made slow. Failed logins are counted per user name (a-z
// case ignored) and per peer address; past a few free failures each login of
// that name, or from that address, waits before its password is checked: a
// delay that doubles with every further failure, up to a bound. The delay is a
// wait, never a refusal: the rightful user, even while someone guesses at the
// name, gets in after the name's bound at most (kept short for that reason),
// from an address of its own at once after it. A success clears the name's
// count, never the address's (a guesser with an account of its own could clear
// it); a count is forgotten after a quiet while. Password checks, each a
// deliberately slow hash, run a few at a time, so that many connections at once
// cannot take every core. Thread-safe.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct LoginThrottleConfig {
    uint32_t freeFailures = 3;             // failures in a row that cost nothing (mistyped passwords)
    uint32_t baseDelayMs = 250;            // the first delay; each further failure doubles it
    uint32_t userMaxDelayMs = 4000;        // the most a user name's failures make a login wait
    uint32_t addressMaxDelayMs = 16000;    // the most an address's failures make a login wait
    uint32_t forgetMs = 15 * 60 * 1000;    // a name or address without a failure this long starts afresh
    uint32_t checksAtOnce = 2;             // password checks that run at the same time
    size_t maxRecords = 10000;             // names and addresses remembered, each
};

class LoginThrottle {
public:
    explicit LoginThrottle(LoginThrottleConfig cfg) : cfg_(cfg) {}

    // The clock milliseconds a login of `user` from `address` waits before
    // its password is checked, at clock time `now`.
    uint32_t delayMs(std::string_view user, uint32_t address, uint64_t now);
    // A failed login. Answers the log lines of the delays that grew with it.
    std::vector<std::string> failed(std::string_view user, uint32_t address, uint64_t now);
    // A successful login: the name starts afresh.
    void succeeded(std::string_view user);

    // A place among the password checks that run at once, taken for the
    // check's time. Waits for a free place; false (no place taken) when
    // `stop` says the server stops.
    bool enterCheck(const std::function<bool()>& stop);
    void leaveCheck();
    // Wakes the logins waiting for a place (the server stops).
    void wake();

private:
    struct Record {
        uint32_t failures = 0;
        uint64_t last = 0;  // clock time of the last failure
    };
    uint32_t delayOf(const Record* r, uint32_t maxMs, uint64_t now) const;
    template <class Key>
    std::string count(std::map<Key, Record>& records, const Key& key, uint32_t maxMs, uint64_t now,
                      const std::string& what);

    const LoginThrottleConfig cfg_;
    std::mutex mu_;
    std::map<std::string, Record> users_;  // by upper-case name
    std::map<uint32_t, Record> addresses_;
    std::condition_variable checkCv_;
    uint32_t checking_ = 0;
};

}  // namespace engine
