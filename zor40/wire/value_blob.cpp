/*
 * Converts runtime arrays to a byte blob and back. Each blob is a header holding a kind, a count
 * and a total length, followed by elements of a tag byte, a 32-bit data length and the data.
 * sizeOf computes the exact size first, refusing nesting past kMaxDepth or sizes over UINT32_MAX.
 * writeArray then fills a buffer of that size and writes the total length into the header last.
 * Readers check the header with readHeader, bound each element with elementAt and decode it by
 * tag, recursing into nested blobs; any refusal gives nil and usually a log line. BlobWriter,
 * BlobCursor and the canonical and oversize checks build or walk the same layout without going
 * through runtime arrays.
 */
#include "zor40/wire/value_blob.h"

#include <algorithm>
#include <string>

#include "platform/runtime/memory.h"
#include "zor40/wire/blob_format.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

using namespace blob;
using rt::Kind;
using rt::Usual;

// sizeOf answers this when the array cannot be written; no real size can equal it, because sizeOf
// refuses any total over UINT32_MAX.
constexpr uint64_t kCannotWrite = UINT64_MAX;
static_assert(kMaxCount == kMaxArrayPositions, "the readers' limit is the one callers are told");

// Bytes of the block of a pointer at position i: the count at the next position.
uint32_t pointerBytes(const std::vector<Usual>& items, size_t i) {
    // A null pointer, a pointer in the last position, or a next value that is not a number gives a
    // block of 0 bytes.
    if (!items[i].asPointer() || i + 1 >= items.size()) return 0;
    const Usual& n = items[i + 1];
    return n.isNumeric() ? uint32_t(n.toInt64()) : 0;
}

// Sums exactly what writeArray will emit for `a` at this depth. For example, an array holding one
// integer is kHeaderSize + kElementHeader + kWordDataLength.
uint64_t sizeOf(const rt::Array& a, int depth) {
    if (depth > kMaxDepth) return kCannotWrite;
    const std::vector<Usual>& items = a.items();
    uint64_t total = kHeaderSize;
    for (size_t i = 0; i < items.size(); ++i) {
        const Usual& v = items[i];
        switch (v.kind()) {
            case Kind::Nil: total += kElementHeader + kNilDataLength; break;
            case Kind::Integer:
            case Kind::Date:
            case Kind::Logic: total += kElementHeader + kWordDataLength; break;
            case Kind::Float: total += kElementHeader + kDoubleDataLength; break;
            case Kind::String: total += kElementHeader + v.str().size(); break;
            case Kind::Symbol: total += kElementHeader + v.asSymbol().name().size(); break;
            case Kind::Array: {
                uint64_t nested = sizeOf(v.array(), depth + 1);
                if (nested == kCannotWrite) return kCannotWrite;
                total += kElementHeader + nested;
                break;
            }
            case Kind::Pointer:
                total += kElementHeader + pointerBytes(items, i);
                // The byte count that follows a pointer is consumed with it and gets no element of
                // its own; writeArray and the readers skip that position the same way.
                ++i;
                break;
            default: total += kElementHeader; break;  // no data of their own
        }
        // Checked after each element so every 32-bit length field can hold its value; an overflow
        // in a nested array has already returned kCannotWrite.
        if (total > UINT32_MAX) return kCannotWrite;
    }
    return total;
}

// Writes the tag byte, then the 32-bit length at offset 1, and answers where the element's data
// begins.
uint8_t* putElement(uint8_t* out, uint8_t tag, uint32_t len) {
    out[0] = tag;
    putU32(out + 1, len);
    return out + kElementHeader;
}

// Writes the blob of `a` at `out` (sized by sizeOf); answers its end. The
// bytes of a string that start at `tailAt` (the blob's tail) are not copied.
uint8_t* writeArray(uint8_t* out, const rt::Array& a, const uint8_t* tailAt = nullptr) {
    const std::vector<Usual>& items = a.items();
    uint8_t* start = out;
    // The total at kOffsetTotal is filled in at the end, once the elements' extent is known.
    out[kOffsetKind] = kArrayKind;
    putU32(out + kOffsetCount, uint32_t(items.size()));
    out += kHeaderSize;
    for (size_t i = 0; i < items.size(); ++i) {
        const Usual& v = items[i];
        switch (v.kind()) {
            case Kind::Nil:
                out = putElement(out, kNil, kNilDataLength);
                *out++ = 0;
                break;
            case Kind::Integer:
                out = putElement(out, kInteger, kWordDataLength);
                putU32(out, uint32_t(v.asInt()));
                out += kWordDataLength;
                break;
            case Kind::Date:
                out = putElement(out, kDate, kWordDataLength);
                putU32(out, uint32_t(v.asDate()));
                out += kWordDataLength;
                break;
            case Kind::Logic:
                out = putElement(out, kLogic, kWordDataLength);
                putU32(out, v.asLogic() ? 1 : 0);
                out += kWordDataLength;
                break;
            case Kind::Float:
                out = putElement(out, kFloat, kDoubleDataLength);
                putF64(out, v.asDouble());
                out += kDoubleDataLength;
                break;
            case Kind::String:
            case Kind::Symbol: {
                std::string_view s = v.isString() ? v.str() : v.asSymbol().name();
                out = putElement(out, v.isString() ? kString : kSymbol, uint32_t(s.size()));
                // Only the header is written when the bytes would start at tailAt, and that space
                // is left untouched for the caller. The empty check keeps memcpy away from an
                // empty view's data pointer.
                if (!s.empty() && out != tailAt) std::memcpy(out, s.data(), s.size());
                out += s.size();
                break;
            }
            case Kind::Array: {
                // The nested blob is written first, past room for its element header, so its
                // length (end - nested) is known when the header is filled in.
                uint8_t* nested = out + kElementHeader;
                uint8_t* end = writeArray(nested, v.array(), tailAt);
                putElement(out, kArray, uint32_t(end - nested));
                out = end;
                break;
            }
            case Kind::Pointer: {
                uint32_t n = pointerBytes(items, i);
                out = putElement(out, kPointer, n);
                // Copies the n bytes the pointer addresses; the next line's ++i skips the count
                // position that gave n.
                if (n) std::memcpy(out, v.asPointer(), n);
                out += n;
                ++i;
                break;
            }
            default: out = putElement(out, uint8_t(v.kind()), 0); break;
        }
    }
    // For a nested array this equals the element length that the caller writes around it.
    putU32(start + kOffsetTotal, uint32_t(out - start));
    return out;
}

// ---- reading ----

enum class Read { Ok, UnknownTag, Corrupt };

// One element as it lies in a blob; data points into the blob itself and is meaningful only when
// elementAt answered Ok.
struct Element {
    uint8_t tag;
    uint32_t len;
    const uint8_t* data;
};

// The element at `off`, checked against the blob's total length.
Read elementAt(const uint8_t* blob, uint32_t total, uint32_t off, Element& e) {
    // The 64-bit sums stop an offset near UINT32_MAX from wrapping past the check.
    if (uint64_t(off) + kElementHeader > total) return Read::Corrupt;
    e.tag = blob[off];
    e.len = getU32(blob + off + 1);
    e.data = blob + off + kElementHeader;
    // A length with the top bit set is corrupt however much room remains.
    if (e.len & kLengthTopBit) return Read::Corrupt;
    // The data must end at or before total. With off = 100 and total = 110, the header ends at
    // 105: len 5 passes, len 6 reaches 111 and is Corrupt.
    if (uint64_t(off) + kElementHeader + e.len > total) return Read::Corrupt;
    return Read::Ok;
}

// One nested array that a read leaves as it came (a string of its blob's
// bytes): its position in each array on the way down, 0-based.
// With `run` above 1, the arrays at the `run - 1` positions after the path's
// last one are kept too; bit j of `kept` tells that the one j places after it was.
struct KeepRaw {
    // Points at `length` positions the caller owns; each level down advances it by one and
    // shortens length.
    const uint32_t* path = nullptr;
    size_t length = 0;
    uint32_t run = 1;
    // The caller's bit set; only the level where length is 1 writes to it.
    uint32_t* kept = nullptr;
};

// Declared ahead because decode and readBlob recurse into each other.
rt::Usual readBlob(const uint8_t* blob, size_t size, int depth, KeepRaw keep = {});

// Decodes one element by the tag table. `wholeArrayReader` selects Bin2Array's
// table (tag 6 is nil there) over Bin2ArrayElement's (tag 6 is unknown).
Read decode(const Element& e, int depth, bool wholeArrayReader, Usual& out) {
    // Only a minimum is checked: bytes past what a tag needs are ignored.
    auto needs = [&](uint32_t n) { return e.len >= n; };
    switch (e.tag) {
        case kNil: out = Usual(); return Read::Ok;
        case kInteger:
            if (!needs(4)) return Read::Corrupt;
            out = Usual(int32_t(getU32(e.data)));
            return Read::Ok;
        case kDate:
            if (!needs(4)) return Read::Corrupt;
            out = Usual::date(int32_t(getU32(e.data)));
            return Read::Ok;
        case kLogic:
            if (!needs(4)) return Read::Corrupt;
            out = Usual(getU32(e.data) != 0);
            return Read::Ok;
        case kUInt32: {
            if (!needs(4)) return Read::Corrupt;
            uint32_t u = getU32(e.data);
            // Values that fit in int32 become integers, and larger ones become doubles: 0x80000000
            // reads back as 2147483648.0.
            out = u < 0x80000000u ? Usual(int32_t(u)) : Usual(double(u));
            return Read::Ok;
        }
        case kFloat:
        case kReal4:
        case kReal8:
            // All three float tags read eight bytes as a double.
            if (!needs(8)) return Read::Corrupt;
            out = Usual(getF64(e.data));
            return Read::Ok;
        case kString:
        // A pointer element reads back as a string of its bytes; readBlob leaves the count
        // position after it nil.
        case kPointer:
            out = Usual(std::string_view(reinterpret_cast<const char*>(e.data), e.len));
            return Read::Ok;
        case kSymbol:
            out = Usual(rt::Symbol(std::string_view(reinterpret_cast<const char*>(e.data), e.len)));
            return Read::Ok;
        case kArray:
            // A refused nested blob is nil at its own position only.
            out = depth >= kMaxDepth ? Usual() : readBlob(e.data, e.len, depth + 1);
            return Read::Ok;
        case kObject:
            if (wholeArrayReader) {
                out = Usual();
                return Read::Ok;
            }
            return Read::UnknownTag;
        default: return Read::UnknownTag;
    }
}

void logUnknownTag(uint8_t tag, uint32_t count, uint32_t total, uint8_t kind) {
    // The element count and the stream size each appear under two labels.
    writeLogLine("Unknown Type !!! " + std::to_string(tag));
    writeLogLine("Len: " + std::to_string(count));
    writeLogLine("Stream size: " + std::to_string(total));
    writeLogLine("Type: " + std::to_string(kind));
    writeLogLine("Alen: " + std::to_string(count));
    writeLogLine("StreamSize: " + std::to_string(total));
    writeLogLine("Corrupted message stream");
}

void logBadLength(uint32_t off, uint32_t total) {
    writeLogLine("Element length past the stream at offset " + std::to_string(off) + " StreamSize: " +
                 std::to_string(total));
    writeLogLine("Corrupted message stream");
}

// Header checks shared by both readers; answers false when the blob is refused.
bool readHeader(const uint8_t* blob, size_t size, uint32_t& total, uint32_t& count) {
    // Refuses a null blob or one too short to hold a header.
    if (!blob || size < kHeaderSize) return false;
    total = getU32(blob + kOffsetTotal);
    count = getU32(blob + kOffsetCount);
    // The total must cover the header and fit in the available bytes; every later bound uses
    // total, so bytes past it are ignored.
    return total >= kHeaderSize && total <= size;
}

rt::Usual readBlob(const uint8_t* blob, size_t size, int depth, KeepRaw keep) {
    uint32_t total, count;
    if (!readHeader(blob, size, total, count)) return Usual();
    // Checked before rt::Array allocates count positions.
    if (count > kMaxCount) return Usual();
    // Every element takes 5 bytes or more and fills at most two positions: a
    // count the bytes cannot hold is a cut-short blob, refused before allocating.
    if (kHeaderSize + uint64_t(kElementHeader) * ((uint64_t(count) + 1) / 2) > total) return Usual();
    rt::Array out(count);
    uint32_t off = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        // The blob ran out before count elements were read.
        if (off >= total) return Usual();
        Element e;
        if (elementAt(blob, total, off, e) != Read::Ok) {
            logBadLength(off, total);
            return Usual();
        }
        Read r;
        // At the path's last step, positions path[0] to path[0] + run - 1 are on the path; at
        // earlier steps only path[0] is. With path {2} and run 3, positions 2, 3 and 4 map to bits
        // 0, 1 and 2.
        const bool onPath = keep.length > 0 && i >= keep.path[0] && i - keep.path[0] < (keep.length == 1 ? keep.run : 1);
        // A value on the path that is not an array is decoded as usual and sets no bit.
        if (onPath && e.tag == kArray) {
            r = Read::Ok;
            if (keep.length == 1) {
                out[i] = Usual(std::string_view(reinterpret_cast<const char*>(e.data), e.len));
                *keep.kept |= 1u << (i - keep.path[0]);
            } else {
                // One level further down the path; at kMaxDepth the array becomes nil and keeps
                // nothing.
                out[i] = depth >= kMaxDepth ? Usual()
                                            : readBlob(e.data, e.len, depth + 1,
                                                       {keep.path + 1, keep.length - 1, keep.run, keep.kept});
            }
        } else {
            r = decode(e, depth, true, out[i]);
        }
        if (r == Read::UnknownTag) {
            logUnknownTag(e.tag, count, total, blob[kOffsetKind]);
            return Usual();
        }
        if (r == Read::Corrupt) {
            logBadLength(off, total);
            return Usual();
        }
        if (e.tag == kPointer) ++i;  // the byte count's position stays nil
        // Cannot overflow: elementAt proved that off + kElementHeader + len <= total.
        off += uint32_t(kElementHeader + e.len);
    }
    return Usual(out);
}

void logElementCorruption(const uint8_t* blob, uint32_t total, uint32_t off, const Element& e) {
    std::string entry = "BIN2ARRAYELEMENT data corrupted ******\r\nData:\r\n";
    entry += dumpPtr(blob, total);
    // nPos is the 1-based offset of the element's data.
    entry += "\r\nnPos:" + std::to_string(off + kElementHeader + 1);
    entry += "\r\nnLen1:" + std::to_string(e.len);
    entry += "\r\nnStreamSize:" + std::to_string(total);
    entry += "\r\nnType:" + std::to_string(e.tag);
    entry += "\r\nFrom: " + callStackLines();
    writeLogLine(entry);
}

// Depths as the writer and the reader bound them: deeper arrays fail there anyway.
bool fitsReaders(const rt::Array& a, int depth) {
    const std::vector<Usual>& items = a.items();
    // A count over kMaxCount is refused at any depth. At kMaxDepth or deeper, nested arrays are
    // not inspected, since the writer and the readers refuse them anyway.
    if (items.size() > kMaxCount) return false;
    if (depth >= kMaxDepth) return true;
    for (const Usual& v : items)
        if (v.isArray() && !fitsReaders(v.array(), depth + 1)) return false;
    return true;
}

// True only when some array header at a depth the reader walks declares a count over kMaxCount; a
// malformed blob answers false.
bool oversizeIn(const uint8_t* blob, size_t size, int depth) {
    uint32_t total, count;
    if (!readHeader(blob, size, total, count)) return false;
    if (count > kMaxCount) return true;
    if (depth >= kMaxDepth) return false;
    // Elements are walked as the reader walks them; what it refuses otherwise is not this.
    uint32_t off = kHeaderSize;
    // Stops at count elements or at the end of total, whichever comes first.
    for (uint32_t i = 0; i < count && off < total; ++i) {
        Element e;
        if (elementAt(blob, total, off, e) != Read::Ok) return false;
        if (e.tag == kArray && oversizeIn(e.data, e.len, depth + 1)) return true;
        if (e.tag == kPointer) ++i;
        off += uint32_t(kElementHeader + e.len);
    }
    return false;
}

}  // namespace

uint32_t blobLength(const rt::Array& a, int depth) {
    uint64_t n = sizeOf(a, depth);
    // Every real blob is at least kHeaderSize long, so 0 can only mean that the array cannot be
    // written.
    return n == kCannotWrite ? 0 : uint32_t(n);
}

uint8_t* array2Bin(const rt::Array& a, uint32_t& len) {
    len = 0;
    uint64_t n = sizeOf(a, 0);
    if (n == kCannotWrite) {
        xqOut(std::string_view("ARRAY2BIN array nested too deep or too large"));
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(rt::MemAlloc(size_t(n)));
    // An allocation failure answers null with len still 0.
    if (!out) return nullptr;
    writeArray(out, a);
    len = uint32_t(n);
    return out;
}

void array2BinInto(const rt::Array& a, uint8_t* out, size_t leaveOut) {
    // The tail string ends the blob, so its bytes start leaveOut bytes before the end; writeArray
    // compares that address only at string elements.
    writeArray(out, a, leaveOut ? out + blobLength(a) - leaveOut : nullptr);
}

// Requires that the last value of `a` be an array and that `more` hold count complete elements.
void array2BinInto(const rt::Array& a, std::string_view more, uint32_t count, uint8_t* out) {
    const uint32_t n = blobLength(a);
    writeArray(out, a);
    if (more.empty()) return;
    // The bytes go right after the blob, which ends with the last value's nested blob, so they
    // extend that nested array.
    std::memcpy(out + n, more.data(), more.size());
    // The last value's element ends the blob: its header, then its own blob.
    uint8_t* element = out + n - kElementHeader - blobLength(a.items().back().array());
    uint8_t* nested = element + kElementHeader;
    const auto grown = [&](uint8_t* p) { putU32(p, getU32(p) + uint32_t(more.size())); };
    // Three lengths grow by more.size(): the outer total, the last element's length and the nested
    // total. For example, an outer blob of 100 bytes with 20 more becomes 120.
    grown(out + kOffsetTotal);
    grown(element + 1);
    grown(nested + kOffsetTotal);
    putU32(nested + kOffsetCount, getU32(nested + kOffsetCount) + count);
}

uint8_t* BlobWriter::grow(size_t n) {
    const size_t at = out_.size();
    // Resizing appends zero bytes and may move the string, so pointers from earlier calls must not
    // be kept.
    out_.resize(at + n);
    return reinterpret_cast<uint8_t*>(out_.data()) + at;
}

void BlobWriter::nil() {
    uint8_t* p = putElement(grow(kElementHeader + kNilDataLength), kNil, kNilDataLength);
    *p = 0;
}

void BlobWriter::integer(int32_t v) { putU32(putElement(grow(kElementHeader + kWordDataLength), kInteger, kWordDataLength), uint32_t(v)); }

void BlobWriter::setInteger(size_t at, int32_t v) {
    // `at` is the offset of the element's header, so the value lies kElementHeader bytes past it.
    putU32(reinterpret_cast<uint8_t*>(out_.data()) + at + kElementHeader, uint32_t(v));
}

char* BlobWriter::stringSpace(size_t n) {
    // The answered pointer is valid only until the next call that grows the string.
    return reinterpret_cast<char*>(putElement(grow(kElementHeader + n), kString, uint32_t(n)));
}

bool BlobWriter::array(const rt::Array& a, int depth) {
    const uint32_t n = blobLength(a, depth);
    // A length of 0 means blobLength refused the array, so nothing is appended.
    if (n == 0) return false;
    writeArray(putElement(grow(kElementHeader + n), kArray, n), a);
    return true;
}

rt::Usual BlobWriter::read(std::string_view bytes, uint32_t count) {
    // Builds a header in front of the bytes, with total = header + bytes and the given count, so
    // readBlob applies all its usual checks.
    std::string blob(kHeaderSize, '\0');
    blob += bytes;
    auto* p = reinterpret_cast<uint8_t*>(blob.data());
    putU32(p + kOffsetTotal, uint32_t(blob.size()));
    p[kOffsetKind] = kArrayKind;
    putU32(p + kOffsetCount, count);
    return readBlob(p, blob.size(), 0);
}

size_t BlobWriter::open() {
    const size_t at = out_.size();
    // Reserves the element header and the nested array's header; close() fills both in.
    grow(kElementHeader + kHeaderSize);
    return at;
}

void BlobWriter::close(size_t at, uint32_t count) {
    uint8_t* element = reinterpret_cast<uint8_t*>(out_.data()) + at;
    uint8_t* nested = element + kElementHeader;
    // Covers the nested header and every element written since open(), so the nested total and the
    // element length are equal.
    const uint32_t length = uint32_t(out_.size() - at - kElementHeader);
    putElement(element, kArray, length);
    putU32(nested + kOffsetTotal, length);
    nested[kOffsetKind] = kArrayKind;
    putU32(nested + kOffsetCount, count);
}

std::string_view blobTailString(const rt::Array& a) {
    const std::vector<Usual>& items = a.items();
    if (items.empty()) return {};
    const Usual& last = items.back();
    // Follows the last value down through nested arrays, matching where writeArray's last bytes
    // come from.
    if (last.isArray()) return blobTailString(last.array());
    return last.isString() ? last.str() : std::string_view();
}

rt::Usual bin2Array(const uint8_t* blob, size_t size) { return readBlob(blob, size, 0); }

rt::Usual bin2ArrayKeepingRun(const uint8_t* blob, size_t size, std::span<const uint32_t> path, uint32_t run,
                              uint32_t& kept) {
    kept = 0;
    // An empty path keeps nothing, so kept stays 0.
    if (path.empty()) return readBlob(blob, size, 0);
    // Clamped to 1..32 so every shift of kept stays within 32 bits.
    run = std::clamp<uint32_t>(run, 1, 32);
    rt::Usual whole = readBlob(blob, size, 0, {path.data(), path.size(), run, &kept});
    // An array refused on the way keeps nothing: the bytes must still be where the path leads.
    const Usual* at = &whole;
    for (size_t i = 0; kept && i + 1 < path.size(); ++i) {
        // If a step is not an array (for example a nested read refused to nil) or is out of range,
        // the kept bytes are not where the path leads, so every bit is cleared.
        if (!at->isArray() || path[i] >= at->array().size()) kept = 0;
        else at = &at->array().items()[path[i]];
    }
    // Loops until no set bit remains above j, and clears any bit whose place does not hold a
    // string.
    for (uint32_t j = 0; kept >> j; ++j) {
        if (!(kept & (1u << j))) continue;
        const std::vector<Usual>* items = at->arrayItems();
        const size_t place = size_t(path.back()) + j;
        if (!items || place >= items->size() || !(*items)[place].isString()) kept &= ~(1u << j);
    }
    return whole;
}

rt::Usual bin2ArrayAtDepth(const uint8_t* blob, size_t size, int depth) {
    // readBlob recurses only below kMaxDepth, so deeper starting depths are refused here.
    return depth > kMaxDepth ? Usual() : readBlob(blob, size, depth);
}

rt::Usual bin2Array(const void* blob) {
    if (!blob) return Usual();
    auto* p = static_cast<const uint8_t*>(blob);
    // The available size is taken from the blob's first four bytes.
    return readBlob(p, getU32(p), 0);
}

// n counts elements, 1-based. Unlike readBlob, a pointer's count position is not skipped here.
rt::Usual bin2ArrayElement(const uint8_t* blob, size_t size, uint32_t n) {
    uint32_t total, count;
    if (!readHeader(blob, size, total, count) || n == 0) return Usual();
    uint32_t off = kHeaderSize;
    for (uint32_t i = 1; i <= count; ++i) {
        if (off >= total) return Usual();
        Element e;
        if (elementAt(blob, total, off, e) != Read::Ok) {
            // The logged length is read only when the header lies within total.
            Element shown{blob[off], uint64_t(off) + kElementHeader <= total ? getU32(blob + off + 1) : 0, nullptr};
            logElementCorruption(blob, total, off, shown);
            return Usual();
        }
        if (i == n) {
            Usual v;
            // The element table for a single element treats the object tag as unknown, which is
            // logged as corruption; nested arrays are read from depth 0.
            if (decode(e, 0, false, v) != Read::Ok) {
                logElementCorruption(blob, total, off, e);
                return Usual();
            }
            return v;
        }
        off += uint32_t(kElementHeader + e.len);
    }
    return Usual();
}

bool BlobCursor::open(const uint8_t* blob, size_t size) {
    blob_ = blob;
    position_ = 0;
    next_ = kHeaderSize;
    tag_ = 0;
    // Stays broken until every check passes, so next() refuses after a failed open().
    broken_ = true;
    if (!readHeader(blob, size, total_, count_) || count_ > kMaxCount) return false;
    // The same element-room bound that readBlob applies.
    if (kHeaderSize + uint64_t(kElementHeader) * ((uint64_t(count_) + 1) / 2) > total_) return false;
    broken_ = false;
    return true;
}

rt::Usual BlobCursor::value(int depth) const {
    Usual v;
    // decode's answer is not checked: next() has already rejected every tag and length it would
    // refuse.
    decode(Element{tag_, length_, data_}, depth, true, v);
    return v;
}

namespace {

// Nested arrays this deep are left to the full readers.
constexpr int kCanonicalDepth = 8;

// Accepts only what writeArray emits: total equal to size, the array kind, each tag at its exact
// data length, and nesting no deeper than kCanonicalDepth.
bool canonicalAt(const uint8_t* blob, size_t size, int depth) {
    uint32_t total, count;
    if (depth > kCanonicalDepth || !readHeader(blob, size, total, count) || total != size || count > kMaxCount ||
        blob[kOffsetKind] != kArrayKind)
        return false;
    uint32_t off = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        Element e;
        if (off >= total || elementAt(blob, total, off, e) != Read::Ok) return false;
        switch (e.tag) {
            case kNil:
                if (e.len != kNilDataLength || e.data[0] != 0) return false;
                break;
            case kInteger:
            case kDate:
                if (e.len != kWordDataLength) return false;
                break;
            case kLogic:
                // The writer only ever writes 0 or 1 for logic.
                if (e.len != kWordDataLength || getU32(e.data) > 1) return false;
                break;
            case kFloat:
                if (e.len != kDoubleDataLength) return false;
                break;
            case kString: break;
            case kArray:
                if (!canonicalAt(e.data, e.len, depth + 1)) return false;
                break;
            default: return false;  // read back as another kind, or with other bytes
        }
        off += uint32_t(kElementHeader + e.len);
    }
    // Bytes after the last element would not be written back, so they make the blob non-canonical.
    return off == total;
}

}  // namespace

bool blobIsCanonical(const uint8_t* blob, size_t size) { return canonicalAt(blob, size, 0); }

bool readersTakeWhole(const rt::Array& a) { return fitsReaders(a, 0); }

bool holdsOversizeArray(const uint8_t* blob, size_t size) { return oversizeIn(blob, size, 0); }

rt::Usual bin2ArrayElement(const void* blob, uint32_t n) {
    if (!blob) return Usual();
    auto* p = static_cast<const uint8_t*>(blob);
    // As with bin2Array, the available size is taken from the blob's first four bytes.
    return bin2ArrayElement(p, getU32(p), n);
}

}  // namespace zor40
