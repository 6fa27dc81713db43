/*
 * Reads a navigation reply's record block into a RecordBlock, from reply values or from a kept
 * block's raw bytes. readRecordBlock first reads the plain form straight from the bytes with a
 * BlobCursor, keeping canonical BLOB values as bytes. On any doubt, it decodes the bytes whole at
 * kKeptBlockDepth and reads the resulting array through fromArray. Both paths check every record
 * number, position and link against the record count. readRecordBlockOnce and blockHasRecords keep
 * a per-thread memo keyed by the block array's identity, so repeated questions about one reply do
 * not read it again.
 */
#include "zorcdx/replies/record_block.h"

#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/reply_numbers.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

// {image, NIL, BLOB values}: the image of the area's record size, one value per BLOB field.
std::string dataFault(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& data) {
    if (!data.isArray()) return "record data is not an array";
    rt::Array d = data.array();
    rt::Usual image = d.at(tf::kDataImage);
    if (!image.isString()) return "record image is not a text";
    // The image must match the record size exactly: a 120-byte image for 121-byte records is
    // refused.
    if (image.str().size() != a.uiRecSize)
        return "record image of " + std::to_string(image.str().size()) + " bytes for records of " +
               std::to_string(a.uiRecSize);
    rt::Usual blobs = d.at(tf::kDataBlobs);
    // BLOB values may be NIL, or an array with exactly one value per BLOB field.
    if (!blobs.isNil() && (!blobs.isArray() || blobs.array().size() != info.nBlobFields))
        return "BLOB values do not match the " + std::to_string(info.nBlobFields) + " BLOB fields";
    return {};
}

// The image and BLOB values of checked record data.
void takeData(const rt::Array& d, BlockRecord& r) {
    r.image = d.at(tf::kDataImage).str();
    rt::Usual blobs = d.at(tf::kDataBlobs);
    // With NIL BLOB values, the record's blobs kind keeps its default.
    if (blobs.isArray()) {
        r.blobs = BlockRecord::Blobs::Values;
        r.blobValues = blobs.array();
    }
}

bool fromArray(const rdd::WorkArea& a, const AreaInfo& info, const rt::Array& block, int64_t count, RecordBlock& out,
               std::string& fault) {
    // An empty block is read as no records and succeeds.
    if (block.empty()) return true;
    // A text as the first element means the block is one record's data itself, not a list of
    // entries.
    if (block.at(0).isString()) {
        fault = dataFault(a, info, rt::Usual(block));
        if (!fault.empty()) return false;
        out.single = true;
        takeData(block, out.records.emplace_back());
        return true;
    }
    if (!block.at(0).isArray()) {
        fault = "record block of an unknown form";
        return false;
    }
    out.records.reserve(block.size());
    for (const rt::Usual& e : block) {
        // The comma expression sets the fault and answers false in one statement.
        if (!e.isArray()) return fault = "block entry is not an array", false;
        rt::Array entry = e.array();
        if (entry.size() < tf::kEntryWithoutLinks) return fault = "block entry too short", false;
        if (!replyNumberIn(entry.at(tf::kEntryFlags), 0, UINT32_MAX)) return fault = "block entry flags", false;
        // Record numbers lie in 1..count. Positions and links lie in 0..count, and NIL is allowed
        // for them.
        if (!replyNumberIn(entry.at(tf::kEntryRecno), 1, count))
            return fault = "block record number out of range", false;
        if (!optionalReplyNumberIn(entry.at(tf::kEntryPosition), 0, count))
            return fault = "block position out of range", false;
        if (!optionalReplyNumberIn(entry.at(tf::kEntryNext), 0, count) ||
            !optionalReplyNumberIn(entry.at(tf::kEntryPrevious), 0, count))
            return fault = "block link out of range", false;
        fault = dataFault(a, info, entry.at(tf::kEntryData));
        if (!fault.empty()) return false;
        BlockRecord& r = out.records.emplace_back();
        r.flags = replyU32(entry.at(tf::kEntryFlags));
        r.recno = replyU32(entry.at(tf::kEntryRecno));
        r.position = replyU32(entry.at(tf::kEntryPosition));
        // Links come only with an entry longer than kEntryWithoutLinks; otherwise next and
        // previous keep their defaults.
        if (entry.size() > tf::kEntryWithoutLinks) {
            r.next = replyU32(entry.at(tf::kEntryNext));
            r.previous = replyU32(entry.at(tf::kEntryPrevious));
        }
        takeData(entry.at(tf::kEntryData).array(), r);
    }
    return true;
}

// ---- the plain form read from the bytes ----
// Every element of every array taken here is walked, so that a blob the
// whole reader would refuse is never half taken; any doubt reads the block
// whole instead (false).

// A number element within [low, high] (nil as 0 where `optional`).
bool numberIn(const zor40::BlobCursor& c, int depth, int64_t low, int64_t high, bool optional, uint32_t& out) {
    int64_t n;
    if (c.integer(n)) {
        // out is set even when the number is out of range; callers then give up the whole plain
        // read.
        out = uint32_t(n);
        return n >= low && n <= high;
    }
    if (c.isNil()) {
        out = 0;
        // NIL reads as 0 and is accepted only where the element is optional.
        return optional;
    }
    if (c.isArray()) return false;
    // Any other kind is decoded at the given depth and checked as a reply value would be.
    rt::Usual v = c.value(depth);
    if (optional ? !optionalReplyNumberIn(v, low, high) : !replyNumberIn(v, low, high)) return false;
    out = replyU32(v);
    return true;
}

// The rest of an array's elements, none of which is read: none may be an
// array, whose refusal the whole reader would log.
bool restIsPlain(zor40::BlobCursor& c) {
    while (c.next())
        if (c.isArray()) return false;
    // A broken cursor means the bytes ended inside an element.
    return !c.broken();
}

// {image, NIL, BLOB values}; BLOB values only as the blob Array2Bin writes.
bool plainData(const uint8_t* bytes, uint32_t size, const rdd::WorkArea& a, const AreaInfo& info, BlockRecord& r) {
    zor40::BlobCursor c;
    if (!c.open(bytes, size) || !c.next() || !c.isString() || c.length() != a.uiRecSize) return false;
    r.image = c.text();
    // The middle element of {image, NIL, BLOB values} is passed over unread; only an array there
    // is refused.
    if (c.count() > 1 && (!c.next() || c.isArray())) return false;
    if (c.count() > tf::kDataBlobs) {
        if (!c.next()) return false;
        if (c.isArray()) {
            zor40::BlobCursor values;
            // BLOB values are kept as raw bytes only when they hold exactly one value per BLOB
            // field and the blob is canonical; otherwise the block is read whole.
            if (!values.open(c.data(), c.length()) || values.count() != info.nBlobFields ||
                !zor40::blobIsCanonical(c.data(), c.length()))
                return false;
            r.blobs = BlockRecord::Blobs::Bytes;
            r.blobBytes = {c.data(), c.length()};
        } else if (!c.isNil()) {
            return false;
        }
    }
    return restIsPlain(c);
}

bool plainEntry(const zor40::BlobCursor& at, int depth, const rdd::WorkArea& a, const AreaInfo& info, int64_t count,
                BlockRecord& r) {
    zor40::BlobCursor c;
    // Entry elements in order: flags, record number, data array, one element that must not be an
    // array, position, then the optional next and previous links.
    if (!at.isArray() || !c.open(at.data(), at.length()) || c.count() < tf::kEntryWithoutLinks) return false;
    if (!c.next() || !numberIn(c, depth, 0, UINT32_MAX, false, r.flags)) return false;
    if (!c.next() || !numberIn(c, depth, 1, count, false, r.recno)) return false;
    if (!c.next() || !c.isArray() || !plainData(c.data(), c.length(), a, info, r)) return false;
    if (!c.next() || c.isArray()) return false;
    if (!c.next() || !numberIn(c, depth, 0, count, true, r.position)) return false;
    if (c.count() > tf::kEntryWithoutLinks) {
        if (!c.next() || !numberIn(c, depth, 0, count, true, r.next)) return false;
        // The previous link is read only when the entry has an element past kEntryNext.
        if (c.count() > tf::kEntryNext + 1 && (!c.next() || !numberIn(c, depth, 0, count, true, r.previous)))
            return false;
    }
    return restIsPlain(c);
}

bool fromBytes(const rt::Usual& bytes, const rdd::WorkArea& a, const AreaInfo& info, int64_t count,
               RecordBlock& out) {
    std::string_view s = bytes.str();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    zor40::BlobCursor c;
    if (!c.open(p, s.size())) return false;
    // An empty array holds no records, which is a valid block.
    if (c.count() == 0) return true;
    if (!c.next()) return false;
    if (c.isString()) {
        BlockRecord& r = out.records.emplace_back();
        out.single = true;
        // For a single record, the whole bytes are the data array, so plainData reads them again
        // from their start.
        return plainData(p, uint32_t(s.size()), a, info, r);
    }
    out.records.reserve(c.count());
    do {
        // Values inside an entry lie one level below the block, hence one more than
        // kKeptBlockDepth.
        if (!plainEntry(c, kKeptBlockDepth + 1, a, info, count, out.records.emplace_back())) return false;
    } while (c.next());
    // Records appended before a failure stay in out; readRecordBlock clears them before the whole
    // read.
    return !c.broken();
}

bool keptBlockHasRecords(const rt::Usual& block) {
    const rt::Usual bytes = keptBlockBytes(block);
    std::string_view s = bytes.str();
    // Records when the whole reader would read a non-empty array: its own
    // elements all there (what is wrong inside them only empties them).
    zor40::BlobCursor c;
    // Only the top-level elements are walked. When they are complete, their count decides without
    // decoding anything.
    if (c.open(reinterpret_cast<const uint8_t*>(s.data()), s.size())) {
        while (c.next()) {
        }
        if (!c.broken()) return c.count() > 0;
    }
    // Bytes the cursor cannot walk are decoded whole, and what the whole reader makes of them
    // decides.
    rt::Usual whole = zor40::bin2ArrayAtDepth(reinterpret_cast<const uint8_t*>(s.data()), s.size(), kKeptBlockDepth);
    return whole.isArray() && !whole.array().empty();
}

}  // namespace

bool blockHasRecords(const rt::Usual& block) {
    // A block held as reply values has records when it is a non-empty array.
    if (!isKeptBlock(block)) return block.isArray() && !block.array().empty();
    // Asked more than once of one reply: the kept block is held meanwhile, so
    // its identity cannot pass to another.
    struct Last {
        rt::Usual block;
        bool has = false;
    };
    thread_local Last last;
    // sameAs compares array identity, not contents.
    if (last.block.isArray() && last.block.array().sameAs(block.array())) return last.has;
    last.block = block;
    last.has = keptBlockHasRecords(block);
    return last.has;
}

bool readRecordBlock(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& block, int64_t count,
                     RecordBlock& out, std::string& fault) {
    // Outputs are reset first, so a failed read leaves nothing from an earlier call. holder keeps
    // the block the records were read from.
    out.single = false;
    out.records.clear();
    out.holder = block;
    fault.clear();
    rt::Usual values = block;
    if (isKeptBlock(block)) {
        rt::Usual bytes = keptBlockBytes(block);
        if (fromBytes(bytes, a, info, count, out)) return true;
        // Not the plain form: read whole, as the reply would have been.
        out.single = false;
        out.records.clear();
        std::string_view s = bytes.str();
        values = zor40::bin2ArrayAtDepth(reinterpret_cast<const uint8_t*>(s.data()), s.size(), kKeptBlockDepth);
        // After the fallback, holder keeps the decoded values instead of the kept pair.
        out.holder = values;
    }
    // A NIL block means no records and is not a fault.
    if (values.isNil()) return true;
    if (!values.isArray()) {
        fault = "record block is not an array";
        return false;
    }
    return fromArray(a, info, values.array(), count, out, fault);
}

const RecordBlock* readRecordBlockOnce(const rdd::WorkArea& a, const AreaInfo& info, const rt::Usual& block,
                                       int64_t count, std::string& fault) {
    // The block itself is kept meanwhile, so its identity cannot pass to another.
    struct Last {
        rt::Usual block;
        const rdd::WorkArea* area = nullptr;
        uint32_t recSize = 0, blobFields = 0;
        int64_t count = 0;
        bool ok = false;
        std::string fault;
        RecordBlock read;
    };
    thread_local Last last;
    // The memo holds only while the area, record size, BLOB field count and record count are
    // unchanged, since every check depends on them.
    const bool same = last.block.isArray() && block.isArray() && last.block.array().sameAs(block.array()) &&
                      last.area == &a && last.recSize == a.uiRecSize && last.blobFields == info.nBlobFields &&
                      last.count == count;
    if (!same) {
        last.block = block;
        last.area = &a;
        last.recSize = a.uiRecSize;
        last.blobFields = info.nBlobFields;
        last.count = count;
        last.ok = readRecordBlock(a, info, block, count, last.read, last.fault);
    }
    // The fault is copied on each call, so a repeated failing block answers the same fault and a
    // null result.
    fault = last.fault;
    return last.ok ? &last.read : nullptr;
}

}  // namespace zorcdx
