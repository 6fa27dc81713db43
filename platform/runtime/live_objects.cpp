#include "platform/runtime/live_objects.h"

#include <algorithm>
#include <mutex>

#include "platform/runtime/object.h"

namespace rt {
namespace {

// An intrusive list in building order: joining and leaving cost a few link
// updates under the lock, with no allocation. The links are stored masked, so
// that the register never makes a leaked object look reachable to a leak checker.
constexpr uintptr_t kLinkMask = uintptr_t(0xA5A5A5A5A5A5A5A5ull);

uintptr_t link(const Object* o) { return o ? reinterpret_cast<uintptr_t>(o) ^ kLinkMask : 0; }
Object* follow(uintptr_t v) { return v ? reinterpret_cast<Object*>(v ^ kLinkMask) : nullptr; }

struct List {
    std::mutex mu;
    uintptr_t head = 0;
    uintptr_t tail = 0;
    size_t count = 0;
};

List& list() {
    static List* l = new List;
    return *l;
}

}  // namespace

void LiveObjectList::join(Object& o) noexcept {
    List& l = list();
    std::lock_guard lk(l.mu);
    o.livePrev_ = l.tail;
    o.liveNext_ = 0;
    if (Object* last = follow(l.tail)) last->liveNext_ = link(&o);
    else l.head = link(&o);
    l.tail = link(&o);
    ++l.count;
}

void LiveObjectList::leave(Object& o) noexcept {
    List& l = list();
    std::lock_guard lk(l.mu);
    if (Object* prev = follow(o.livePrev_)) prev->liveNext_ = o.liveNext_;
    else l.head = o.liveNext_;
    if (Object* next = follow(o.liveNext_)) next->livePrev_ = o.livePrev_;
    else l.tail = o.livePrev_;
    o.livePrev_ = o.liveNext_ = 0;
    --l.count;
}

size_t LiveObjectCount() {
    List& l = list();
    std::lock_guard lk(l.mu);
    return l.count;
}

std::vector<LiveObjectInfo> LiveObjects(size_t limit) { return LiveObjectList::snapshot(limit); }

std::vector<LiveObjectInfo> LiveObjectList::snapshot(size_t limit) {
    List& l = list();
    std::lock_guard lk(l.mu);
    std::vector<LiveObjectInfo> out;
    out.reserve(std::min(limit, l.count));
    // Only what never changes after construction is read, and the reference count,
    // which is atomic: another thread may be using the object meanwhile.
    for (const Object* o = follow(l.head); o && out.size() < limit; o = follow(o->liveNext_))
        out.push_back(LiveObjectInfo{o, o->className(), sizeof(Object) + o->ivarCount() * sizeof(Usual), &o->refs,
                                     o->refs.load(std::memory_order_relaxed)});
    return out;
}

}  // namespace rt
