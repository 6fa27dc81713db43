// The driver's private information codes (the Info slot). Codes it does not
// answer go to the parent unchanged.
#include <string>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/support.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"

namespace lumcdx::driver {
namespace {

enum PrivateCode : uint32_t {
    kCheckRowId = 2130,
    kFindRowId = 2201,
    kStampHex = 2280,
    kRowIdCounter = 2284,
    kLastRowId = 2286,
};

// 2201: the record number of the row with an id, 0 when none; the area stays there.
int findRowId(rdd::WorkArea* a, rt::Usual* value) {
    if (value->isNil()) return rdd::FAILURE;
    const uint32_t id = uint32_t(value->toInt64());
    *value = rt::Usual(int32_t(0));
    if (lumGoCold(a) != rdd::SUCCESS || __VerifyRowIdHealth(a) != rdd::SUCCESS) return rdd::FAILURE;
    rdd::AreaSelection selected(a->uiArea);
    const uint32_t savedOrder = a->uiOrder;
    bool focused = false;
    trapped([&] {
        rdd::OrdSetFocus(rt::Usual(kPrimaryOrder));
        focused = rdd::OrdName() == kPrimaryOrder;
    });
    if (!focused) return rdd::FAILURE;
    bool found = false;
    trapped([&] { found = rdd::DbSeek(rt::Usual(int32_t(id)), rt::Usual(false)); });
    a->fFound = found;
    *value = rt::Usual(int32_t(found && !a->fEof ? a->lRecno : 0));
    trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    return rdd::SUCCESS;
}

bool isWholeNumber(const rt::Usual& v) {
    if (v.isInteger()) return true;
    if (!v.isFloat()) return false;
    double d = v.asDouble();
    return d == double(int64_t(d)) && d >= -2147483648.0 && d <= 4294967295.0;
}

// 2284: NIL reads the counter; a whole number sets it under the counter lock.
int rowIdCounter(rdd::WorkArea* a, rt::Usual* value) {
    if (value->isNil()) {
        uint32_t counter = 0;
        if (!readRowIdCounter(a, counter)) return rdd::FAILURE;
        *value = rt::Usual::flt(double(counter), 0, 0);
        if (counter <= 0x7FFFFFFFu) *value = rt::Usual(int32_t(counter));
        return rdd::SUCCESS;
    }
    if (a->fReadOnly) return rdd::FAILURE;
    if (!isWholeNumber(*value)) return rdd::SUCCESS;
    CounterLock lock(a);
    if (!lock.acquire()) return rdd::FAILURE;
    return writeRowIdCounter(a, uint32_t(int64_t(value->toInt64()))) ? rdd::SUCCESS : rdd::FAILURE;
}

// 2286: the __ROW_UID of the last row in the current order.
int lastRowId(rdd::WorkArea* a, rt::Usual* value) {
    LumArea* st = lumArea(a);
    const uint32_t savedRecno = a->lRecno;
    const uint32_t savedOrder = a->uiOrder;
    if (__VerifyRowIdHealth(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!st->UIFLDUID) {
        *value = rt::Usual(int32_t(0));
        return rdd::SUCCESS;
    }
    int result = parent<rdd::Slot::GoBottom>(a);
    if (result == rdd::SUCCESS) result = lumGetValue(a, st->UIFLDUID - 1, value);
    {
        rdd::AreaSelection selected(a->uiArea);
        trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    }
    lumGoto(a, savedRecno);
    return result == rdd::SUCCESS ? rdd::SUCCESS : rdd::FAILURE;
}

}  // namespace

int lumINFO(rdd::WorkArea* a, uint32_t code, rt::Usual* value) {
    LumArea* st = lumArea(a);
    if (!value || !st) return parent<rdd::Slot::Info>(a, code, value);
    switch (code) {
        case kFindRowId: return findRowId(a, value);
        case kStampHex: *value = rt::Usual(stampHex(*value)); return rdd::SUCCESS;
        case kRowIdCounter: return rowIdCounter(a, value);
        case kLastRowId: return lastRowId(a, value);
        case kCheckRowId:
            if (__CheckRecordRowId(a) != rdd::SUCCESS) return rdd::FAILURE;
            return parent<rdd::Slot::Info>(a, code, value);
        default: return parent<rdd::Slot::Info>(a, code, value);
    }
}

}  // namespace lumcdx::driver
