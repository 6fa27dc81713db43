/*
 * Keeps failure records per upper-cased user name and per address under one mutex, turns them into
 * delays, and rations password checks through a counter and a condition variable. failed counts a
 * failure against the name, when one is given, and the address, and reports only delays that grew;
 * delayMs takes the larger of the two current delays; succeeded drops only the name's record.
 * enterCheck and leaveCheck must pair around each check, and wake lets waiters see a stop.
 */
#include "engine/login/login_throttle.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/runtime/text.h"

namespace engine {
namespace {

std::string dottedAddress(uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string("?");
}

// Milliseconds as seconds without trailing zeros: 1250 gives "1.25 s" and 4000 gives "4 s"; the
// added 1000 keeps leading zeros, so 1050 gives "1.05 s".
std::string seconds(uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        std::string part = std::to_string(1000 + ms % 1000).substr(1);
        while (part.back() == '0') part.pop_back();
        text += "." + part;
    }
    return text + " s";
}

}  // namespace

// Defaults (3 free, 250 ms): 3 failures give 250 ms, 4 give 500, 5 give 1000, and the name's 4000
// ms bound comes at 7. Doublings stop at 31 and the shift is 64-bit, so it cannot overflow.
uint32_t LoginThrottle::delayOf(const Record* r, uint32_t maxMs, uint64_t now) const {
    if (!r || now - r->last >= cfg_.forgetMs || r->failures < cfg_.freeFailures || cfg_.baseDelayMs == 0) return 0;
    const uint32_t doublings = std::min<uint32_t>(r->failures - cfg_.freeFailures, 31);
    const uint64_t delay = uint64_t(cfg_.baseDelayMs) << doublings;
    return uint32_t(std::min<uint64_t>(delay, maxMs));
}

uint32_t LoginThrottle::delayMs(std::string_view user, uint32_t address, uint64_t now) {
    std::lock_guard lk(mu_);
    auto u = users_.find(rt::upper(user));
    auto a = addresses_.find(address);
    return std::max(delayOf(u == users_.end() ? nullptr : &u->second, cfg_.userMaxDelayMs, now),
                    delayOf(a == addresses_.end() ? nullptr : &a->second, cfg_.addressMaxDelayMs, now));
}

template <class Key>
std::string LoginThrottle::count(std::map<Key, Record>& records, const Key& key, uint32_t maxMs, uint64_t now,
                                 const std::string& what) {
    auto it = records.find(key);
    if (it == records.end()) {
        // Many names or addresses at once (a spray): the quiet ones go first, then the oldest.
        if (records.size() >= cfg_.maxRecords) std::erase_if(records, [&](const auto& e) { return now - e.second.last >= cfg_.forgetMs; });
        if (records.size() >= cfg_.maxRecords)
            records.erase(std::min_element(records.begin(), records.end(), [](const auto& x, const auto& y) {
                return x.second.last < y.second.last;
            }));
        it = records.emplace(key, Record{}).first;
    }
    Record& r = it->second;
    if (now - r.last >= cfg_.forgetMs) r.failures = 0;
    // Comparing the delay before and after makes a log line only when the delay grew, so failures
    // at the bound log nothing more.
    const uint32_t before = delayOf(&r, maxMs, now);
    r.failures = r.failures == UINT32_MAX ? r.failures : r.failures + 1;
    r.last = now;
    const uint32_t after = delayOf(&r, maxMs, now);
    if (after <= before) return {};
    return "logins " + what + " are slowed after " + std::to_string(r.failures) +
           " failures in a row: each waits " + seconds(after) + (after == maxMs ? " (the most)" : "");
}

std::vector<std::string> LoginThrottle::failed(std::string_view user, uint32_t address, uint64_t now) {
    std::lock_guard lk(mu_);
    std::vector<std::string> lines;
    if (!user.empty()) {
        std::string line = count(users_, rt::upper(user), cfg_.userMaxDelayMs, now, "of user " + std::string(user));
        if (!line.empty()) lines.push_back(std::move(line));
    }
    std::string line = count(addresses_, address, cfg_.addressMaxDelayMs, now, "from " + dottedAddress(address));
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void LoginThrottle::succeeded(std::string_view user) {
    std::lock_guard lk(mu_);
    users_.erase(rt::upper(user));
}

bool LoginThrottle::enterCheck(const std::function<bool()>& stop) {
    std::unique_lock lk(mu_);
    const uint32_t places = std::max<uint32_t>(cfg_.checksAtOnce, 1);
    // Woken by a stop with no place free, the caller gets false and takes no place.
    checkCv_.wait(lk, [&] { return checking_ < places || stop(); });
    if (checking_ >= places) return false;
    ++checking_;
    return true;
}

void LoginThrottle::leaveCheck() {
    {
        std::lock_guard lk(mu_);
        --checking_;
    }
    checkCv_.notify_one();
}

void LoginThrottle::wake() {
    std::lock_guard lk(mu_);
    checkCv_.notify_all();
}

}  // namespace engine
