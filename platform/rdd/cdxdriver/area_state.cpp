// "_DBFCDX": the per-area state, the sharing protocol of a bag use, the order
// list and its look-ups, and index errors.
#include <array>
#include <exception>

#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"
#include "platform/os/region_lock.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/bag_lock.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace rdd::cdxdrv {
namespace {

bool validArea(const WorkArea* a) { return a && a->uiArea >= 1 && a->uiArea <= kMaxAreas; }

std::string fileStem(std::string_view path) {
    size_t slash = path.find_last_of("\\/:");
    if (slash != std::string_view::npos) path = path.substr(slash + 1);
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return rt::upper(path);
}

}  // namespace

OpenBag::~OpenBag() {
    bag.reset();
    if (handle > 0) os::FClose(handle);
}

// Constant-initialised and never destroyed: areas may close during exit.
constinit std::array<CdxArea*, kMaxAreas> areaStates{};

CdxArea& makeState(const WorkArea* a) {
    CdxArea*& slot = areaStates[a->uiArea - 1];
    CdxArea* old = slot;
    slot = new CdxArea;
    delete old;
    return *slot;
}

void dropState(const WorkArea* a) {
    if (!validArea(a)) return;
    CdxArea* old = areaStates[a->uiArea - 1];
    areaStates[a->uiArea - 1] = nullptr;
    delete old;
}

bool lockBagFile(int handle, bool shared) {
    static_assert(kBagTurnstileOffset == kBagLockOffset + kBagLockLength);
    if (shared) {
        // A reader takes the bag's byte and the turnstile in one lock, which
        // waits while a writer holds either, and lets the turnstile go: two
        // calls for the three of passing the turnstile first.
        if (!os::lockRegionShared(handle, kBagLockOffset, kBagLockLength + 1, kBagLockWaitMs)) return false;
        os::FFUnLockTail(handle, kBagLockOffset, kBagLockLength + 1, kBagLockLength);
        return true;
    }
    // A writer that finds the bag free takes it in one call: the turnstile
    // only keeps readers out while a writer waits.
    if (os::FFLock(handle, kBagLockOffset, kBagLockLength)) return true;
    if (os::FError() != os::FERR_LOCK_VIOLATION) return false;
    // A writer holds the turnstile while it waits for the readers to leave.
    if (!os::lockRegion(handle, kBagTurnstileOffset, 1, kBagLockWaitMs)) return false;
    bool locked = os::lockRegion(handle, kBagLockOffset, kBagLockLength, kBagLockWaitMs);
    const int error = os::FError();
    os::FFUnLock(handle, kBagTurnstileOffset, 1);
    if (!locked) os::setFError(error);
    return locked;
}

void letGoKept(OpenBag& bag) {
    if (!bag.parked) return;
    bag.parked = false;
    os::FFUnLock(bag.handle, kBagLockOffset, kBagLockLength);
}

BagUse::BagUse(WorkArea* a, OpenBag& bag, Access access)
    : area_(a), bag_(bag), exceptions_(std::uncaught_exceptions()) {
    CdxArea* st = stateOf(a);
    if (st) st->noteBag(bag);
    if (!a->fShared) {
        if (access != Rebuild && bag.bag->broken())
            throw cdx::CdxError("a change of the index failed half way; rebuild the index");
        if (access != Rebuild && bag.bag->interruptedBy()) recoverBag(a, bag);
        return;
    }
    if (bag.parked && access == Read) {
        // Held since this process's own change, which nobody could follow
        // with one of theirs: the bag is up to date as it stands.
        bag.parked = false;
        locked_ = true;
        shared_ = true;
        return;
    }
    letGoKept(bag);
    if (bag.holds) {
        if (access != Read && bag.holdShared) {
            // The hold's shared lock becomes exclusive for the change: let go,
            // then take it again as a writer and read what others did meanwhile.
            os::FFUnLock(bag.handle, kBagLockOffset, kBagLockLength);
            bag.holdShared = false;
            lockAndRefresh(false);
            locked_ = false;  // the hold lets it go
        }
        if (access == Change) guard_.emplace(*bag.bag);
        return;
    }
    lockAndRefresh(access == Read);
    try {
        if (access != Rebuild && bag.bag->interruptedBy()) {
            // Building the bag again writes it: that needs the lock exclusive.
            // A read-only area writes a private stand-in under its shared lock.
            if (shared_ && !a->fReadOnly) {
                unlock();
                lockAndRefresh(false);
            }
            if (bag.bag->interruptedBy()) recoverBag(a, bag);
        }
    } catch (...) {
        unlock();
        throw;
    }
    if (access == Change) guard_.emplace(*bag.bag);
}

void BagUse::lockAndRefresh(bool shared) {
    if (!lockBagFile(bag_.handle, shared)) throw BagLockError("index lock failed: " + bag_.path);
    locked_ = true;
    shared_ = shared;
    try {
        if (bag_.bag->refresh()) {
            // What the orders knew of the tags' contents is another process's now,
            // and so is where the cursor stood: the record's key may have moved.
            CdxArea* st = stateOf(area_);
            for (auto& o : st->orders)
                if (o->bag == &bag_) o->shadowed.reset();
            st->forgetCursor();
            if (syncOrders(area_) != SUCCESS) throw cdx::CdxError("orders of " + bag_.path + " unusable");
        }
        if (bag_.standIn) followOwnFile(area_, bag_);
    } catch (...) {
        unlock();
        throw;
    }
}

void BagUse::unlock() {
    if (locked_) os::FFUnLock(bag_.handle, kBagLockOffset, kBagLockLength);
    locked_ = false;
}

bool BagUse::park() {
    const CdxArea* st = stateOf(area_);
    // One bag only (the common case): with several, a read would hold one it
    // kept while it takes the others. In natural order nothing after the
    // use reads the bag: keeping would only add a call.
    if (!locked_ || !st || !st->keepChanged || st->bags.size() != 1 || bag_.holds || !area_->uiOrder ||
        std::uncaught_exceptions() != exceptions_)
        return false;
    const cdx::Bag& b = *bag_.bag;
    if (b.marked() || b.broken() || b.interruptedBy()) return false;
    // A read's lock is shared already (a commit that moved no key read the
    // bag, and its reply reads it again); a change's is made shared.
    if (!shared_ && !os::FFShareLock(bag_.handle, kBagLockOffset, kBagLockLength)) return false;
    locked_ = false;
    bag_.parked = true;
    return true;
}

BagUse::~BagUse() {
    if (!park()) unlock();
}

void BagUse::markUpdate() {
    if (!bag_.bag->marked()) bag_.bag->markUpdate(writerMark());
}

void BagUse::commit() {
    if (area_->fShared) bag_.bag->endUpdate();
}

bool Order::describes(const cdx::Tag& t) const {
    return tag == &t && headerOffset == t.headerOffset() && name == t.name() && keyText == t.keyExpression() &&
           forText == t.forExpression();
}

int prepareOrder(WorkArea* a, Order& order) {
    order.headerOffset = order.tag->headerOffset();
    order.name = order.tag->name();
    order.keyText = order.tag->keyExpression();
    order.forText = order.tag->forExpression();
    if (dispatch<Slot::Compile>(a, order.tag->keyExpression()) != SUCCESS) return FAILURE;
    order.keyBlock = resultItem(a);
    order.forBlock = rt::Usual();
    const std::string& forText = order.tag->forExpression();
    if (!rt::trimView(forText).empty()) {
        if (dispatch<Slot::Compile>(a, forText) != SUCCESS) return FAILURE;
        order.forBlock = resultItem(a);
    }
    if (dispatch<Slot::EvalBlock>(a, order.keyBlock) != SUCCESS) return FAILURE;
    std::optional<cdx::KeyType> type = keyTypeOf(resultItem(a));
    if (!type)
        return raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Invalid key type: " + order.tag->keyExpression(),
                                 order.bag->path, "ORDERLISTADD"});
    order.type = *type;
    order.tag->setKeyType(*type);
    return SUCCESS;
}

int syncOrders(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!st) return FAILURE;
    const Order* current = controlling(a);
    const OpenBag* currentBag = current ? current->bag : nullptr;
    const std::string currentName = current ? current->name : std::string();
    // Orders whose tag stays keep their state; the others are made first, so
    // that a failure leaves the list as it was.
    std::vector<std::unique_ptr<Order>> made;
    std::vector<std::pair<Order*, bool>> plan;  // the order, whether it is new
    for (auto& bag : st->bags) {
        for (cdx::Tag* tag : bag->bag->tags()) {
            Order* kept = nullptr;
            for (auto& o : st->orders)
                if (o && o->bag == bag.get() && o->describes(*tag)) kept = o.get();
            if (kept) {
                plan.emplace_back(kept, false);
                continue;
            }
            auto order = std::make_unique<Order>();
            order->bag = bag.get();
            order->tag = tag;
            if (prepareOrder(a, *order) != SUCCESS) return FAILURE;
            plan.emplace_back(order.get(), true);
            made.push_back(std::move(order));
        }
    }
    std::vector<std::unique_ptr<Order>> next;
    size_t madeIndex = 0;
    for (auto& [order, fresh] : plan) {
        if (fresh) {
            next.push_back(std::move(made[madeIndex++]));
            continue;
        }
        for (auto& o : st->orders)
            if (o.get() == order) next.push_back(std::move(o));
    }
    st->orders = std::move(next);
    a->uiOrder = 0;
    for (size_t i = 0; i < st->orders.size(); ++i)
        if (current && st->orders[i].get() == current) a->uiOrder = uint32_t(i + 1);
    if (a->uiOrder) return SUCCESS;
    st->forgetCursor();
    // A controlling tag read anew (another area of the process changed the
    // bag) stays the controlling order: the tag of its name in its bag.
    for (size_t i = 0; i < st->orders.size() && currentBag; ++i)
        if (st->orders[i]->bag == currentBag && st->orders[i]->name == currentName) a->uiOrder = uint32_t(i + 1);
    return SUCCESS;
}

OpenBag* findBag(WorkArea* a, std::string_view name) {
    CdxArea* st = stateOf(a);
    std::string_view wanted = rt::trimView(name);
    if (!st || wanted.empty()) return nullptr;
    std::string full = bagPath(a, wanted);
    for (auto& bag : st->bags)
        if (rt::upper(bag->path) == rt::upper(full) || os::handlePath(bag->handle) == os::mapPath(full)) return bag.get();
    // A name without folder or extension stands for the bag of that name.
    if (wanted.find_first_of("\\/:.") == std::string_view::npos)
        for (auto& bag : st->bags)
            if (fileStem(bag->path) == rt::upper(wanted)) return bag.get();
    return nullptr;
}

uint32_t resolveOrder(WorkArea* a, const rt::Usual& order, rt::Symbol bag) {
    CdxArea* st = stateOf(a);
    if (!st || st->suspended) return 0;
    if (order.isNil()) return a->uiOrder <= st->orders.size() ? a->uiOrder : 0;
    if (order.isNumeric()) {
        long long n = order.toInt64();
        return n >= 1 && uint64_t(n) <= st->orders.size() ? uint32_t(n) : 0;
    }
    std::string_view name = order.isSymbol() ? order.asSymbol().name() : rt::trimView(order.str());
    if (!order.isString() && !order.isSymbol()) return 0;
    if (name.empty()) return 0;
    OpenBag* only = bag ? findBag(a, bag.name()) : nullptr;
    std::string wanted = rt::upper(name);
    for (size_t i = 0; i < st->orders.size(); ++i) {
        const Order& o = *st->orders[i];
        if (only && o.bag != only) continue;
        if (rt::upper(o.tag->name()) == wanted) return uint32_t(i + 1);
    }
    return 0;
}

int indexError(WorkArea* a, const std::string& what, const std::string& file, const char* operation) {
    CdxArea* st = stateOf(a);
    std::string name = !file.empty() ? file : st ? st->lastBagPath : std::string();
    return raiseRddError(a, {rt::EG_CORRUPTION, EDB_CORRUPT, "Corruption detected: " + what, name, operation});
}

int lockError(WorkArea* a, const std::string& what, const char* operation) {
    CdxArea* st = stateOf(a);
    return raiseRddError(a, {rt::EG_LOCK, EDB_LOCK, what, st ? st->lastBagPath : std::string(), operation});
}

}  // namespace rdd::cdxdrv
