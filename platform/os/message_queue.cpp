/*
 * Implements the per-thread queue calls under the one kernel lock. PeekMessage and GetMessage
 * first run messages sent from other threads, then mark the queue as looked at, then take a single
 * message through takeMessage in priority order. GetMessage loops on the queue's condition
 * variable until the input or timer serial changes, a sent message arrives, or the earliest
 * matching timer falls due. MsgWaitForMultipleObjects instead hands the kernel wait a probe that
 * compares the queue against the state recorded at the last look.
 */
#include "platform/os/message_queue.h"

#include "platform/os/kernel.h"
#include "platform/os/sync.h"
#include "platform/os/window.h"

namespace os {
namespace kernel {
namespace {

// For example, min WM_KEYDOWN and max WM_CHAR take 0x100 through 0x102.
bool inRange(UINT m, UINT min, UINT max) { return (min == 0 && max == 0) || (m >= min && m <= max); }

bool hwndMatches(HWND h, HWND filter) {
    if (!filter) return true;
    if (filter == HWND_THREAD_ONLY) return h == nullptr;
    return h == filter;
}

// Parents before children; otherwise the window invalidated first.
std::shared_ptr<Window> nextToPaint(ThreadQueue& q, HWND filter) {
    std::vector<std::shared_ptr<Window>> pending;
    for (auto& w : windowsOf(q))
        if (w->paintPending && !w->destroying && hwndMatches(w->handle, filter)) pending.push_back(w);
    std::shared_ptr<Window> best;
    for (auto& w : pending) {
        bool ancestorPending = false;
        // A window waits while any ancestor that passes the filter also waits for paint. The walk
        // stops at an ancestor that can no longer be found.
        for (HWND p = w->parent; p && !ancestorPending;) {
            auto pw = findWindow(p);
            if (!pw) break;
            ancestorPending = pw->paintPending && hwndMatches(p, filter);
            p = pw->parent;
        }
        if (ancestorPending) continue;
        // Among the windows left, the one with the lowest paintSeq wins.
        if (!best || w->paintSeq < best->paintSeq) best = w;
    }
    return best;
}

// Ties on dueMs go to the lower seq. The returned pointer points into q.timers, so it is only
// usable while the lock is held.
Timer* nextDueTimer(ThreadQueue& q, HWND filter, uint64_t now) {
    Timer* best = nullptr;
    for (auto& t : q.timers) {
        if (!hwndMatches(t.hwnd, filter) || now < t.dueMs) continue;
        if (!best || t.dueMs < best->dueMs || (t.dueMs == best->dueMs && t.seq < best->seq)) best = &t;
    }
    return best;
}

// Also counts timers that are not yet due, so that GetMessage's wait ends when the first of them
// comes due; gives kNoDeadline when no timer matches.
uint64_t earliestTimer(const ThreadQueue& q, HWND filter) {
    uint64_t at = kNoDeadline;
    for (auto& t : q.timers)
        if (hwndMatches(t.hwnd, filter) && t.dueMs < at) at = t.dueMs;
    return at;
}

// seenSerial and lastLookMs are what MsgWaitForMultipleObjects's probe compares against, so input
// already present at this look does not wake it again.
void markLooked(ThreadQueue& q) {
    q.messagesUsed = true;
    q.seenSerial = q.inputSerial;
    q.lastLookMs = nowMs();
}

}  // namespace

bool postTo(ThreadQueue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A full or dead queue refuses the post, and PostThreadMessage then answers FALSE.
    if (!q.alive || q.posted.size() >= kPostedMessageLimit) return false;
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    q.posted.push_back(m);
    newInput(q);
    return true;
}

bool takeMessage(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (hwndMatches(it->hwnd, filter) && inRange(it->message, min, max)) {
            out = *it;
            // The iterator is invalidated by the erase, but the function returns at once.
            if (remove) q.posted.erase(it);
            return true;
        }
    }
    // The quit flag ignores both the window filter and the range.
    if (q.quitPending) {
        out = MSG{};
        out.message = WM_QUIT;
        out.wParam = WPARAM(q.quitCode);
        out.time = GetTickCount();
        if (remove) q.quitPending = false;
        return true;
    }
    // paintCount serves as a quick check before the window scan. Thread-only filters skip paint,
    // because thread messages carry no window.
    if (q.paintCount > 0 && inRange(WM_PAINT, min, max) && filter != HWND_THREAD_ONLY) {
        if (auto w = nextToPaint(q, filter)) {
            out = MSG{};
            out.hwnd = w->handle;
            out.message = WM_PAINT;
            out.time = GetTickCount();
            return true;  // the mark stays until the window is validated
        }
    }
    if (inRange(WM_TIMER, min, max)) {
        uint64_t now = nowMs();
        if (Timer* t = nextDueTimer(q, filter, now)) {
            out = MSG{};
            out.hwnd = t->hwnd;
            out.message = WM_TIMER;
            out.wParam = t->id;
            out.lParam = reinterpret_cast<LPARAM>(t->proc);
            out.time = GetTickCount();
            // The next due time counts from the time the timer was taken, not from its old due
            // time, so a late timer fires once instead of catching up. For example, period 100,
            // due at 1000 and taken at 1250 gives a next due time of 1350. A timer that is not
            // removed stays due and is answered again.
            if (remove) t->dueMs = now + t->periodMs;
            return true;
        }
    }
    return false;
}

bool serveSentMessages(std::unique_lock<std::mutex>& lk, ThreadQueue& q) {
    bool any = false;
    // Each message is popped before the unlock, so no other server runs it twice while the
    // procedure is running.
    while (!q.sent.empty()) {
        auto s = q.sent.front();
        q.sent.pop_front();
        any = true;
        lk.unlock();
        LRESULT r = 0;
        try {
            r = callWindow(s->hwnd, s->message, s->wParam, s->lParam);
        } catch (...) {
            // The procedure's exception goes on in this thread; the sender gets 0.
            lk.lock();
            s->done = true;
            if (s->sender) wake(*s->sender);
            throw;
        }
        lk.lock();
        s->result = r;
        s->done = true;
        if (s->sender) wake(*s->sender);
    }
    return any;
}

}  // namespace kernel

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT removeFlags) {
    kernel::ThreadQueue& q = kernel::current();
    std::unique_lock lk(kernel::lock());
    // Sent messages are served even when no message is returned.
    kernel::serveSentMessages(lk, q);
    kernel::markLooked(q);
    MSG m;
    if (!kernel::takeMessage(q, m, hwnd, min, max, (removeFlags & PM_REMOVE) != 0)) return 0;
    if (msg) *msg = m;
    return 1;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
    kernel::ThreadQueue& q = kernel::current();
    std::unique_lock lk(kernel::lock());
    // A window filter must belong to the calling thread; otherwise the call answers -1 without
    // waiting.
    if (hwnd && hwnd != HWND_THREAD_ONLY) {
        auto w = kernel::findWindow(hwnd);
        if (!w || w->thread.get() != &q) return -1;
    }
    for (;;) {
        kernel::serveSentMessages(lk, q);
        kernel::markLooked(q);
        MSG m;
        if (kernel::takeMessage(q, m, hwnd, min, max, true)) {
            if (msg) *msg = m;
            return m.message == WM_QUIT ? 0 : 1;
        }
        uint64_t wakeAt = kernel::inRange(WM_TIMER, min, max) ? kernel::earliestTimer(q, hwnd) : kernel::kNoDeadline;
        // The serials are captured before the wait; the predicate guards against spurious wakeups.
        // When wakeAt has already passed, the loop retries at once, since the timer came due after
        // takeMessage looked.
        uint64_t serial = q.inputSerial;
        uint64_t timerSerial = q.timerSerial;
        auto changed = [&] { return q.inputSerial != serial || q.timerSerial != timerSerial || !q.sent.empty(); };
        if (wakeAt == kernel::kNoDeadline) {
            q.cv.wait(lk, changed);
        } else {
            uint64_t now = nowMs();
            if (wakeAt > now) q.cv.wait_for(lk, realDuration(wakeAt - now), changed);
        }
    }
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto q = kernel::findThread(threadId);
    if (!q) return 0;
    std::lock_guard lk(kernel::lock());
    // A thread that has never used a message call takes no posts.
    if (!q->messagesUsed) return 0;
    return kernel::postTo(*q, nullptr, message, wParam, lParam) ? 1 : 0;
}

BOOL WaitMessage() {
    // With no handles, WAIT_OBJECT_0 can only mean that input arrived.
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 ? 1 : 0;
}

void PostQuitMessage(int exitCode) {
    kernel::ThreadQueue& q = kernel::current();
    std::lock_guard lk(kernel::lock());
    q.messagesUsed = true;
    q.quitPending = true;
    q.quitCode = exitCode;
    kernel::newInput(q);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
    kernel::ThreadQueue& q = kernel::current();
    {
        std::lock_guard lk(kernel::lock());
        // Marking the queue as used lets other threads post to it from now on.
        q.messagesUsed = true;
    }
    const DWORD queued = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT | QS_HOTKEY | QS_PAINT;
    kernel::InputProbe probe = [&](uint64_t now, uint64_t& wakeAt) {
        // A message sent from another thread wakes the wait whatever the mask.
        if (!q.sent.empty()) return true;
        if ((wakeMask & queued) && q.inputSerial != q.seenSerial) return true;
        if (wakeMask & QS_TIMER) {
            for (auto& t : q.timers) {
                // Lowering wakeAt tells the kernel wait when to call the probe again.
                if (t.dueMs <= q.lastLookMs) continue;  // already due when the thread last looked
                if (now >= t.dueMs) return true;
                if (t.dueMs < wakeAt) wakeAt = t.dueMs;
            }
        }
        return false;
    };
    return kernel::waitForObjects(count, handles, waitAll != 0, ms, &probe);
}

int DoEvents() {
    int n = 0;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Posting the quit again restores it with the same code, so the caller's GetMessage
            // loop still ends.
            PostQuitMessage(int(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
        ++n;
    }
    return n;
}

}  // namespace os
