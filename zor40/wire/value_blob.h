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
#include <string_view>

#include "platform/runtime/array.h"

namespace zor40 {

// The most positions an array may have for the readers to take it: a blob or
// nested blob with a larger count reads back as NIL.
inline constexpr uint32_t kMaxArrayPositions = 64000;

// Exact size of the blob of an array; 0 when it cannot be written (nesting too
// deep or over 4 GiB).
uint32_t blobLength(const rt::Array& a);
// A new blob (caller frees), its length in `len`; null and 0 when it cannot be made.
uint8_t* array2Bin(const rt::Array& a, uint32_t& len);
// Writes the blob of `a` into `out`, which has room for blobLength(a) bytes;
// every one of them is written but the last `leaveOut`, which must be the
// bytes of blobTailString(a) (the caller sends them from the string itself).
void array2BinInto(const rt::Array& a, uint8_t* out, size_t leaveOut = 0);
// The string whose bytes end the blob of `a` (its last value, or the last
// value of its last array, and so on), or an empty view.
std::string_view blobTailString(const rt::Array& a);

// The array of a blob of `size` available bytes, or NIL when refused (the reason
// is written to the client log where the format asks for it).
rt::Usual bin2Array(const uint8_t* blob, size_t size);
// As above, trusting the blob's own total length (the exported form).
rt::Usual bin2Array(const void* blob);
// Element n (1-based) of a blob, or NIL.
rt::Usual bin2ArrayElement(const uint8_t* blob, size_t size, uint32_t n);
rt::Usual bin2ArrayElement(const void* blob, uint32_t n);

// Whether every array in `a`, nested ones included, has at most
// kMaxArrayPositions positions, so that a reader gets back what was written.
bool readersTakeWhole(const rt::Array& a);
// Whether a blob holds a nested array whose count passes kMaxArrayPositions:
// the reader gave NIL in its place, not what the sender wrote.
bool holdsOversizeArray(const uint8_t* blob, size_t size);

}  // namespace zor40
