// The value blob: the serialised form of one array of values, as the engine
// server reads and writes it. Only the blob reader and writer (with the
// blob cursor's inline steps) include this.
// All integers are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zor40::blob {

// Header: u32 total length (header included), u8 kind 5, u32 count of positions.
inline constexpr size_t kOffsetTotal = 0;
inline constexpr size_t kOffsetKind = 4;
inline constexpr size_t kOffsetCount = 5;
inline constexpr size_t kHeaderSize = 9;
inline constexpr uint8_t kArrayKind = 5;

// Element: u8 tag, u32 data length, then the data.
inline constexpr size_t kElementHeader = 5;

// A count above this is refused whole (the limit itself is accepted).
inline constexpr uint32_t kMaxCount = 64000;
// Nested arrays deeper than this are refused (the reader gives nil there, the
// writer fails): a self-containing array would otherwise recurse for ever.
inline constexpr int kMaxDepth = 64;
// A data length with this bit set is never a real length.
inline constexpr uint32_t kLengthTopBit = 0x80000000u;

// Element tags: the runtime's kind numbers, plus three wire-only numeric kinds.
enum Tag : uint8_t {
    kNil = 0,        // data: one zero byte
    kInteger = 1,    // i32
    kDate = 2,       // u32 day number
    kFloat = 3,      // IEEE double
    kArray = 5,      // a complete nested blob
    kObject = 6,     // no data of its own; read as nil
    kString = 7,     // the bytes, no terminator
    kLogic = 8,      // u32, non-zero is true
    kCodeblock = 9,  // written with no data; readers refuse it
    kSymbol = 10,    // the name
    kUInt32 = 14,    // u32; integer below 2^31, else a float
    kReal4 = 15,     // a 4-byte real widened to an IEEE double
    kReal8 = 16,     // IEEE double
    kPointer = 18,   // a memory block; its byte count stands at the next position
};

inline constexpr uint32_t kNilDataLength = 1;
inline constexpr uint32_t kWordDataLength = 4;
inline constexpr uint32_t kDoubleDataLength = 8;

inline uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline double getF64(const uint8_t* p) {
    uint64_t bits = uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void putF64(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    putU32(p, uint32_t(bits));
    putU32(p + 4, uint32_t(bits >> 32));
}

}  // namespace zor40::blob
