// Folder zor40/wire: what travels on the wire, whatever carries it: value blobs,
// frame layers (compression, the scrambler) and their size cap, the request
// layout, MD5. With diag/ and the key blobs of crypto/ it is the static library
// zor40wire that the engine server shares. Uses diag/ and platform/.
//
// Value blobs: arrays of values to bytes and back (Array2Bin, Bin2Array,
// Bin2ArrayElement). Blobs are blocks of the runtime's static memory; whoever
// receives one frees it with rt::MemFree. Readers never change or free the blob
// they are given and never read past its bytes. Stateless; thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"
#include "zor40/wire/blob_format.h"

namespace zor40 {

// The most positions an array may have for the readers to take it: a blob or
// nested blob with a larger count reads back as NIL.
inline constexpr uint32_t kMaxArrayPositions = 64000;

// Exact size of the blob of an array; 0 when it cannot be written (nesting too
// deep or over 4 GiB).
// `depth`: how many arrays deep it lies in the blob it goes into.
uint32_t blobLength(const rt::Array& a, int depth = 0);
// A new blob (caller frees), its length in `len`; null and 0 when it cannot be made.
uint8_t* array2Bin(const rt::Array& a, uint32_t& len);
// Writes the blob of `a` into `out`, which has room for blobLength(a) bytes;
// every one of them is written but the last `leaveOut`, which must be the
// bytes of blobTailString(a) (the caller sends them from the string itself).
void array2BinInto(const rt::Array& a, uint8_t* out, size_t leaveOut = 0);
// Writes the blob of `a`, whose last value is an array, with `count` more
// elements at the end of that array: `more`, as a BlobWriter wrote them.
// `out` has room for blobLength(a) + more.size() bytes.
void array2BinInto(const rt::Array& a, std::string_view more, uint32_t count, uint8_t* out);

// Writes the elements of an array one after the other into a string, for a
// writer that knows the form of what it sends and builds no runtime values
// for it. The bytes are what Array2Bin writes for the same values.
class BlobWriter {
public:
    explicit BlobWriter(std::string& out) : out_(out) {}
    size_t size() const { return out_.size(); }
    void nil();
    void integer(int32_t v);
    // Sets the integer that integer() wrote where size() stood before it.
    void setInteger(size_t at, int32_t v);
    // Elements another BlobWriter wrote, as they are.
    void elements(std::string_view bytes) { out_.append(bytes); }
    // A string of `n` bytes that the caller writes into the space answered,
    // before anything else is written.
    char* stringSpace(size_t n);
    // A runtime array that lies `depth` arrays deep in the blob the elements
    // go into; false, with nothing written, when it cannot be written there.
    bool array(const rt::Array& a, int depth);
    // A nested array written element by element: open() answers where it
    // starts; close() gives it its length and its count of elements.
    size_t open();
    void close(size_t at, uint32_t count);

    // The array of `count` elements that a writer wrote into `bytes`, as
    // Bin2Array reads it; NIL when Bin2Array refuses it.
    static rt::Usual read(std::string_view bytes, uint32_t count);

private:
    uint8_t* grow(size_t n);
    std::string& out_;
};

// The string whose bytes end the blob of `a` (its last value, or the last
// value of its last array, and so on), or an empty view.
std::string_view blobTailString(const rt::Array& a);

// The array of a blob of `size` available bytes, or NIL when refused (the reason
// is written to the client log where the format asks for it).
rt::Usual bin2Array(const uint8_t* blob, size_t size);
// As above, trusting the blob's own total length (the exported form).
rt::Usual bin2Array(const void* blob);
// Bin2Array that leaves nested arrays as they came: the array at `path` (its
// 0-based position in the outer array, then in that array, and so on) and
// those at the `run - 1` positions after its last step (siblings a reader
// often finds unchanged from one reply to the next) are read as strings
// holding their blobs' bytes. Bit j of `kept` says that the array j places
// after the path's was kept; anything else at those places is read as
// Bin2Array reads it. bin2ArrayAtDepth(those bytes, their size, path.size())
// later reads a kept array as Bin2Array would have read it there. `run` is 1
// to 32.
rt::Usual bin2ArrayKeepingRun(const uint8_t* blob, size_t size, std::span<const uint32_t> path, uint32_t run,
                              uint32_t& kept);
// Bin2Array of a blob nested `depth` arrays deep (the depth bounds its nesting).
rt::Usual bin2ArrayAtDepth(const uint8_t* blob, size_t size, int depth);
// Element n (1-based) of a blob, or NIL.
rt::Usual bin2ArrayElement(const uint8_t* blob, size_t size, uint32_t n);
rt::Usual bin2ArrayElement(const void* blob, uint32_t n);

// A blob read in place, one element after the other, for a reader of a large
// array of a known form that takes what it needs where it lies instead of
// building every value. It reads only the plain case: a header Bin2Array
// takes, and elements whose lengths fit and whose tags are those of nil,
// numbers, dates, logic, strings, symbols and arrays. Anything else (a pointer
// element, an object, an unknown tag, a cut-short blob) makes next() false and
// broken() true: the reader then reads the blob with Bin2Array, which gives
// such blobs their meaning and their log lines. The blob must outlive the cursor.
class BlobCursor {
public:
    // False (and broken) when the header is not one Bin2Array takes.
    bool open(const uint8_t* blob, size_t size);
    uint32_t count() const { return count_; }
    // Moves to the next element: false after the last of count(), or broken.
    inline bool next();
    bool broken() const { return broken_; }
    bool isNil() const { return tag_ == 0; }
    bool isArray() const { return tag_ == blob::kArray; }
    bool isString() const { return tag_ == blob::kString; }
    // The element's bytes: a nested array's whole blob, a string's text.
    const uint8_t* data() const { return data_; }
    uint32_t length() const { return length_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data_), length_}; }
    // The element as Bin2Array reads it; an array is read whole.
    rt::Usual value(int depth) const;
    // An element that Bin2Array reads as an integer: true with its value.
    inline bool integer(int64_t& out) const;

private:
    const uint8_t* blob_ = nullptr;
    uint32_t total_ = 0, count_ = 0, position_ = 0, next_ = 0;
    uint8_t tag_ = 0;
    const uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
    bool broken_ = false;
};


// The cursor's steps are inline: a reader of a block takes several per record.
inline bool BlobCursor::next() {
    using namespace blob;
    if (broken_ || position_ >= count_) return false;
    // elementAt's checks, on the way of a walk over every element of a block.
    if (next_ >= total_ || uint64_t(next_) + kElementHeader > total_) {
        broken_ = true;
        return false;
    }
    const uint8_t tag = blob_[next_];
    const uint32_t len = getU32(blob_ + next_ + 1);
    if ((len & kLengthTopBit) || uint64_t(next_) + kElementHeader + len > total_) {
        broken_ = true;
        return false;
    }
    switch (tag) {
        case kNil:
        case kString:
        case kSymbol:
        case kArray: break;
        case kInteger:
        case kDate:
        case kLogic:
        case kUInt32:
            if (len < kWordDataLength) broken_ = true;
            break;
        case kFloat:
        case kReal4:
        case kReal8:
            if (len < kDoubleDataLength) broken_ = true;
            break;
        default: broken_ = true;  // pointers fill two positions; objects, code blocks, unknown tags
    }
    if (broken_) return false;
    tag_ = tag;
    data_ = blob_ + next_ + kElementHeader;
    length_ = len;
    next_ += uint32_t(kElementHeader + len);
    ++position_;
    return true;
}

inline bool BlobCursor::integer(int64_t& out) const {
    using namespace blob;
    if (tag_ == kInteger) {
        out = int32_t(getU32(data_));
        return true;
    }
    if (tag_ == kUInt32 && getU32(data_) < 0x80000000u) {
        out = int64_t(getU32(data_));
        return true;
    }
    return false;
}

// Whether a blob is, byte for byte, the one Array2Bin writes for the array
// Bin2Array reads from it (so it may be kept as it came in its place).
bool blobIsCanonical(const uint8_t* blob, size_t size);

// Whether every array in `a`, nested ones included, has at most
// kMaxArrayPositions positions, so that a reader gets back what was written.
bool readersTakeWhole(const rt::Array& a);
// Whether a blob holds a nested array whose count passes kMaxArrayPositions:
// the reader gave NIL in its place, not what the sender wrote.
bool holdsOversizeArray(const uint8_t* blob, size_t size);

}  // namespace zor40
