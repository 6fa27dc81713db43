/*
 * Keeps the calling thread's owner in a thread-local and a process-wide list of hooks run when an
 * owner ends. endOwner copies the list under its lock and runs the hooks outside it, so a hook may
 * add further hooks without deadlocking. After all hooks have run, it counts the end in ownerEnds.
 */
#include "platform/rdd/core/area_owner.h"

#include <mutex>
#include <vector>

#include "platform/rdd/core/owner_state.h"

namespace rdd {

namespace detail {
constinit thread_local uint64_t threadOwner __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<uint64_t> ownerEnds{0};
}  // namespace detail

namespace {

struct EndHooks {
    std::mutex mu;
    std::vector<std::function<void(uint64_t)>> hooks;
};

EndHooks& endHooks() {
    // Never deleted, so the hook list stays usable while static objects are destroyed at exit.
    static EndHooks* h = new EndHooks;
    return *h;
}

}  // namespace

void onOwnerEnd(std::function<void(uint64_t owner)> hook) {
    EndHooks& h = endHooks();
    std::lock_guard lk(h.mu);
    h.hooks.push_back(std::move(hook));
}

void endOwner(uint64_t owner) {
    std::vector<std::function<void(uint64_t)>> hooks;
    {
        EndHooks& h = endHooks();
        std::lock_guard lk(h.mu);
        hooks = h.hooks;
    }
    for (const auto& hook : hooks) hook(owner);
    detail::ownerEnds.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace rdd
