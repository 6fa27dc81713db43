/*
 * Starts threads on detached std::threads and gives each a thread object in the handle table,
 * signalled once its body has returned. CreateThread blocks until the new thread has published its
 * id, so the id is known before the call returns. The body's exit code is stored under
 * kernel::lock(), the same lock GetExitCodeThread reads it under.
 */
#include "platform/os/thread.h"

#include <sched.h>

#include <thread>

#include "platform/os/kernel.h"
#include "platform/os/sync.h"

namespace os {
namespace kernel {
namespace {

struct ThreadObject : KernelObject {
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    bool signalled() const override { return finished; }
};

}  // namespace
}  // namespace kernel

HANDLE CreateThread(ThreadBody body, DWORD* threadId) {
    auto obj = std::make_shared<kernel::ThreadObject>();
    HANDLE h = kernel::addHandle(obj);
    // These live on CreateThread's frame. The new thread touches them only before notifying, and
    // the wait below keeps the frame alive until then.
    std::mutex idMu;
    std::condition_variable idCv;
    DWORD id = 0;
    try {
        std::thread t([obj, body = std::move(body), &idMu, &idCv, &id]() mutable {
            {
                // Notify under the lock: CreateThread's frame ends as soon as it sees the id.
                std::lock_guard lk(idMu);
                id = GetCurrentThreadId();
                idCv.notify_one();
            }
            DWORD code = 0;
            try {
                code = body();
            } catch (...) {
                code = 0xE0000001u;  // an exception that escaped the body ends only its thread
            }
            // Runs before the object is marked finished, so a wait on the handle returns only
            // after the thread's own end has been recorded.
            kernel::endCurrentThread();
            std::lock_guard lk(kernel::lock());
            obj->exitCode = code;
            obj->finished = true;
            kernel::signalWaiters(*obj);
        });
        t.detach();
    } catch (const std::system_error&) {
        CloseHandle(h);
        return nullptr;
    }
    std::unique_lock lk(idMu);
    // Relies on ids never being 0.
    idCv.wait(lk, [&] { return id != 0; });
    if (threadId) *threadId = id;
    return h;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    std::lock_guard lk(kernel::lock());
    auto t = std::dynamic_pointer_cast<kernel::ThreadObject>(kernel::findHandle(thread));
    if (!t) return 0;
    if (exitCode) *exitCode = t->exitCode;
    return 1;
}

int coresToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 asks for the calling thread's affinity; any failure answers 0.
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace os
