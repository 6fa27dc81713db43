// Internal to platform/os: the one lock under which the message queues, windows,
// timers and wait objects change, the per-thread record that every wait of a
// thread sleeps on, and the tables that turn handles into objects. Waits sleep on
// the waiting thread's own condition variable, so a post, a signal or a sent
// message wakes exactly the threads that wait for it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/messages.h"
#include "platform/os/window.h"

namespace os::kernel {

std::mutex& lock();

inline constexpr uint64_t kNoDeadline = UINT64_MAX;
// Scaled deadline `ms` from now (INFINITE: none).
uint64_t deadlineAfter(DWORD ms);

struct ThreadQueue;

// A message sent to a window of another thread; the sender waits for `done`.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
    uint64_t periodMs;
    uint64_t dueMs;
    uint64_t seq;  // creation order breaks ties between timers due together
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::weak_ptr<ThreadQueue> self;  // the record's own owner, for wakes given after the lock
    std::condition_variable cv;
    bool alive = true;
    bool messagesUsed = false;  // the thread called a message function: it has a queue
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    uint64_t timerSerial = 0;  // grows when a timer is set or killed
    int paintCount = 0;        // windows of the thread marked for painting
    uint64_t inputSerial = 0;  // grows with every post, send, quit and paint request
    uint64_t seenSerial = 0;   // inputSerial when the thread last looked at its queue
    uint64_t lastLookMs = 0;   // scaled time of that look (timers due later are new)
};

// The calling thread's queue record (created on first use, lives until the thread ends).
ThreadQueue& current();
std::shared_ptr<ThreadQueue> currentShared();
std::shared_ptr<ThreadQueue> findThread(DWORD threadId);
// Ends the calling thread's record now (its windows, timers and queue go); a
// thread that ends without it is cleaned up the same way when it exits.
void endCurrentThread();
// Wakes the thread of `q` (lock held); under a WakesAfterUnlock of the
// calling thread the wake waits for that scope's end.
void wake(ThreadQueue& q);
// Holds back the wakes the calling thread gives until the scope ends: a thread
// woken while the kernel lock is held would only wait for the lock. Declare it
// before the lock's guard, so that it ends after the lock is released. Nests.
class WakesAfterUnlock {
public:
    WakesAfterUnlock();
    ~WakesAfterUnlock();
    WakesAfterUnlock(const WakesAfterUnlock&) = delete;
    WakesAfterUnlock& operator=(const WakesAfterUnlock&) = delete;
};
// Records new input for `q` and wakes it (lock held).
void newInput(ThreadQueue& q);

// Sleeps on the calling thread's record until pred() holds or the scaled deadline
// passes (lock held through `lk`); answers pred().
template <class Pred>
bool waitUntil(std::unique_lock<std::mutex>& lk, uint64_t deadline, Pred pred) {
    ThreadQueue& self = current();
    while (!pred()) {
        if (deadline == kNoDeadline) {
            self.cv.wait(lk);
            continue;
        }
        uint64_t now = nowMs();
        if (now >= deadline) return pred();
        self.cv.wait_for(lk, realDuration(deadline - now));
    }
    return true;
}

// ---- wait objects (events, threads) ----
struct KernelObject {
    virtual ~KernelObject() = default;
    virtual bool signalled() const = 0;
    virtual void consume() {}  // an auto-reset event resets when a wait takes it
    std::vector<ThreadQueue*> waiters;
};
void signalWaiters(KernelObject& obj);  // lock held
// Input readiness for MsgWaitForMultipleObjects (lock held): true when ready;
// otherwise it may lower wakeAt to the scaled moment when it could become ready.
using InputProbe = std::function<bool(uint64_t now, uint64_t& wakeAt)>;
// The wait behind WaitForMultipleObjects and MsgWaitForMultipleObjects (lock not held).
DWORD waitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, const InputProbe* input);
HANDLE addHandle(std::shared_ptr<KernelObject> obj);
std::shared_ptr<KernelObject> findHandle(HANDLE h);  // lock held
bool removeHandle(HANDLE h);                          // lock held

// ---- windows ----
struct WindowClass {
    std::string name;
    ATOM atom = 0;
    WNDCLASS wc;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadQueue> thread;
    HWND parent = nullptr;
    HWND owner = nullptr;
    bool messageOnly = false;
    bool destroying = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    std::string text;
    bool paintPending = false;
    uint64_t paintSeq = 0;
    std::shared_ptr<WindowExtension> extension;
};

std::shared_ptr<Window> findWindow(HWND h);  // lock held
std::vector<std::shared_ptr<Window>> windowsOf(const ThreadQueue& q);  // lock held
// The windows that pass the test, oldest first (lock held).
std::vector<std::shared_ptr<Window>> windowsWhere(const std::function<bool(const Window&)>& test);
std::vector<std::shared_ptr<Window>> allWindows();                      // lock held
// Removes the window from the table and hands back its record, to be dropped
// after the lock is released (its extension may call back into this layer).
std::shared_ptr<Window> eraseWindow(HWND h);                            // lock held
// Marks or clears a window's paint request, keeping its thread's count (lock held).
void setPaintPending(Window& w, bool pending);
HWND newWindowHandle(std::shared_ptr<Window> w);                        // lock held

// Removes the thread's timers for `hwnd` and its posted messages (lock held).
void forgetWindowMessages(ThreadQueue& q, HWND hwnd);

// Calls the window procedure of `hwnd` on the calling thread (lock not held); 0 for a dead window.
LRESULT callWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr size_t kPostedMessageLimit = 10000;
// Queues a posted message (lock held); false when the queue is dead or full.
bool postTo(ThreadQueue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Picks the next message for the filter (lock held); see message_queue.h for the order.
bool takeMessage(ThreadQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove);
// Runs the sent messages waiting for the calling thread (releases the lock around
// each window procedure). Answers whether it ran any.
bool serveSentMessages(std::unique_lock<std::mutex>& lk, ThreadQueue& q);

}  // namespace os::kernel
