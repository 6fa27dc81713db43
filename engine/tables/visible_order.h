// The visible records of a served table in its current order: the records
// that the order, its scopes, the filter and the object's SET DELETED let a
// client see, numbered 1, 2, ... from the top. The table protocol's positions
// and neighbour links are these numbers.
//
// How a number is found depends on what hides records:
//  - nothing, in natural order: a record's number is its position;
//  - deleted records only, in natural order: the record number less the
//    deleted records before it (the table's deletion marks, served_table.h);
//  - an order, its scopes, and deleted records: the order's own position of
//    the record (one descent of its tag) less the deleted records before it
//    in the order, whose positions are kept until the view, the table or the
//    marks change;
//  - a filter (which may look at any field), or deleted records while a
//    transaction of the table's local driver keeps marks of its own: the view
//    is walked once and the list kept until the view or the table changes.
// Questions move the area (callers put it back). Belongs to one table object;
// not thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/tables/served_table.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
#include "platform/runtime/usual.h"

namespace engine {

class VisibleOrder {
public:
    // Brings the numbering up to date for the area's current view; `viewCount`
    // changes whenever the object changes its filter or scopes. Moves the area
    // and puts it back on its record.
    void refresh(ServedTable& table, rdd::WorkArea& a, uint64_t viewCount);
    // The visible records' count. In an order it is asked of the order when
    // first needed after a refresh (a tag counts every page of its tree the
    // first time): answers that can do without it use first() and last().
    uint32_t count(rdd::WorkArea& a);
    // The count when it is at hand without asking the order.
    std::optional<uint32_t> knownCount() const;
    // The first and the last visible record of the view (0 when none); the
    // area is left anywhere.
    uint32_t first(rdd::WorkArea& a);
    uint32_t last(rdd::WorkArea& a);
    // The position of a record, 0 when it is not visible; leaves the area on
    // the record.
    uint32_t positionOf(rdd::WorkArea& a, uint32_t recno);
    // The record at a position, 0 outside 1..count(); the area is left
    // anywhere.
    uint32_t recnoAt(rdd::WorkArea& a, uint32_t position);
    // Forgets the numbering (the next refresh works it out again).
    void invalidate() {
        valid_ = false;
        window_.reset();
        position_.reset();
    }
    // The skip window (the first and last visible records with their keys)
    // kept for the view as refreshed last, while the order's bag stays as it
    // was (rdd::heldOrderStamp); null when none is kept. Kept only in an
    // order with nothing else hiding records: deletion marks and a filter
    // depend on records that change without the bag.
    const rt::Usual* keptWindow(const rdd::OrderStamp& stamp) const;
    void keepWindow(const rdd::OrderStamp& stamp, const rt::Usual& window);

private:
    enum class Mode { Identity, NaturalDeleted, Order, Walk };
    struct Key {
        uint32_t order = 0;
        bool deleted = false;
        bool filter = false;
        uint64_t viewCount = 0;
        uint64_t changes = 0;
        uint32_t recCount = 0;
        uint64_t marks = 0;
        bool operator==(const Key&) const = default;
    };
    void walk(rdd::WorkArea& a);
    // The order's own position of the record the area stands on (deleted
    // records counted), 0 when the order does not show it.
    uint32_t orderPosition(rdd::WorkArea& a);

    bool valid_ = false;
    Key key_;
    struct KeptWindow {
        Key key;
        rdd::OrderStamp stamp;
        rt::Usual window;
    };
    std::optional<KeptWindow> window_;
    // The last record's position in an order, kept as the window is: a record
    // locked, written and let go is asked for its position by each reply, and
    // the order's descent to it costs more than the rest of a reply.
    struct KeptPosition {
        Key key;
        rdd::OrderStamp stamp;
        uint32_t recno = 0;
        uint32_t position = 0;
    };
    std::optional<KeptPosition> position_;
    Mode mode_ = Mode::Identity;
    uint32_t count_ = 0;
    bool counted_ = false;  // count_ holds the count of the current view
    // NaturalDeleted and Order with deleted records hidden: the deleted
    // records, ascending; Order: their positions in the order, ascending.
    std::shared_ptr<const std::vector<uint32_t>> deleted_;
    std::vector<uint32_t> hiddenPositions_;
    bool hideDeleted_ = false;
    // Walk: position - 1 -> record number, and record number - 1 -> position.
    std::vector<uint32_t> recnos_;
    std::vector<uint32_t> positions_;
};

}  // namespace engine
