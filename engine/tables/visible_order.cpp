#include "engine/tables/visible_order.h"

#include "platform/rdd/core/area_table.h"
#include "platform/runtime/settings.h"

namespace engine {

void VisibleOrder::refresh(ServedTable& table, rdd::WorkArea& a, uint64_t viewCount) {
    // A filter may look at any field: every write may change what it lets through.
    Key key{a.uiOrder, rt::setDeleted(), viewCount, a.fFilter ? table.writeCount() : table.changeCount(), a.lRecCount};
    if (valid_ && key == key_) return;
    key_ = key;
    valid_ = true;
    recnos_.clear();
    positions_.clear();
    identity_ = key.order == 0 && !key.deleted && !a.fFilter;
    identityCount_ = a.lRecCount;
    if (identity_) return;
    // Walk the view once from the top and come back to where the area stood.
    uint32_t back = a.lRecno;
    bool bof = a.fBof, eof = a.fEof, found = a.fFound;
    positions_.assign(a.lRecCount, 0);
    recnos_.reserve(a.lRecCount);
    rdd::dispatch<rdd::Slot::GoTop>(&a);
    while (!a.fEof && recnos_.size() < a.lRecCount) {
        if (a.lRecno >= 1 && a.lRecno <= positions_.size() && positions_[a.lRecno - 1] == 0) {
            recnos_.push_back(a.lRecno);
            positions_[a.lRecno - 1] = uint32_t(recnos_.size());
        }
        if (rdd::dispatch<rdd::Slot::Skip>(&a, 1) != rdd::SUCCESS) break;
    }
    rdd::dispatch<rdd::Slot::GoTo>(&a, back);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
}

uint32_t VisibleOrder::positionOf(uint32_t recno) const {
    if (identity_) return recno >= 1 && recno <= identityCount_ ? recno : 0;
    return recno >= 1 && recno <= positions_.size() ? positions_[recno - 1] : 0;
}

uint32_t VisibleOrder::recnoAt(uint32_t position) const {
    if (identity_) return position >= 1 && position <= identityCount_ ? position : 0;
    return position >= 1 && position <= recnos_.size() ? recnos_[position - 1] : 0;
}

}  // namespace engine
