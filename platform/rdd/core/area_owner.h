// Who the calling thread works for. A server that runs several sessions in one
// process names the session around each of its commands (OwnerScope), so that
// drivers keep what belongs to one session apart from the others' (the local
// driver's transaction journal and the areas it settles). 0, the default, is
// the process itself, as a client program has it. Per thread; the end hooks
// are thread-safe.
#pragma once
#include <cstdint>
#include <functional>

namespace rdd {

namespace detail {
// Constant-initialised and in the initial TLS block, as the selected area is:
// drivers read it on every record access.
extern constinit thread_local uint64_t threadOwner __attribute__((tls_model("initial-exec")));
}  // namespace detail

inline uint64_t currentOwner() { return detail::threadOwner; }

// Makes `owner` the calling thread's while it lives; scopes nest.
class OwnerScope {
public:
    explicit OwnerScope(uint64_t owner) : previous_(detail::threadOwner) { detail::threadOwner = owner; }
    ~OwnerScope() { detail::threadOwner = previous_; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    uint64_t previous_;
};

// Adds a hook that an owner's end runs (a driver drops what it keeps for it).
void onOwnerEnd(std::function<void(uint64_t owner)> hook);
// Runs the hooks for an owner that is gone, its areas closed; no thread works for it again.
void endOwner(uint64_t owner);

}  // namespace rdd
