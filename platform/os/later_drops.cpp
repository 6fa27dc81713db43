#include "platform/os/later_drops.h"

#include <utility>

namespace os {
namespace {

thread_local LaterDrops* t_holder = nullptr;

}  // namespace

LaterDrops::LaterDrops() : outer_(t_holder) { t_holder = this; }

LaterDrops::~LaterDrops() {
    t_holder = outer_;
    // What the drops let go may park more: with this holder gone, it goes at once.
    std::vector<std::shared_ptr<void>> parked = std::move(parked_);
    parked.clear();
}

void dropLater(std::shared_ptr<void> thing) {
    if (LaterDrops* h = t_holder) h->parked_.push_back(std::move(thing));
}

}  // namespace os
