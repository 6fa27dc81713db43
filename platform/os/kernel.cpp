/*
 * Keeps the kernel's tables: handles to wait objects, window handles and per-thread message
 * queues. Handle and window values come from one increasing counter. Each thread gets a queue on
 * first use through currentShared, registered by thread id under its own mutex. A thread's queue
 * is torn down at thread exit or by endCurrentThread. wake notifies a queue's waiters at once, or,
 * inside a WakesAfterUnlock scope, defers the notify until the outermost scope ends.
 */
#include "platform/os/kernel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/os/thread.h"
#include "platform/runtime/registry.h"

namespace os::kernel {
namespace {

// Handles of wait objects and windows come from one counter, so a window handle
// passed to a wait (or the reverse) is simply unknown.
std::atomic<uintptr_t> nextHandleValue{0x1000};
// Values go 0x1000, 0x1004, and so on; the counter never hands out a closed handle's value again.
uintptr_t newHandleValue() { return nextHandleValue.fetch_add(4); }

struct Tables {
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> handles;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
};
Tables& tables() {
    // The tables are never destroyed, so they stay usable while the process exits.
    static Tables* t = new Tables;
    return *t;
}

// The thread registry has its own mutex: a thread registers itself the first time
// it needs its record, possibly while it already holds the kernel lock.
struct Threads {
    std::mutex mu;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> byId;
    DWORD nextId = 1;
};
Threads& threads() {
    static Threads* t = new Threads;
    return *t;
}

// Marks the queue dead, completes its pending sent messages and wakes their senders, drops posted
// messages and timers, and removes its windows. The removed windows are released only when the
// function returns, after both locks are gone.
void teardown(const std::shared_ptr<ThreadQueue>& q) {
    std::vector<std::shared_ptr<Window>> gone;  // dropped after the lock
    {
        std::lock_guard lk(lock());
        q->alive = false;
        for (auto& s : q->sent) {
            s->done = true;
            if (s->sender) wake(*s->sender);
        }
        q->sent.clear();
        q->posted.clear();
        q->timers.clear();
        for (auto& w : windowsOf(*q)) gone.push_back(eraseWindow(w->handle));
    }
    // The registry entry is dropped only after the kernel lock is released, so the two mutexes are
    // never held together here.
    std::lock_guard lk(threads().mu);
    threads().byId.erase(q->threadId);
}

// On Linux, only the main thread's tid equals the process id.
bool isProcessMainThread() { return ::gettid() == ::getpid(); }

struct ThreadHolder {
    std::shared_ptr<ThreadQueue> q;
    ~ThreadHolder() {
        // The main thread ends the process: what the runtime runs at exit (closing
        // connections among it) still finds this thread's queue and windows.
        if (isProcessMainThread()) rt::RunExitHooks();
        if (q) teardown(q);
        // A later call on this thread (an atexit handler) gets a fresh queue.
        q.reset();
    }
};
thread_local ThreadHolder holder;

}  // namespace

std::mutex& lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

uint64_t deadlineAfter(DWORD ms) { return ms == INFINITE ? kNoDeadline : nowMs() + ms; }

std::shared_ptr<ThreadQueue> currentShared() {
    if (!holder.q) {
        auto q = std::make_shared<ThreadQueue>();
        // The weak self-reference lets wake find a shared owner to hold for a deferred notify.
        q->self = q;
        std::lock_guard lk(threads().mu);
        // Ids run from 1 upward in the order threads first register.
        q->threadId = threads().nextId++;
        threads().byId[q->threadId] = q;
        holder.q = std::move(q);
    }
    return holder.q;
}

ThreadQueue& current() { return *currentShared(); }

// After this call, the holder's destructor finds nothing left to tear down.
void endCurrentThread() {
    if (holder.q) {
        teardown(holder.q);
        holder.q.reset();
    }
}

std::shared_ptr<ThreadQueue> findThread(DWORD threadId) {
    std::lock_guard lk(threads().mu);
    auto it = threads().byId.find(threadId);
    return it == threads().byId.end() ? nullptr : it->second;
}

namespace {

// depth counts nested WakesAfterUnlock scopes; queues holds the deferred queues, each owned so
// that it outlives the deferral.
struct HeldWakes {
    int depth = 0;
    std::vector<std::shared_ptr<ThreadQueue>> queues;
};
thread_local HeldWakes heldWakes;

}  // namespace

void wake(ThreadQueue& q) {
    if (heldWakes.depth == 0) {
        q.cv.notify_all();
        return;
    }
    // A queue with no shared owner cannot be held, so it is notified at once.
    std::shared_ptr<ThreadQueue> owner = q.self.lock();
    if (!owner) {
        q.cv.notify_all();
        return;
    }
    // Each queue is deferred at most once, however many wakes it gets.
    for (const auto& held : heldWakes.queues)
        if (held == owner) return;
    heldWakes.queues.push_back(std::move(owner));
}

WakesAfterUnlock::WakesAfterUnlock() { ++heldWakes.depth; }

WakesAfterUnlock::~WakesAfterUnlock() {
    // Only the outermost scope notifies. The swap empties the list first, so any wakes made while
    // notifying start a new list.
    if (--heldWakes.depth > 0) return;
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    queues.swap(heldWakes.queues);
    for (const auto& q : queues) q->cv.notify_all();
}

void newInput(ThreadQueue& q) {
    // inputSerial grows with each new input, so a waiter can tell that something arrived.
    ++q.inputSerial;
    wake(q);
}

void signalWaiters(KernelObject& obj) {
    for (ThreadQueue* w : obj.waiters) wake(*w);
}

HANDLE addHandle(std::shared_ptr<KernelObject> obj) {
    uintptr_t v = newHandleValue();
    // The value is taken from the atomic counter before the lock; only the table insert happens
    // under lock().
    std::lock_guard lk(lock());
    tables().handles[v] = std::move(obj);
    return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<KernelObject> findHandle(HANDLE h) {
    auto it = tables().handles.find(reinterpret_cast<uintptr_t>(h));
    // Unknown and removed handles answer null, as do window handles, which live in the other
    // table.
    return it == tables().handles.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE h) { return tables().handles.erase(reinterpret_cast<uintptr_t>(h)) > 0; }

HWND newWindowHandle(std::shared_ptr<Window> w) {
    uintptr_t v = newHandleValue();
    w->handle = reinterpret_cast<HWND>(v);
    tables().windows[v] = std::move(w);
    return reinterpret_cast<HWND>(v);
}

std::shared_ptr<Window> findWindow(HWND h) {
    auto it = tables().windows.find(reinterpret_cast<uintptr_t>(h));
    return it == tables().windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> windowsOf(const ThreadQueue& q) {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [v, w] : tables().windows)
        if (w->thread.get() == &q) out.push_back(w);
    return out;
}

std::vector<std::shared_ptr<Window>> windowsWhere(const std::function<bool(const Window&)>& test) {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [v, w] : tables().windows)
        if (test(*w)) out.push_back(w);
    // Sorting by handle value gives creation order, because the counter only grows.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->handle < b->handle; });
    return out;
}

std::vector<std::shared_ptr<Window>> allWindows() {
    return windowsWhere([](const Window&) { return true; });
}

std::shared_ptr<Window> eraseWindow(HWND h) {
    auto it = tables().windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == tables().windows.end()) return nullptr;
    auto w = std::move(it->second);
    tables().windows.erase(it);
    // Clearing the pending flag keeps the owning thread's paintCount in step with its windows.
    setPaintPending(*w, false);
    return w;
}

void setPaintPending(Window& w, bool pending) {
    // paintSeq numbers each time a window becomes pending, so earlier paint requests carry smaller
    // numbers.
    static uint64_t paintCounter = 0;
    // An unchanged flag leaves the counts alone, so paintCount equals the number of pending
    // windows.
    if (w.paintPending == pending) return;
    w.paintPending = pending;
    if (pending) {
        w.paintSeq = ++paintCounter;
        ++w.thread->paintCount;
        newInput(*w.thread);
    } else {
        --w.thread->paintCount;
    }
}

}  // namespace os::kernel

namespace os {

// The first call on a thread registers it and assigns its id.
DWORD GetCurrentThreadId() { return kernel::current().threadId; }

}  // namespace os
