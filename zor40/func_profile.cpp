// FuncProfile: a stopwatch for one function, program-wide; meant for one thread
// at a time, guarded anyway so that concurrent use cannot tear its numbers.
#include <mutex>

#include "platform/os/clock.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"

namespace zor40 {
namespace {

// The minimum starts here so the first timed run replaces it; a report made before any stop shows
// 999999.
constexpr int64_t kMinimumStart = 999999;

// One program-wide record guarded by mu; watched is the symbol the numbers belong to.
struct Stopwatch {
    std::mutex mu;
    rt::Symbol watched;
    uint32_t startTick = 0;
    int64_t maximum = 0, minimum = kMinimumStart, average = 0, count = 0, total = 0;
};

Stopwatch& watch() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static Stopwatch* w = new Stopwatch;
    return *w;
}

}  // namespace

void registerProfileExports() {
    exportFn("FUNCPROFILE", rt::Usual(""), [](rt::Args a) {
        const rt::Usual &sym = rt::arg(a, 0), &start = rt::arg(a, 1), &stop = rt::arg(a, 2), &report = rt::arg(a, 3);
        Stopwatch& w = watch();
        std::lock_guard lk(w.mu);
        bool allNil = sym.isNil() && start.isNil() && stop.isNil() && report.isNil();
        // The numbers reset when all four arguments are nil or a different symbol is given;
        // passing the same symbol again keeps accumulating.
        if (allNil || !sym.isNil()) {
            if (sym.isNil() || sym.asSymbol() != w.watched) {
                w.maximum = 0;
                w.minimum = kMinimumStart;
                w.average = w.count = w.total = 0;
            }
            // A non-symbol is converted through its string form.
            if (!sym.isNil()) w.watched = sym.isSymbol() ? sym.asSymbol() : rt::Symbol(sym.str());
        }
        if (!start.isNil()) w.startTick = os::GetTickCount();
        if (!stop.isNil()) {
            // The tick difference is taken modulo 2^32, so a wrap between start and stop still
            // gives the span: start 0xFFFFFFF0 and stop 0x10 give 32.
            int64_t elapsed = uint32_t(os::GetTickCount() - w.startTick);
            w.maximum = std::max(w.maximum, elapsed);
            w.minimum = std::min(w.minimum, elapsed);
            ++w.count;
            w.total += elapsed;
        }
        if (report.isNil()) return rt::Usual("");
        // The average is recomputed only on report, by integer division: 3 runs totalling 10 ms
        // report 3.
        w.average = w.count ? w.total / w.count : 0;
        return rt::Usual("Function: " + w.watched.str() + "\r\nMin: " + std::to_string(w.minimum) +
                         "\r\nMax: " + std::to_string(w.maximum) + "\r\nAvg: " + std::to_string(w.average) +
                         "\r\nCount:" + std::to_string(w.count) + "\r\nSum:" + std::to_string(w.total));
    });
}

}  // namespace zor40
