// The visible records of a served table in its current order: the records
// that the order, its scopes, the filter and the object's SET DELETED let a
// client see, numbered 1, 2, ... from the top. The table protocol's positions
// and neighbour links are these numbers. When nothing is hidden in natural
// order a record's number is its position and nothing is kept; otherwise the
// list is built by walking the area once, and kept until the view changes: the
// order, the SET DELETED, the filter or scopes (the object's view count), a
// change of the table through the engine that may move or hide records (any
// write while a filter is on), or a different record count.
// Belongs to one table object; not thread-safe.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/tables/served_table.h"

namespace engine {

class VisibleOrder {
public:
    // Brings the numbering up to date for the area's current view; `viewCount`
    // changes whenever the object changes its filter or scopes. Moves the area
    // while it builds and puts it back on its record.
    void refresh(ServedTable& table, rdd::WorkArea& a, uint64_t viewCount);
    // The visible records' count.
    uint32_t count() const { return identity_ ? identityCount_ : uint32_t(recnos_.size()); }
    // The position of a record, 0 when it is not visible.
    uint32_t positionOf(uint32_t recno) const;
    // The record at a position, 0 outside 1..count().
    uint32_t recnoAt(uint32_t position) const;
    // Forgets the numbering (the next refresh rebuilds it).
    void invalidate() { valid_ = false; }

private:
    struct Key {
        uint32_t order = 0;
        bool deleted = false;
        uint64_t viewCount = 0;
        uint64_t changes = 0;
        uint32_t recCount = 0;
        bool operator==(const Key&) const = default;
    };
    bool valid_ = false;
    Key key_;
    bool identity_ = true;
    uint32_t identityCount_ = 0;
    std::vector<uint32_t> recnos_;     // position - 1 -> record number
    std::vector<uint32_t> positions_;  // record number - 1 -> position, 0 hidden
};

}  // namespace engine
