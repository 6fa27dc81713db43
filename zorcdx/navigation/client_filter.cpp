#include "zorcdx/navigation/client_filter.h"

#include <algorithm>
#include <climits>

#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/area_table.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/replies/order_infos.h"

namespace zorcdx {
namespace {

// The value of a block evaluated on the area's record; NIL when the
// evaluation failed (its error raised as the local driver raises it).
rt::Usual evaluated(rdd::WorkArea* a, const rt::Usual& block) {
    if (callParent<rdd::Slot::EvalBlock>(a, block) != rdd::SUCCESS) return rt::Usual();
    return rdd::resultItem(a);
}

// Runs `body` and puts the area back on its record with its flags; the
// children of its relations do not follow the walk, as on the local driver.
template <class F>
int keepingPlace(rdd::WorkArea* a, F&& body) {
    rdd::base::KeptChildren kept(a);
    const uint32_t back = a->lRecno;
    const bool bof = a->fBof, eof = a->fEof, found = a->fFound;
    int r = body();
    // Past the end it keeps the record number it stood on, which another
    // user's append may have made a record: the end of file is gone to.
    if (zorGoTo(a, eof ? 0 : back) != rdd::SUCCESS) return rdd::FAILURE;
    if (eof) a->lRecno = back;
    a->fBof = bof;
    a->fEof = eof;
    a->fFound = found;
    return r;
}

// Walks the records shown from the top; `each` answers false to stop.
template <class F>
int walkShown(rdd::WorkArea* a, F&& each) {
    if (zorGoTop(a) != rdd::SUCCESS) return rdd::FAILURE;
    for (uint32_t n = 1; !a->fEof && n <= a->lRecCount + 1; ++n) {
        if (!each(n)) break;
        if (zorSkip(a, 1) != rdd::SUCCESS) return rdd::FAILURE;
    }
    return rdd::SUCCESS;
}

}  // namespace

bool clientFiltered(const rdd::WorkArea* a) {
    const AreaInfo* info = areaInfo(a);
    return info && a->fFilter && !info->uClientFilter.isNil();
}

bool clientVisible(rdd::WorkArea* a) {
    const AreaInfo* info = areaInfo(a);
    if (!info || a->fEof || info->uClientFilter.isNil()) return true;
    rt::Usual shown = evaluated(a, info->uClientFilter);
    return shown.isLogic() && shown.asLogic();
}

bool clientKeyMatches(rdd::WorkArea* a, const rt::Usual& key) {
    AreaInfo* info = areaInfo(a);
    const uint32_t n = info ? info->nCurrentOrder : 0;
    if (n == 0 || n > kMaxOrders) return false;
    const OrderDescription* d = info->lpOrderInfo[n - 1].get();
    if (!d) d = _Zor_GetOrderInfo(a, n, rt::Usual(), rt::Usual());
    if (!d || callParent<rdd::Slot::Compile>(a, d->cExpression) != rdd::SUCCESS) return false;
    const rt::Usual value = evaluated(a, rdd::resultItem(a));
    if (key.isString() && value.isString()) {
        // A key sought by its beginning; one longer than the order's keys by theirs.
        std::string_view k = value.str(), sought = key.str();
        if (sought.size() > k.size()) sought = sought.substr(0, k.size());
        return k.compare(0, sought.size(), sought) == 0;
    }
    if (key.isNumeric() && value.isNumeric()) return key.asDouble() == value.asDouble();
    if (key.isDate() && value.isDate()) return key.asDate() == value.asDate();
    if (key.isLogic() && value.isLogic()) return key.asLogic() == value.asLogic();
    return false;
}

int clientKeyPosition(rdd::WorkArea* a, rt::Usual& answer) {
    answer = rt::Usual(int32_t(0));
    // A record the block hides has no position: no walk needed to say so.
    if (a->fEof || !clientVisible(a)) return rdd::SUCCESS;
    const uint32_t current = a->lRecno;
    uint32_t position = 0;
    int r = keepingPlace(a, [&] {
        return walkShown(a, [&](uint32_t n) {
            if (a->lRecno == current) position = n;
            return position == 0;
        });
    });
    answer = rt::Usual(int32_t(position));
    return r;
}

int clientKeyCount(rdd::WorkArea* a, rt::Usual& answer) {
    uint32_t count = 0;
    int r = keepingPlace(a, [&] {
        return walkShown(a, [&](uint32_t n) {
            count = n;
            return true;
        });
    });
    answer = rt::Usual(int32_t(count));
    return r;
}

int clientKeyGoto(rdd::WorkArea* a, const rt::Usual& position, rt::Usual& answer) {
    const long long n = position.isNumeric() ? position.toInt64() : 0;
    answer = rt::Usual(false);
    // No n-th record shown: the end of file, as on the local driver.
    int r = n <= 0 ? rdd::SUCCESS : zorGoTop(a);
    if (r == rdd::SUCCESS && n > 1 && !a->fEof) r = zorSkip(a, int32_t(std::min<long long>(n - 1, INT32_MAX)));
    if (r == rdd::SUCCESS && (n <= 0 || a->fEof)) r = zorGoTo(a, 0);
    if (r != rdd::SUCCESS) return rdd::FAILURE;
    if (!a->fEof) a->fBof = false;
    answer = rt::Usual(!a->fEof);
    return rdd::SUCCESS;
}

}  // namespace zorcdx
