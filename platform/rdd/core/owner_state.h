// State that a driver keeps once per owner (area_owner.h): one T for the
// process (owner 0, as a client program has it) and one for each owner a host
// names, made on first use and dropped at the owner's end. What a single-user
// program keeps in module statics is each session's own in a server this way.
//
// `current()` is thread-safe; the T it answers is used by the thread that works
// for its owner at the time (a host runs one thread per owner at once).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rdd/core/area_owner.h"

namespace rdd {

namespace detail {
// Moves at every owner's end: a thread's cached state is looked up again after it.
extern std::atomic<uint64_t> ownerEnds;
}  // namespace detail

template <class T>
class PerOwner {
public:
    PerOwner() {
        onOwnerEnd([this](uint64_t owner) {
            std::lock_guard lk(mu_);
            byOwner_.erase(owner);
        });
    }
    PerOwner(const PerOwner&) = delete;
    PerOwner& operator=(const PerOwner&) = delete;

    T& current() { return of(currentOwner()); }
    T& process() { return of(0); }

    // Every owner's T in turn, under the lock (no owner is made or dropped meanwhile).
    template <class F>
    void forEach(F&& f) {
        std::lock_guard lk(mu_);
        for (auto& [owner, state] : byOwner_) f(owner, *state);
    }

private:
    T& of(uint64_t owner) {
        // The thread's last one is found without the lock: drivers ask on every record access.
        struct Cached {
            const PerOwner* map = nullptr;
            uint64_t owner = 0;
            uint64_t ends = 0;
            std::shared_ptr<T> state;
        };
        thread_local Cached cached;
        const uint64_t ends = detail::ownerEnds.load(std::memory_order_acquire);
        if (cached.map == this && cached.owner == owner && cached.ends == ends && cached.state) return *cached.state;
        std::lock_guard lk(mu_);
        std::shared_ptr<T>& slot = byOwner_[owner];
        if (!slot) slot = std::make_shared<T>();
        cached = Cached{this, owner, ends, slot};
        return *slot;
    }

    std::mutex mu_;
    std::unordered_map<uint64_t, std::shared_ptr<T>> byOwner_;
};

}  // namespace rdd
