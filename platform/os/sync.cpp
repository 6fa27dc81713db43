#include "platform/os/sync.h"

#include "platform/os/kernel.h"

namespace os {
namespace kernel {
namespace {

struct EventObject : KernelObject {
    bool manualReset;
    bool state;
    EventObject(bool manual, bool initial) : manualReset(manual), state(initial) {}
    bool signalled() const override { return state; }
    void consume() override {
        if (!manualReset) state = false;
    }
};

// Registers the calling thread as a waiter of each object for the life of a wait.
class WaiterRegistration {
public:
    WaiterRegistration(std::vector<std::shared_ptr<KernelObject>>& objs, ThreadQueue* self)
        : objs_(objs), self_(self) {
        for (auto& o : objs_) o->waiters.push_back(self_);
    }
    ~WaiterRegistration() {
        for (auto& o : objs_) {
            auto& w = o->waiters;
            for (auto it = w.begin(); it != w.end(); ++it)
                if (*it == self_) {
                    w.erase(it);
                    break;
                }
        }
    }

private:
    std::vector<std::shared_ptr<KernelObject>>& objs_;
    ThreadQueue* self_;
};

std::shared_ptr<EventObject> findEvent(HANDLE h) { return std::dynamic_pointer_cast<EventObject>(findHandle(h)); }

}  // namespace

DWORD waitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, const InputProbe* input) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) return WAIT_FAILED;
    ThreadQueue& self = current();
    std::unique_lock lk(lock());
    std::vector<std::shared_ptr<KernelObject>> objs;
    objs.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto o = findHandle(handles[i]);
        if (!o) return WAIT_FAILED;
        objs.push_back(std::move(o));
    }
    WaiterRegistration reg(objs, &self);
    uint64_t deadline = deadlineAfter(ms);
    for (;;) {
        if (waitAll && count > 0) {
            bool every = true;
            for (auto& o : objs) every = every && o->signalled();
            if (every) {
                for (auto& o : objs) o->consume();
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i)
                if (objs[i]->signalled()) {
                    objs[i]->consume();
                    return WAIT_OBJECT_0 + i;
                }
        }
        uint64_t now = nowMs();
        uint64_t wakeAt = deadline;
        if (input && (*input)(now, wakeAt)) return WAIT_OBJECT_0 + count;
        if (now >= deadline) return WAIT_TIMEOUT;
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
