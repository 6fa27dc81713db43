/*
 * SetTimer and KillTimer keep timers in the queue of the thread that owns them, under
 * kernel::lock(). Every change bumps the queue's timerSerial, and SetTimer also wakes the queue so
 * its thread rereads the timer list. timerSeq numbers timers in creation order, which breaks ties
 * between timers due at the same time.
 */
#include "platform/os/timer.h"

#include <algorithm>

#include "platform/os/kernel.h"

namespace os {
namespace {

uint64_t timerSeq = 0;                    // lock held
// Window-less ids count up from here, skipping 0 and any id still in use.
UINT_PTR nextThreadTimerId = 0x7FF0;      // ids of window-less timers; lock held

// The queue a timer of `hwnd` belongs to (lock held); null for a dead window.
std::shared_ptr<kernel::ThreadQueue> timerQueue(HWND hwnd) {
    // A null hwnd means the calling thread's own queue.
    if (!hwnd) return kernel::currentShared();
    auto w = kernel::findWindow(hwnd);
    return w ? w->thread : nullptr;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    // A period of 0 becomes 10.
    elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard lk(kernel::lock());
    auto q = timerQueue(hwnd);
    if (!q || !q->alive) return 0;
    // Not computed inside the lookup: (hwnd || id) keeps a window-less timer with id 0 from ever
    // matching, so SetTimer(nullptr, 0, ...) always creates a new timer.
    if (!hwnd) q->messagesUsed = true;
    uint64_t due = nowMs() + elapseMs;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const kernel::Timer& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id); });
    if (it != q->timers.end()) {
        it->periodMs = elapseMs;
        it->dueMs = due;
        it->proc = proc;
    } else {
        if (!hwnd) {
            do {
                id = nextThreadTimerId++;
            } while (id == 0 || std::any_of(q->timers.begin(), q->timers.end(),
                                            [&](const kernel::Timer& t) { return !t.hwnd && t.id == id; }));
        }
        q->timers.push_back(kernel::Timer{hwnd, id, proc, elapseMs, due, ++timerSeq});
    }
    ++q->timerSerial;
    kernel::wake(*q);
    // Only a window timer created with id 0 reaches here with id 0; it answers 1 so the caller
    // does not read it as failure.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lk(kernel::lock());
    auto q = timerQueue(hwnd);
    // Unlike SetTimer, this does not check alive.
    if (!q) return 0;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const kernel::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) return 0;
    q->timers.erase(it);
    ++q->timerSerial;
    return 1;
}

namespace kernel {

void forgetWindowMessages(ThreadQueue& q, HWND hwnd) {
    // Drops both the window's timers and its posted messages, and bumps timerSerial so the owning
    // thread sees the change.
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    ++q.timerSerial;
}

}  // namespace kernel
}  // namespace os
