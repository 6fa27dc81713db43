// A navigation reply's record block as the driver reads it. A table call
// keeps the block as the server's bytes (remote/calls.h): its records are then
// read straight from those bytes into the record buffer and the caches, a view
// per record instead of a value per field, and the BLOB values are stored as
// the blob they came as. A block given as an array (a creation's extra
// values, a reply read whole) is read from the array. Bytes of another form
// than the plain one the engine writes are read whole first, as any reply, so
// that every block means and is checked the same whichever way it came.
// On the area's thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

// Whether a reply's block holds records (a non-empty array, or kept bytes that
// read as one).
bool blockHasRecords(const rt::Usual& block);

struct BlockRecord {
    uint32_t flags = 0, recno = 0, position = 0, next = 0, previous = 0;
    std::string_view image;
    // The BLOB values: none (nil), the blob Array2Bin writes for them (kept
    // as it came), or the values.
    enum class Blobs : uint8_t { None, Bytes, Values };
    Blobs blobs = Blobs::None;
    std::span<const uint8_t> blobBytes;
    rt::Array blobValues = rt::Array::null();
};

struct RecordBlock {
    bool single = false;  // {image, NIL, BLOB values}: the reply's own record
    std::vector<BlockRecord> records;
    rt::Usual holder;     // what the views point into
};

// Reads a reply's block for the area (records numbered up to `count`): false,
// with the reason, when it breaks one of the checks every reply passes.
bool readRecordBlock(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& block, int64_t count,
                     RecordBlock& out, std::string& fault);
// readRecordBlock, answered again without reading for a second asking about
// the same block (the checks of a reply, then its reading): the block read,
// or null with the reason. What it answers lasts until the next call.
const RecordBlock* readRecordBlockOnce(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& block,
                                       int64_t count, std::string& fault);

}  // namespace zorcdx
