#include "engine/tables/area_pool.h"

#include <mutex>
#include <set>

#include "platform/rdd/core/area_table.h"

namespace engine {
namespace {

struct Pool {
    std::mutex mu;
    std::set<uint32_t> taken;
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

AreaLease AreaLease::take() {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    for (uint32_t n = rdd::kMaxAreas; n >= 1; --n) {
        if (p.taken.count(n) || rdd::usedArea(n)) continue;
        p.taken.insert(n);
        return AreaLease(n);
    }
    return AreaLease();
}

AreaLease::~AreaLease() {
    if (!number_) return;
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    p.taken.erase(number_);
}

AreaLease& AreaLease::operator=(AreaLease&& o) noexcept {
    if (this != &o) {
        AreaLease gone(std::move(*this));
        number_ = o.number_;
        o.number_ = 0;
    }
    return *this;
}

}  // namespace engine
