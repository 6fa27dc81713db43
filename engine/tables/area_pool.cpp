/*
 * Hands out process-wide work area numbers from the highest down and keeps each in a shared set
 * until its lease is destroyed. Leases are also counted per share holder, so a thread running
 * under an AreaShare cannot take more than the holder's limit. An AreaShare makes itself the
 * thread's current share and restores the previous one when it ends, so shares nest. All pool
 * state changes under one mutex.
 */
#include "engine/tables/area_pool.h"

#include <map>
#include <mutex>
#include <set>

#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

struct Pool {
    std::mutex mu;
    std::set<uint32_t> taken;
    std::map<std::string, uint32_t> held;  // areas by share holder
};

Pool& pool() {
    // The pool is never deleted, so leases destroyed during static destruction still find it.
    static Pool* p = new Pool;
    return *p;
}

thread_local const AreaShare* t_share = nullptr;

}  // namespace

AreaShare::AreaShare(const std::string& holder, uint32_t limit)
    : holder_(rt::upper(holder)), limit_(limit), previous_(t_share) {
    t_share = this;
}

AreaShare::~AreaShare() { t_share = previous_; }

AreaLease AreaLease::take(rt::Symbol method) {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    const AreaShare* share = t_share;
    if (share) {
        auto it = p.held.find(share->holder_);
        // The limit is checked before any search; a limit of 0 refuses every take under that
        // share.
        if (it != p.held.end() && it->second >= share->limit_)
            throw ServerError(proto::kErrCallFailed,
                              "No work area is left for this user: a user may hold " + std::to_string(share->limit_) +
                                  " at once over all of its sessions",
                              method);
    }
    // Numbers already leased, or in use by the runtime, are skipped from kMaxAreas down to 1.
    for (uint32_t n = rdd::kMaxAreas; n >= 1; --n) {
        if (p.taken.count(n) || rdd::usedArea(n)) continue;
        p.taken.insert(n);
        if (!share) return AreaLease(n, {});
        ++p.held[share->holder_];
        return AreaLease(n, share->holder_);
    }
    throw ServerError(proto::kErrCallFailed, "No work area is left", method);
}

AreaLease::~AreaLease() {
    // Number 0 marks an empty or moved-from lease, which has nothing to release.
    if (!number_) return;
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    p.taken.erase(number_);
    if (holder_.empty()) return;
    auto it = p.held.find(holder_);
    // A holder's count is erased once it drops to zero, so the map holds only holders with live
    // leases.
    if (it != p.held.end() && --it->second == 0) p.held.erase(it);
}

AreaLease& AreaLease::operator=(AreaLease&& o) noexcept {
    if (this != &o) {
        // The old contents move into a temporary, which releases the previously held area when the
        // if block ends, after this lease has taken over o's.
        AreaLease gone(std::move(*this));
        number_ = o.number_;
        holder_ = std::move(o.holder_);
        o.number_ = 0;
    }
    return *this;
}

}  // namespace engine
