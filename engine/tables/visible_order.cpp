#include "engine/tables/visible_order.h"

#include <algorithm>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/settings.h"

namespace engine {
namespace {

// An order information code of the controlling order, asked with deleted
// records counted: the order's own answer, one descent of its tag.
rt::Usual controllingOrderInfo(rdd::WorkArea& a, uint32_t code, const rt::Usual& value = {}) {
    rt::ThreadDeletedScope counted(false);
    rdd::DbOrderInfo info;
    info.itmOrder = rt::Usual(int32_t(a.uiOrder));
    info.itmNewVal = value;
    if (rdd::dispatch<rdd::Slot::OrderInfo>(&a, code, &info) != rdd::SUCCESS) return rt::Usual();
    return info.itmResult;
}

uint32_t asCount(const rt::Usual& v) {
    return v.isNumeric() && v.toInt64() > 0 && v.toInt64() <= 0xFFFFFFFFll ? uint32_t(v.toInt64()) : 0;
}

// How many entries of an ascending list lie below `value`.
uint32_t countBelow(const std::vector<uint32_t>& list, uint32_t value) {
    return uint32_t(std::lower_bound(list.begin(), list.end(), value) - list.begin());
}

// The `position`-th number that the ascending list of hidden numbers leaves
// out (1-based): position plus the hidden numbers before it.
uint32_t nthShown(const std::vector<uint32_t>& hidden, uint32_t position) {
    // hidden[i] - i never falls, so the hidden numbers before the answer are
    // those with hidden[i] - i <= position.
    size_t lo = 0, hi = hidden.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (hidden[mid] - mid <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return position + uint32_t(lo);
}

bool listed(const std::vector<uint32_t>& list, uint32_t value) {
    return std::binary_search(list.begin(), list.end(), value);
}

}  // namespace

void VisibleOrder::refresh(ServedTable& table, rdd::WorkArea& a, uint64_t viewCount) {
    const bool deleted = rt::setDeleted();
    const bool filter = a.fFilter;
    // A filter may look at any field, and a transaction's journal answers for
    // deletion marks that the file does not show yet: both are walked.
    Mode mode = filter || (deleted && transactionOpen(a)) ? Mode::Walk
                : a.uiOrder != 0                          ? Mode::Order
                : deleted                                 ? Mode::NaturalDeleted
                                                          : Mode::Identity;
    ServedTable::DeletedList marks;
    if (deleted && mode != Mode::Walk) {
        marks = table.deletedRecords(a);
        if (!marks.records) mode = Mode::Walk;
    }
    Key key{a.uiOrder,    deleted,   filter, viewCount, filter ? table.writeCount() : table.changeCount(),
            a.lRecCount, marks.version};
    const bool same = valid_ && mode == mode_ && key == key_;
    mode_ = mode;
    key_ = key;
    valid_ = true;
    deleted_ = marks.records;
    hideDeleted_ = deleted;
    counted_ = true;
    switch (mode) {
        case Mode::Identity: count_ = a.lRecCount; return;
        case Mode::NaturalDeleted: count_ = a.lRecCount - uint32_t(deleted_->size()); return;
        case Mode::Walk:
            if (!same) walk(a);
            return;
        case Mode::Order: break;
    }
    // The order's count is asked when needed, after every refresh: another
    // process may have changed its keys.
    counted_ = false;
    if (same) return;
    // The deleted records' places in the order, for the positions to pass over.
    hiddenPositions_.clear();
    if (!hideDeleted_ || deleted_->empty()) return;
    const uint32_t back = a.lRecno;
    const bool bof = a.fBof, eof = a.fEof, found = a.fFound;
    for (uint32_t recno : *deleted_) {
        if (rdd::dispatch<rdd::Slot::GoTo>(&a, recno) != rdd::SUCCESS || a.fEof) continue;
        if (uint32_t p = orderPosition(a)) hiddenPositions_.push_back(p);
    }
    std::sort(hiddenPositions_.begin(), hiddenPositions_.end());
    if (a.lRecno != back || a.fEof != eof) rdd::dispatch<rdd::Slot::GoTo>(&a, back);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
}

const rt::Usual* VisibleOrder::keptWindow(const rdd::OrderStamp& stamp) const {
    if (!window_ || !valid_ || mode_ != Mode::Order || hideDeleted_) return nullptr;
    return window_->key == key_ && window_->stamp == stamp ? &window_->window : nullptr;
}

void VisibleOrder::keepWindow(const rdd::OrderStamp& stamp, const rt::Usual& window) {
    if (!valid_ || mode_ != Mode::Order || hideDeleted_) return;
    window_ = KeptWindow{key_, stamp, window};
}

uint32_t VisibleOrder::count(rdd::WorkArea& a) {
    if (counted_) return count_;
    uint32_t keys = asCount(controllingOrderInfo(a, rdd::DBOI_KEYCOUNT));
    count_ = keys > hiddenPositions_.size() ? keys - uint32_t(hiddenPositions_.size()) : 0;
    counted_ = true;
    return count_;
}

std::optional<uint32_t> VisibleOrder::knownCount() const {
    return counted_ ? std::optional<uint32_t>(count_) : std::nullopt;
}

// In an order, the area's own top and bottom: a descent each, where the
// numbering would count the whole order for the last position.
uint32_t VisibleOrder::first(rdd::WorkArea& a) {
    if (mode_ != Mode::Order) return recnoAt(a, 1);
    rdd::dispatch<rdd::Slot::GoTop>(&a);
    return a.fEof ? 0 : a.lRecno;
}

uint32_t VisibleOrder::last(rdd::WorkArea& a) {
    if (mode_ != Mode::Order) return recnoAt(a, count_);
    rdd::dispatch<rdd::Slot::GoBottom>(&a);
    return a.fEof ? 0 : a.lRecno;
}

uint32_t VisibleOrder::orderPosition(rdd::WorkArea& a) {
    return a.fEof ? 0 : asCount(controllingOrderInfo(a, rdd::DBOI_POSITION));
}

void VisibleOrder::walk(rdd::WorkArea& a) {
    recnos_.clear();
    positions_.clear();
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
    count_ = uint32_t(recnos_.size());
    rdd::dispatch<rdd::Slot::GoTo>(&a, back);
    a.fBof = bof;
    a.fEof = eof;
    a.fFound = found;
}

uint32_t VisibleOrder::positionOf(rdd::WorkArea& a, uint32_t recno) {
    if (recno == 0) return 0;
    switch (mode_) {
        case Mode::Identity: return recno <= count_ ? recno : 0;
        case Mode::NaturalDeleted:
            if (recno > key_.recCount || listed(*deleted_, recno)) return 0;
            return recno - countBelow(*deleted_, recno);
        case Mode::Walk: return recno <= positions_.size() ? positions_[recno - 1] : 0;
        case Mode::Order: break;
    }
    if (a.lRecno != recno || a.fEof) rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
    // As the window: only while the order's bag stays as it was, with nothing
    // but the order hiding records, and never for a record whose new key the
    // tags may not show yet.
    std::optional<rdd::OrderStamp> stamp;
    if (valid_ && !hideDeleted_ && !a.fHot && !a.fEof && !transactionOpen(a)) stamp = rdd::heldOrderStamp(&a);
    if (stamp && position_ && position_->recno == recno && position_->key == key_ && position_->stamp == *stamp)
        return position_->position;
    uint32_t p = orderPosition(a);
    if (stamp && !a.fHot && rdd::heldOrderStamp(&a) == stamp) position_ = KeptPosition{key_, *stamp, recno, p};
    if (p == 0 || !hideDeleted_) return p;
    if (listed(*deleted_, recno)) return 0;
    return p - countBelow(hiddenPositions_, p);
}

uint32_t VisibleOrder::recnoAt(rdd::WorkArea& a, uint32_t position) {
    if (position == 0 || (counted_ && position > count_)) return 0;
    switch (mode_) {
        case Mode::Identity: return position;
        case Mode::NaturalDeleted: return nthShown(*deleted_, position);
        case Mode::Walk: return recnos_[position - 1];
        case Mode::Order: break;
    }
    uint32_t at = hideDeleted_ ? nthShown(hiddenPositions_, position) : position;
    controllingOrderInfo(a, rdd::DBOI_POSITION, rt::Usual(int32_t(at)));
    return a.fEof ? 0 : a.lRecno;
}

}  // namespace engine
