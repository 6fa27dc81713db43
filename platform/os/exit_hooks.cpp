// The runtime's exit hooks run on a thread of their own: the thread that ends the
// process may already have lost its per-thread state (its queue and windows, the
// objects its code keeps per thread), while a fresh thread has all of its own.
// The process waits for them a bounded time, then goes on ending.
#include <memory>

#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/trace.h"

namespace os {
namespace {

constexpr DWORD kExitHooksLimitMs = 15000;

void runOnFreshThread(std::function<void()> runAll) {
    auto body = std::make_shared<std::function<void()>>(std::move(runAll));
    HANDLE t = CreateThread([body] {
        (*body)();
        return DWORD(0);
    });
    if (!t) {
        (*body)();
        return;
    }
    if (WaitForSingleObject(t, kExitHooksLimitMs) != WAIT_OBJECT_0)
        rt::trace("exit hooks: still running after " + std::to_string(kExitHooksLimitMs) + " ms; the process ends");
    CloseHandle(t);
}

struct Install {
    Install() { rt::SetExitHookRunner(runOnFreshThread); }
};
const Install install;

}  // namespace
}  // namespace os
