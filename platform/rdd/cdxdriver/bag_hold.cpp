#include "platform/rdd/cdxdriver/bag_hold.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/cdxdriver/layer.h"

namespace rdd {

struct BagHold::Held {
    WorkArea* area;
    std::vector<std::unique_ptr<cdxdrv::BagUse>> uses;
    std::vector<cdxdrv::OpenBag*> bags;
};

BagHold::BagHold(WorkArea* a) {
    cdxdrv::CdxArea* st = cdxdrv::stateOf(a);
    if (!a || !a->fShared || !st || st->bags.empty() || st->suspended) return;
    // In the order every use of several bags takes them. A lone bag needs no
    // order, nor its path (a look into the process's file table under its lock).
    std::vector<cdxdrv::OpenBag*> order;
    order.reserve(st->bags.size());
    if (st->bags.size() == 1) {
        order.push_back(st->bags.front().get());
    } else {
        std::vector<std::pair<std::string, cdxdrv::OpenBag*>> named;
        for (auto& bag : st->bags) named.emplace_back(os::handlePath(bag->handle), bag.get());
        std::sort(named.begin(), named.end());
        for (auto& [path, bag] : named) order.push_back(bag);
    }
    auto held = std::make_unique<Held>();
    held->area = a;
    held->uses.reserve(order.size());
    held->bags.reserve(order.size());
    try {
        for (cdxdrv::OpenBag* bag : order) {
            if (bag->holds) continue;
            held->uses.push_back(std::make_unique<cdxdrv::BagUse>(a, *bag, cdxdrv::BagUse::Read));
            held->bags.push_back(bag);
        }
    } catch (...) {
        // Each read inside then meets the fault itself and reports it.
        return;
    }
    for (size_t i = 0; i < held->bags.size(); ++i) {
        ++held->bags[i]->holds;
        held->bags[i]->holdShared = held->uses[i]->shared();
    }
    held_ = std::move(held);
}

BagHold::~BagHold() {
    if (!held_) return;
    cdxdrv::CdxArea* st = cdxdrv::stateOf(held_->area);
    for (size_t i = 0; i < held_->bags.size(); ++i) {
        cdxdrv::OpenBag* bag = held_->bags[i];
        bool open = st && std::any_of(st->bags.begin(), st->bags.end(), [&](auto& b) { return b.get() == bag; });
        if (open) {
            if (--bag->holds == 0) bag->holdShared = false;
        } else {
            // A bag closed meanwhile took its lock with its handle.
            held_->uses[i]->forgetLock();
        }
    }
}

namespace {

// The newest object alive on this thread; each names the one before it. A
// plain pointer: a wait in a destructor as the thread ends still finds it.
thread_local KeepChangedBags* newestKeep = nullptr;

void letGoBeforeWaiting() {
    for (KeepChangedBags* k = newestKeep; k; k = k->older()) k->letGo();
}

}  // namespace

KeepChangedBags::KeepChangedBags(WorkArea* a)
    : area_(a), state_(cdxdrv::stateOf(a)), generation_(a ? a->dwGeneration : 0) {
    static const bool hooked = (os::setBeforeLockWait(letGoBeforeWaiting), true);
    (void)hooked;
    if (state_) ++state_->keepChanged;
    older_ = newestKeep;
    newestKeep = this;
}

KeepChangedBags::~KeepChangedBags() {
    for (KeepChangedBags** at = &newestKeep; *at; at = &(*at)->older_)
        if (*at == this) {
            *at = older_;
            break;
        }
    cdxdrv::CdxArea* st = live();
    if (!st) return;
    if (st->keepChanged) --st->keepChanged;
    if (!st->keepChanged) letGo();
}

cdxdrv::CdxArea* KeepChangedBags::live() const {
    cdxdrv::CdxArea* st = cdxdrv::stateOf(area_);
    return st && st == state_ && area_->dwGeneration == generation_ ? st : nullptr;
}

void KeepChangedBags::letGo() {
    if (cdxdrv::CdxArea* st = live())
        for (auto& bag : st->bags) cdxdrv::letGoKept(*bag);
}

std::optional<OrderStamp> heldOrderStamp(WorkArea* a) {
    cdxdrv::Order* order = cdxdrv::controlling(a);
    if (!order || !order->bag || !order->bag->bag) return std::nullopt;
    const cdxdrv::OpenBag& bag = *order->bag;
    if (a->fShared && bag.holds == 0) return std::nullopt;
    if (bag.bag->broken() || bag.bag->interruptedBy() || !order->describes(*order->tag)) return std::nullopt;
    return OrderStamp{order->tag, order->headerOffset, bag.bag->stamp()};
}

}  // namespace rdd
