/*
 * Events and waits live as kernel objects in the shared handle table, and every change to them
 * happens under kernel::lock(). waitForObjects looks up each handle, tests signalled() and calls
 * consume() on what it takes. Only when nothing is ready does it register the thread as a waiter
 * and sleep on its queue's condition variable. SetEvent sets the state and calls signalWaiters
 * under the same lock, so a waiter either sees the new state in its test or is already registered
 * to be woken.
 */
#include "platform/os/sync.h"

#include "platform/os/kernel.h"

#include <array>

namespace os {
namespace kernel {
namespace {

struct EventObject : KernelObject {
    bool manualReset;
    bool state;
    EventObject(bool manual, bool initial) : manualReset(manual), state(initial) {}
    bool signalled() const override { return state; }
    // Runs on the object a wait takes: an auto-reset event goes back to unsignalled so only one
    // wait gets it, while a manual-reset event stays signalled until ResetEvent.
    void consume() override {
        if (!manualReset) state = false;
    }
};

// The objects of one wait: a few held on the stack (a wait for one object,
// the common one, allocates nothing), more in a vector.
class WaitObjects {
public:
    explicit WaitObjects(DWORD count) {
        // Up to four objects use the array; with a count of 5 the vector is sized to 5, and
        // operator[] then indexes only the vector.
        if (count > few_.size()) many_.resize(count);
    }
    std::shared_ptr<KernelObject>& operator[](DWORD i) { return many_.empty() ? few_[i] : many_[i]; }

private:
    std::array<std::shared_ptr<KernelObject>, 4> few_;
    std::vector<std::shared_ptr<KernelObject>> many_;
};

// Registers the calling thread as a waiter of each object, from the first time
// the wait has to sleep to its end.
class WaiterRegistration {
public:
    WaiterRegistration(WaitObjects& objs, DWORD count, ThreadQueue* self) : objs_(objs), count_(count), self_(self) {}
    // Called on every pass that sleeps, but it pushes the thread only on the first.
    void enter() {
        if (entered_) return;
        entered_ = true;
        for (DWORD i = 0; i < count_; ++i) objs_[i]->waiters.push_back(self_);
    }
    ~WaiterRegistration() {
        if (!entered_) return;
        // Removes one entry of this thread per index, matching what enter pushed.
        for (DWORD i = 0; i < count_; ++i) {
            auto& w = objs_[i]->waiters;
            for (auto it = w.begin(); it != w.end(); ++it)
                if (*it == self_) {
                    w.erase(it);
                    break;
                }
        }
    }

private:
    WaitObjects& objs_;
    DWORD count_;
    ThreadQueue* self_;
    bool entered_ = false;
};

std::shared_ptr<EventObject> findEvent(HANDLE h) { return std::dynamic_pointer_cast<EventObject>(findHandle(h)); }

}  // namespace

DWORD waitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, const InputProbe* input) {
    // A count of 0 with null handles is allowed here, so the wait can rest on the input probe or
    // the time-out alone.
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) return WAIT_FAILED;
    ThreadQueue& self = current();
    // Held from the lookup through every test; the condition wait releases it while sleeping.
    std::unique_lock lk(lock());
    WaitObjects objs(count);
    for (DWORD i = 0; i < count; ++i) {
        objs[i] = findHandle(handles[i]);
        if (!objs[i]) return WAIT_FAILED;
    }
    // Signals come under the lock held here: the thread registers as a waiter
    // only before it sleeps, and a wait that finds its answer never does.
    WaiterRegistration reg(objs, count, &self);
    uint64_t deadline = deadlineAfter(ms);
    for (;;) {
        // Nothing is consumed unless all are signalled. The count check keeps a zero-handle wait
        // from answering WAIT_OBJECT_0 at once.
        if (waitAll && count > 0) {
            bool every = true;
            for (DWORD i = 0; i < count; ++i) every = every && objs[i]->signalled();
            if (every) {
                for (DWORD i = 0; i < count; ++i) objs[i]->consume();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest index wins: with handles 2 and 3 signalled it answers WAIT_OBJECT_0 + 2
            // and consumes only handle 2.
            for (DWORD i = 0; i < count; ++i)
                if (objs[i]->signalled()) {
                    objs[i]->consume();
                    return WAIT_OBJECT_0 + i;
                }
        }
        uint64_t now = nowMs();
        uint64_t wakeAt = deadline;
        // True from the probe answers the index one past the handles.
        if (input && (*input)(now, wakeAt)) return WAIT_OBJECT_0 + count;
        // Tested after the probe, so input found at the deadline still wins over the time-out.
        if (now >= deadline) return WAIT_TIMEOUT;
        reg.enter();
        // When wakeAt is not after now, the loop tests again without sleeping; a wake that finds
        // nothing also loops.
        if (wakeAt == kNoDeadline)
            self.cv.wait(lk);
        else if (wakeAt > now)
            self.cv.wait_for(lk, realDuration(wakeAt - now));
    }
}

}  // namespace kernel

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    return kernel::addHandle(std::make_shared<kernel::EventObject>(manualReset != 0, initialState != 0));
}

BOOL SetEvent(HANDLE event) {
    // Declared before the lock guard, so it is destroyed after the lock is released.
    kernel::WakesAfterUnlock wakes;
    std::lock_guard lk(kernel::lock());
    auto e = kernel::findEvent(event);
    if (!e) return 0;
    e->state = true;
    kernel::signalWaiters(*e);
    return 1;
}

BOOL ResetEvent(HANDLE event) {
    std::lock_guard lk(kernel::lock());
    auto e = kernel::findEvent(event);
    if (!e) return 0;
    e->state = false;
    return 1;
}

BOOL CloseHandle(HANDLE handle) {
    std::lock_guard lk(kernel::lock());
    return kernel::removeHandle(handle) ? 1 : 0;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) { return kernel::waitForObjects(1, &handle, false, ms, nullptr); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0) return WAIT_FAILED;
    return kernel::waitForObjects(count, handles, waitAll != 0, ms, nullptr);
}

}  // namespace os
