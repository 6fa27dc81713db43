#include "zorloader/stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zorloader {
namespace {

// More than the files a run has under way at once (the one being received,
// the one being made, those being moved into place).
constexpr int kWatchSlots = 64;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree, kFilling, kWatched, kTaken };

struct WatchSlot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

WatchSlot g_watched[kWatchSlots];
std::atomic<int> g_making{0};
std::atomic<bool> g_stopping{false};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void onStop(int sig) {
    g_stopping.store(true);
    // A file being made on another thread is watched within moments; a
    // making that does not end (its thread stopped inside the allocator
    // this thread holds) is not waited for long.
    for (int i = 0; i < 200 && g_making.load() > 0; ++i) {
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (WatchSlot& s : g_watched) {
        int watched = kWatched;
        if (s.state.compare_exchange_strong(watched, kTaken)) ::unlink(s.path);
    }
    // The signal, held off until this handler returns, then ends the process.
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(sig, &byDefault, nullptr);
    ::raise(sig);
}

int watch(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kWatchSlots; ++i) {
        int unused = kFree;
        if (!g_watched[i].state.compare_exchange_strong(unused, kFilling)) continue;
        std::memcpy(g_watched[i].path, path.c_str(), path.size() + 1);
        g_watched[i].state.store(kWatched);
        return i;
    }
    return -1;
}

}  // namespace

void removeTemporaryFilesOnStop() {
    struct sigaction sa{};
    sa.sa_handler = onStop;
    // Both held off while either is handled.
    sa.sa_mask = stopSignals();
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

std::string makeWatchedFile(const std::function<std::string()>& make, int& slot) {
    slot = -1;
    // Held off on this thread, a stop signal goes to another one, whose
    // handler waits for this making to end.
    sigset_t stops = stopSignals(), before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    g_making.fetch_add(1);
    std::string path;
    // Once a stop began the process ends: nothing more is made.
    if (!g_stopping.load()) {
        path = make();
        if (!path.empty()) slot = watch(path);
    }
    g_making.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return path;
}

void unwatchFile(int& slot) {
    if (slot < 0 || slot >= kWatchSlots) return;
    // A slot the handler took stays taken: the process is ending.
    int watched = kWatched;
    g_watched[slot].state.compare_exchange_strong(watched, kFree);
    slot = -1;
}

}  // namespace zorloader
