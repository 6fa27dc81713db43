#include "zorcdx/navigation/seek_buffer.h"

#include <functional>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/usual.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/replies/record_reader.h"

namespace zorcdx {
namespace {

bool expired(uint32_t expiry, uint32_t now) { return expiry == 0 || int32_t(now - expiry) > 0; }

// Keys that can be equal hash alike: strings by their text, numbers by their
// value (an integer and a float of one value are equal), dates and logicals by
// theirs; the find-last flag is part of it.
uint64_t hashOfKey(const rt::Usual& key, bool last) {
    const uint64_t kind = uint64_t(uint8_t(rt::valType(key))) << 56;
    uint64_t h = kind;
    if (key.isString()) {
        h = std::hash<std::string_view>{}(key.str()) ^ kind;
    } else if (key.isNumeric()) {
        const double v = key.asDouble();
        h = std::hash<double>{}(v == 0 ? 0.0 : v) ^ kind;
    } else if (key.isDate()) {
        h = std::hash<int32_t>{}(key.asDate()) ^ kind;
    } else if (key.isLogic()) {
        h = kind + (key.asLogic() ? 1 : 0);
    }
    return last ? h ^ 0x9E3779B97F4A7C15ULL : h;
}

// Strings match only exactly; other keys by the runtime's equality, never across kinds.
bool sameKey(const rt::Usual& key, const rt::Usual& stored) {
    if (rt::valType(key) != rt::valType(stored)) return false;
    if (key.isString()) return key.str() == stored.str();
    return rt::looseEquals(key, stored, rt::setExact());
}

// Frees the slot's entry: the key is released, the index forgets it and the
// slot is the next to be taken if it is the lowest free one.
void clearSlot(SeekBuffer& b, uint32_t slot) {
    SeekEntry& e = *b.slots[slot];
    if (e.key.isNil()) return;
    auto [from, to] = b.byKey.equal_range(e.keyHash);
    for (auto it = from; it != to; ++it)
        if (it->second == slot) {
            b.byKey.erase(it);
            break;
        }
    e.key = rt::Usual();
    e.keyHash = 0;
    e.recno = 0;
    e.expiry = 0;
    b.freeSlots.push(slot);
}

// Entries expire in the order they were added (each lives as long): those
// whose time has come are cleared from the front.
void clearExpired(SeekBuffer& b, uint32_t now) {
    while (!b.byAge.empty() && expired(b.byAge.front().expiry, now)) {
        const SeekBuffer::Aged aged = b.byAge.front();
        b.byAge.pop_front();
        if (aged.slot < b.slots.size() && b.slots[aged.slot] && b.slots[aged.slot]->serial == aged.serial)
            clearSlot(b, aged.slot);
    }
}

}  // namespace

bool __RecSeekBuffer(rdd::WorkArea* a, const rt::Usual& key, bool, bool last, bool& found) {
    AreaInfo* info = areaInfo(a);
    if (!info) return true;
    SeekBuffer& b = info->lpSeekBuffer;
    const uint32_t now = os::GetTickCount();
    clearExpired(b, now);
    // The live entry of the key in the lowest slot, as a walk of the table
    // would meet it first; expired ones met on the way are cleared.
    const uint64_t hash = hashOfKey(key, last);
    uint32_t match = UINT32_MAX;
    std::vector<uint32_t> stale;
    auto [from, to] = b.byKey.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        const SeekEntry& e = *b.slots[it->second];
        if (expired(e.expiry, now)) stale.push_back(it->second);
        else if (it->second < match && e.last == last && sameKey(key, e.key)) match = it->second;
    }
    for (uint32_t slot : stale) clearSlot(b, slot);
    if (match == UINT32_MAX) return false;
    const SeekEntry& e = *b.slots[match];
    if (expired(e.expiry, os::GetTickCount())) return false;
    const bool wasFound = e.found;
    if (zorGoTo(a, e.recno) != rdd::SUCCESS) {
        found = false;
        return false;
    }
    found = wasFound;
    return true;
}

bool __RecSeekBufferAdd(rdd::WorkArea* a, const rt::Usual& key, bool found, bool last) {
    AreaInfo* info = areaInfo(a);
    if (!info) return true;
    SeekBuffer& b = info->lpSeekBuffer;
    const uint32_t now = os::GetTickCount();
    clearExpired(b, now);
    // A seek that did not find is never served again: it takes no entry (the
    // table is made all the same).
    if (b.slots.empty() || (found && b.freeSlots.empty())) {
        const size_t used = b.slots.size();
        b.slots.resize(used + kSeekBufferStep);
        for (size_t i = used; i < b.slots.size(); ++i) b.freeSlots.push(uint32_t(i));
    }
    // A NIL key would mark the entry free as it is stored.
    if (!found || key.isNil()) return true;
    const uint32_t slot = b.freeSlots.top();
    b.freeSlots.pop();
    std::unique_ptr<SeekEntry>& p = b.slots[slot];
    if (!p) p = std::make_unique<SeekEntry>();
    SeekEntry& e = *p;
    e.key = key;
    e.keyHash = hashOfKey(key, last);
    e.last = last;
    e.recno = a->lRecno;
    e.found = found;
    e.expiry = now + kSeekBufferLifeMs;
    if (e.expiry == 0) e.expiry = 1;
    e.serial = ++b.serials;
    b.byKey.emplace(e.keyHash, slot);
    b.byAge.push_back({slot, e.serial, e.expiry});
    return true;
}

void __RecSeekBufferInvalidate(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    // Every seek that landed on the record: its key may have changed, and a
    // second entry left alive (the other find-last flag, a shorter key) would
    // still send a seek to where the key no longer is.
    for (auto& slot : info->lpSeekBuffer.slots)
        if (slot && !slot->key.isNil() && slot->recno == n) slot->expiry = 0;
}

bool __RecSeek(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last) {
    AreaInfo* info = areaInfo(a);
    if (!info || info->nCurrentOrder == 0 || info->nCurrentOrder > kMaxOrders || soft) return false;
    const OrderDescription* d = info->lpOrderInfo[info->nCurrentOrder - 1].get();
    if (!d) {
        AddLog(rt::Usual(rt::ProcName(0) + " !!!!  pAreaInfo.lpOrderInfo[" + std::to_string(info->nCurrentOrder) +
                         "] null " + GetCallStackString()));
        return false;
    }
    rt::Usual block;
    if (!d->cExpression.empty() && callParent<rdd::Slot::Compile>(a, std::string_view(d->cExpression)) == rdd::SUCCESS)
        block = rdd::resultItem(a);
    // Positions run the way of the order: a descending order has its highest keys first.
    const bool descending = d->lDescending;
    const uint32_t count = a->lRecCount;
    bool found = false;
    int64_t mid = 0;
    auto keyAt = [&](int64_t position, rt::Usual& out) {
        uint32_t r = AreaPipeGetPosRecno(*info, uint32_t(position));
        if (r == 0 || zorGoTo(a, r) != rdd::SUCCESS) return false;
        if (!a->fValidBuffer) _zorReadFieldsEx2(a, false);
        out = __Eval(a, block);
        return true;
    };
    auto matches = [&](int64_t position) {
        rt::Usual k;
        return keyAt(position, k) && rt::opEqual(k, key).asLogic();
    };
    bool completed = guarded([&] {
        int64_t lo = 1, hi = count;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            rt::Usual k;
            if (!keyAt(mid, k)) break;
            if (rt::opEqual(k, key).asLogic()) {
                if (!last)
                    while (mid > 1 && matches(mid - 1)) --mid;
                else
                    while (mid < int64_t(count) && matches(mid + 1)) ++mid;
                uint32_t r = AreaPipeGetPosRecno(*info, uint32_t(mid));
                zorGoTo(a, r);
                if (!a->fValidBuffer) _zorReadFieldsEx2(a, false);
                found = true;
                break;
            }
            bool above = rt::opGreater(k, key).asLogic() != descending;
            if (above)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
    });
    if (!completed) XQOut(rt::ProcName(0) + " RECOVER qui");
    // Not found: the phantom record, without asking (a go-to past the count
    // would ask whether another user appended there).
    if (!found || mid < 1 || mid > int64_t(count)) _GotoPhantom(a);
    if (!a->fValidBuffer) _zorReadFieldsEx2(a, false);
    return found;
}

}  // namespace zorcdx
