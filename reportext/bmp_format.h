// The Windows bitmap file (.BMP): a 14-byte file header, an information header
// (40 bytes, or the 52, 56, 108 and 124 bytes of the later versions, which begin
// alike and hold the colour masks themselves, from 56 bytes on an alpha mask
// too), colour masks or a palette, then the pixel rows, each padded to 4 bytes,
// from the bottom up (from the top down when the height is negative).
// Little-endian. Only the BMP reader and writer include this.
#pragma once
#include <cstdint>

namespace reportext::bmp {

// File header.
inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kOffMagic = 0;        // "BM"
inline constexpr uint32_t kOffFileSize = 2;     // u32, the whole file
inline constexpr uint32_t kOffPixelOffset = 10; // u32, where the rows start

// Information header, at kFileHeaderSize.
inline constexpr uint32_t kInfoHeaderSize = 40;
inline constexpr uint32_t kMasksInHeaderSize = 52;  // the three colour masks inside the header
inline constexpr uint32_t kAlphaInHeaderSize = 56;  // and the alpha mask
inline constexpr uint32_t kV4HeaderSize = 108;
inline constexpr uint32_t kV5HeaderSize = 124;
inline constexpr uint32_t kOffHeaderSize = 0;   // u32
inline constexpr uint32_t kOffWidth = 4;        // i32
inline constexpr uint32_t kOffHeight = 8;       // i32, negative: rows from the top
inline constexpr uint32_t kOffPlanes = 12;      // u16, 1
inline constexpr uint32_t kOffBitCount = 14;    // u16: 1, 4, 8, 16, 24, 32
inline constexpr uint32_t kOffCompression = 16; // u32: kRgb or kBitFields
inline constexpr uint32_t kOffImageSize = 20;   // u32, may be 0 for kRgb
inline constexpr uint32_t kOffXPels = 24;       // i32, pixels per metre
inline constexpr uint32_t kOffYPels = 28;       // i32
inline constexpr uint32_t kOffColorsUsed = 32;  // u32, palette entries (0: all of them)
inline constexpr uint32_t kOffColorsImportant = 36;
inline constexpr uint32_t kOffMasks = 40;       // three u32 masks (red, green, blue) for kBitFields
inline constexpr uint32_t kOffAlphaMask = 52;   // u32, headers of kAlphaInHeaderSize bytes and more

inline constexpr uint32_t kRgb = 0;
inline constexpr uint32_t kBitFields = 3;

// A palette entry is 4 bytes: blue, green, red, reserved.
inline constexpr uint32_t kPaletteEntrySize = 4;
// 72 dots per inch, in pixels per metre.
inline constexpr int32_t kPelsPerMetre = 2835;

inline constexpr uint64_t rowStride(uint64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace reportext::bmp
