/*
 * Counters live in a map under a shared_mutex with an atomic value per name. Records and the two
 * hooks are under mu_, and each fault has its own atomic count of armings.
 */
#include "engine/net/instruments.h"

namespace engine {

void Instruments::count(std::string_view name, uint64_t n) {
    {
        // Known names only read-lock the map and add atomically, so sessions count side by side.
        std::shared_lock lk(countersMu_);
        auto it = counters_.find(name);
        if (it != counters_.end()) {
            it->second.fetch_add(n, std::memory_order_relaxed);
            return;
        }
    }
    std::unique_lock lk(countersMu_);
    // try_emplace leaves a counter that another thread made between the two locks, so both
    // additions land.
    counters_.try_emplace(std::string(name), 0).first->second.fetch_add(n, std::memory_order_relaxed);
}

uint64_t Instruments::counter(std::string_view name) const {
    std::shared_lock lk(countersMu_);
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second.load();
}

std::map<std::string, uint64_t> Instruments::counters() const {
    std::shared_lock lk(countersMu_);
    std::map<std::string, uint64_t> out;
    // Each counter is read on its own, not as one instant across counters.
    for (const auto& [name, n] : counters_) out.emplace(name, n.load());
    return out;
}

void Instruments::resetCounters() {
    std::unique_lock lk(countersMu_);
    counters_.clear();
}

void Instruments::record(RecordedRequest r) {
    if (!recording_) return;
    // An oversized blob is dropped, but the request is still recorded.
    if (r.blob.size() > kRecordBlobCap) r.blob.clear();
    std::lock_guard lk(mu_);
    if (records_.size() >= kRecordCap) records_.pop_front();
    records_.push_back(std::move(r));
}

std::vector<RecordedRequest> Instruments::requests() const {
    std::lock_guard lk(mu_);
    return {records_.begin(), records_.end()};
}

void Instruments::clearRequests() {
    std::lock_guard lk(mu_);
    records_.clear();
}

void Instruments::setBeforeReply(ReplyHook hook) {
    std::lock_guard lk(mu_);
    // The flag changes under the lock together with the hook, and readers test it without the
    // lock.
    hasBeforeReply_ = bool(hook);
    beforeReply_ = std::move(hook);
}

void Instruments::beforeReply(const rt::Array& command) const {
    if (!hasBeforeReply_) return;
    ReplyHook hook;
    {
        std::lock_guard lk(mu_);
        // The hook is copied under the lock and called outside it, so a hook may set hooks itself
        // without deadlocking on the non-recursive mutex.
        hook = beforeReply_;
    }
    if (hook) hook(command);
}

void Instruments::setReplyRewrite(ReplyRewrite rewrite) {
    std::lock_guard lk(mu_);
    hasRewrite_ = bool(rewrite);
    rewriteReply_ = std::move(rewrite);
}

void Instruments::rewriteReply(const rt::Array& command, rt::Array& reply) const {
    if (!hasRewrite_) return;
    ReplyRewrite rewrite;
    {
        std::lock_guard lk(mu_);
        rewrite = rewriteReply_;
    }
    if (rewrite) rewrite(command, reply);
}

void Instruments::arm(Fault f, uint32_t times) { faults_[size_t(f)].store(times); }

bool Instruments::take(Fault f) {
    std::atomic<uint32_t>& n = faults_[size_t(f)];
    uint32_t cur = n.load();
    while (cur != 0) {
        // kAlways is never used up.
        if (cur == kAlways) return true;
        // On failure cur is reloaded, so concurrent takers each use one arming: with 2 armed, two
        // takes return true and a third returns false.
        if (n.compare_exchange_weak(cur, cur - 1)) return true;
    }
    return false;
}

bool Instruments::armed(Fault f) const { return faults_[size_t(f)].load() != 0; }

}  // namespace engine
