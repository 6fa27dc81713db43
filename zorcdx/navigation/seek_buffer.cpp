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

bool expired(const SeekEntry& e, uint32_t now) { return e.expiry == 0 || int32_t(now - e.expiry) > 0; }

void clear(SeekEntry& e) {
    e.key = rt::Usual();
    e.keyHash = 0;
    e.recno = 0;
    e.expiry = 0;
}

// Keys of one kind and, for strings, one text hash alike: a walk over many
// buffered keys compares the few whose hash matches.
uint64_t hashOfKey(const rt::Usual& key) {
    const uint64_t kind = uint64_t(rt::valType(key));
    if (!key.isString()) return kind;
    return std::hash<std::string_view>{}(key.str()) ^ (kind << 56);
}

// Strings match only exactly; other keys by the runtime's equality, never across kinds.
bool sameKey(const rt::Usual& key, const rt::Usual& stored) {
    if (rt::valType(key) != rt::valType(stored)) return false;
    if (key.isString()) return key.str() == stored.str();
    return rt::looseEquals(key, stored, rt::setExact());
}

}  // namespace

bool __RecSeekBuffer(rdd::WorkArea* a, const rt::Usual& key, bool, bool last, bool& found) {
    AreaInfo* info = areaInfo(a);
    if (!info) return true;
    const uint32_t now = os::GetTickCount();
    const uint64_t hash = hashOfKey(key);
    SeekEntry* match = nullptr;
    for (auto& slot : info->lpSeekBuffer) {
        if (!slot) break;
        SeekEntry& e = *slot;
        if (e.key.isNil()) continue;
        if (expired(e, now)) {
            clear(e);
            continue;
        }
        if (e.keyHash == hash && e.last == last && sameKey(key, e.key)) {
            match = &e;
            break;
        }
    }
    if (!match || expired(*match, os::GetTickCount())) return false;
    const bool wasFound = match->found;
    if (zorGoTo(a, match->recno) != rdd::SUCCESS) {
        found = false;
        return false;
    }
    found = wasFound;
    return true;
}

bool __RecSeekBufferAdd(rdd::WorkArea* a, const rt::Usual& key, bool found, bool last) {
    AreaInfo* info = areaInfo(a);
    if (!info) return true;
    std::unique_ptr<SeekEntry>* slot = nullptr;
    for (auto& s : info->lpSeekBuffer) {
        if (!s || s->key.isNil()) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        size_t used = info->lpSeekBuffer.size();
        info->lpSeekBuffer.resize(used + kSeekBufferStep);
        slot = &info->lpSeekBuffer[used];
    }
    if (!*slot) *slot = std::make_unique<SeekEntry>();
    SeekEntry& e = **slot;
    e.key = key;
    e.keyHash = hashOfKey(key);
    e.last = last;
    e.recno = a->lRecno;
    e.found = found;
    e.expiry = 0;
    if (found) {
        e.expiry = os::GetTickCount() + kSeekBufferLifeMs;
        if (e.expiry == 0) e.expiry = 1;
    }
    return true;
}

void __RecSeekBufferInvalidate(rdd::WorkArea* a, uint32_t n) {
    AreaInfo* info = areaInfo(a);
    if (!info) return;
    for (auto& slot : info->lpSeekBuffer) {
        if (slot && !slot->key.isNil() && slot->recno == n) {
            slot->expiry = 0;
            return;
        }
    }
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
