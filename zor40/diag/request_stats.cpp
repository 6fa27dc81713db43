/*
 * Counts requests per command symbol in one mutex-guarded list and traces the busiest commands
 * from time to time. Each countRequest call first handles the reset file, then raises or adds the
 * command's count. Once kStatsDumpEveryMs has passed since the last dump, it sorts, trims and
 * traces the list.
 */
#include "zor40/diag/request_stats.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/os/clock.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

constexpr int64_t kKeepCountsFrom = 3;

struct Stats {
    std::mutex mu;
    std::vector<std::pair<rt::Symbol, int64_t>> counts;
    uint32_t lastDump = 0;
};

Stats& stats() {
    // Never deleted, so the stats stay usable while other statics are being destroyed.
    static Stats* s = new Stats;
    return *s;
}

}  // namespace

void countRequest(rt::Symbol command) {
    Stats& s = stats();
    std::lock_guard lk(s.mu);
    std::error_code ec;
    // The error_code overloads keep a missing or locked file from throwing.
    if (std::filesystem::exists(kStatResetFile, ec)) {
        std::filesystem::remove(kStatResetFile, ec);
        s.counts.clear();
    }
    auto it = std::find_if(s.counts.begin(), s.counts.end(), [&](const auto& e) { return e.first == command; });
    if (it != s.counts.end()) ++it->second;
    else s.counts.emplace_back(command, 1);
    uint32_t now = os::GetTickCount();
    if (!os::tickElapsed(s.lastDump, kStatsDumpEveryMs, now)) return;
    // Descending by count; stable_sort keeps equal counts in their current order.
    std::stable_sort(s.counts.begin(), s.counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    auto cut = std::find_if(s.counts.begin(), s.counts.end(), [](const auto& e) { return e.second < kKeepCountsFrom; });
    // Keeps the first entry below kKeepCountsFrom and drops the rest for good: counts 9,5,3,2,2,1
    // become 9,5,3,2.
    if (cut != s.counts.end()) s.counts.erase(cut + 1, s.counts.end());
    rt::Array list;
    for (const auto& [sym, n] : s.counts)
        list.push_back(rt::Usual(rt::Array{rt::Usual(sym), rt::Usual(double(n))}));
    xqOut(xShowArray(list, "STATs"));
    s.lastDump = now;
}

}  // namespace zor40
