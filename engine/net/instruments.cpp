#include "engine/net/instruments.h"

namespace engine {

void Instruments::count(std::string_view name, uint64_t n) {
    std::lock_guard lk(mu_);
    auto it = counters_.find(name);
    if (it == counters_.end()) counters_.emplace(std::string(name), n);
    else it->second += n;
}

uint64_t Instruments::counter(std::string_view name) const {
    std::lock_guard lk(mu_);
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second;
}

std::map<std::string, uint64_t> Instruments::counters() const {
    std::lock_guard lk(mu_);
    return {counters_.begin(), counters_.end()};
}

void Instruments::resetCounters() {
    std::lock_guard lk(mu_);
    counters_.clear();
}

void Instruments::record(RecordedRequest r) {
    if (!recording_) return;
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
    beforeReply_ = std::move(hook);
}

void Instruments::beforeReply(const rt::Array& command) const {
    ReplyHook hook;
    {
        std::lock_guard lk(mu_);
        hook = beforeReply_;
    }
    if (hook) hook(command);
}

void Instruments::setReplyRewrite(ReplyRewrite rewrite) {
    std::lock_guard lk(mu_);
    rewriteReply_ = std::move(rewrite);
}

void Instruments::rewriteReply(const rt::Array& command, rt::Array& reply) const {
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
        if (cur == kAlways) return true;
        if (n.compare_exchange_weak(cur, cur - 1)) return true;
    }
    return false;
}

bool Instruments::armed(Fault f) const { return faults_[size_t(f)].load() != 0; }

}  // namespace engine
