// Our own BMP reader and writer. The reader takes uncompressed bitmaps of 1, 4, 8,
// 16, 24 and 32 bits per pixel (with colour masks for 16 and 32, and an alpha mask
// in the later headers, whose transparent pixels are laid over white); every
// length and offset is checked against the bytes there are. The writer makes
// 24-bit bitmaps.
#include <array>
#include <bit>

#include "reportext/bmp_format.h"
#include "reportext/image.h"

namespace reportext {
namespace {

// Little-endian read of four bytes; callers must have checked that at + 3 is inside `b`.
uint32_t u32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t u16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}
void put16(std::string& out, uint16_t v) {
    out += char(uint8_t(v));
    out += char(uint8_t(v >> 8));
}

// One colour channel under a mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // For example mask 0x03E0 gives shift 5 and max 0x1F.
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint32_t of(uint32_t pixel) const {
        // max must be 2^k - 1: 0x1F & 0x20 is 0 and passes, but mask 0x5 gives max 5 and 5 & 6 =
        // 4, so the channel reads 0; a 5-bit value 16 scales to 16 * 255 / 31 = 131.
        if (!mask || (max & (max + 1)) != 0) return 0;  // masks must be one run of bits
        return ((pixel & mask) >> shift) * 255 / max;
    }
};

}  // namespace

std::optional<Image> decodeBmp(std::string_view b) {
    using namespace bmp;
    if (b.size() < kFileHeaderSize + kInfoHeaderSize || b.substr(0, 2) != "BM") return std::nullopt;
    const size_t info = kFileHeaderSize;
    uint32_t headerSize = u32(b, info + kOffHeaderSize);
    // The header must fit in the bytes after the file header; the subtraction is safe because the
    // size was checked against 54 bytes above.
    if (headerSize < kInfoHeaderSize || headerSize > b.size() - info) return std::nullopt;
    int32_t width = int32_t(u32(b, info + kOffWidth));
    int32_t rawHeight = int32_t(u32(b, info + kOffHeight));
    uint16_t bits = u16(b, info + kOffBitCount);
    uint32_t compression = u32(b, info + kOffCompression);
    uint32_t colorsUsed = u32(b, info + kOffColorsUsed);
    bool topDown = rawHeight < 0;
    // Widened to 64 bits so negating the smallest int32 height does not overflow.
    int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
    if (width <= 0 || !acceptableSize(uint64_t(width), uint64_t(height))) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    if (!(compression == kRgb || (compression == kBitFields && (bits == 16 || bits == 32)))) return std::nullopt;

    // Masks: in the later headers, or right after the 40-byte one; the defaults otherwise.
    uint32_t masks[3] = {bits == 16 ? 0x7C00u : 0xFF0000u, bits == 16 ? 0x03E0u : 0xFF00u, bits == 16 ? 0x001Fu : 0xFFu};
    uint32_t alphaMask = 0;
    size_t tableAt = info + headerSize;
    if (compression == kBitFields) {
        // Headers of 52 bytes or more hold the masks at offset 40; otherwise the 12 mask bytes
        // follow the 40-byte header, and the palette moves past them.
        size_t at = headerSize >= kMasksInHeaderSize ? info + kOffMasks : tableAt;
        if (at + 12 > b.size()) return std::nullopt;
        for (int i = 0; i < 3; ++i) masks[i] = u32(b, at + 4 * size_t(i));
        if (headerSize < kMasksInHeaderSize) tableAt += 12;
        if (headerSize >= kAlphaInHeaderSize) alphaMask = u32(b, info + kOffAlphaMask);
    }
    std::array<uint32_t, 256> palette{};
    if (bits <= 8) {
        // colorsUsed 0 means the full table, such as 256 entries for 8 bits; more than 2^bits is
        // refused, so every index stays inside `palette`, and unlisted indices read as black.
        uint32_t entries = colorsUsed == 0 ? (1u << bits) : colorsUsed;
        if (entries > (1u << bits)) return std::nullopt;
        if (tableAt + uint64_t(entries) * kPaletteEntrySize > b.size()) return std::nullopt;
        // Each entry is stored blue, green, red, so the low 24 bits already read as 0xRRGGBB.
        for (uint32_t i = 0; i < entries; ++i) palette[i] = u32(b, tableAt + i * kPaletteEntrySize) & 0xFFFFFF;
    }
    uint32_t pixelOffset = u32(b, kOffPixelOffset);
    uint64_t stride = rowStride(uint64_t(width), bits);
    // The offset is checked first so that size - offset cannot underflow.
    if (pixelOffset > b.size() || stride * uint64_t(height) > b.size() - pixelOffset) return std::nullopt;

    Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(alphaMask);
    Image image;
    image.width = width;
    image.height = int(height);
    image.pixels.resize(size_t(width) * size_t(height));
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store output row y as file row height - 1 - y.
        size_t row = pixelOffset + size_t(stride) * size_t(topDown ? y : height - 1 - y);
        uint32_t* out = &image.pixels[size_t(y) * size_t(width)];
        for (int32_t x = 0; x < width; ++x) {
            switch (bits) {
                // The leftmost pixel sits in the high bit: x = 9 reads byte 1, bit 6.
                case 1: out[x] = palette[(uint8_t(b[row + size_t(x) / 8]) >> (7 - x % 8)) & 1]; break;
                // An even x takes the high nibble and an odd x the low one.
                case 4: out[x] = palette[(uint8_t(b[row + size_t(x) / 2]) >> (x % 2 ? 0 : 4)) & 0xF]; break;
                case 8: out[x] = palette[uint8_t(b[row + size_t(x)])]; break;
                case 24: {
                    size_t p = row + 3 * size_t(x);
                    out[x] = uint32_t(uint8_t(b[p + 2])) << 16 | uint32_t(uint8_t(b[p + 1])) << 8 | uint8_t(b[p]);
                    break;
                }
                default: {
                    // With kRgb the default masks apply: 5-5-5 for 16 bits and 8-8-8 for 32 bits.
                    uint32_t v = bits == 16 ? u16(b, row + 2 * size_t(x)) : u32(b, row + 4 * size_t(x));
                    out[x] = red.of(v) << 16 | green.of(v) << 8 | blue.of(v);
                    // Only kBitFields headers of 56 bytes or more set an alpha mask, so alpha is
                    // used only then.
                    if (alphaMask) out[x] = overWhite(out[x], alpha.of(v));
                    break;
                }
            }
        }
    }
    return image;
}

std::string encodeBmp(const Image& image) {
    using namespace bmp;
    // Refused when the pixel count does not match width times height.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        return {};
    // For example width 3 needs 9 bytes per row, padded to 12.
    uint64_t stride = rowStride(uint64_t(image.width), 24);
    uint64_t pixelBytes = stride * uint64_t(image.height);
    uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
    std::string out;
    out.reserve(size_t(offset + pixelBytes));
    out += "BM";
    put32(out, uint32_t(offset + pixelBytes));
    put32(out, 0);  // two reserved words
    put32(out, offset);
    put32(out, kInfoHeaderSize);
    put32(out, uint32_t(image.width));
    // Rows are written from the bottom up, matching the positive height.
    put32(out, uint32_t(image.height));  // positive: rows from the bottom
    put16(out, 1);
    put16(out, 24);
    put32(out, kRgb);
    put32(out, uint32_t(pixelBytes));
    put32(out, uint32_t(kPelsPerMetre));
    put32(out, uint32_t(kPelsPerMetre));
    put32(out, 0);
    put32(out, 0);
    // The row buffer is reused, and its padding bytes stay zero because only the first 3 * width
    // bytes are overwritten.
    std::string row(size_t(stride), '\0');
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.at(x, y);
            // A 0xRRGGBB pixel is stored as blue, green, red.
            row[3 * size_t(x)] = char(uint8_t(p));
            row[3 * size_t(x) + 1] = char(uint8_t(p >> 8));
            row[3 * size_t(x) + 2] = char(uint8_t(p >> 16));
        }
        out += row;
    }
    return out;
}

}  // namespace reportext
