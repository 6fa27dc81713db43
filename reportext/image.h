// Pictures that the report functions read from BLOB fields and write to files:
// decoders for PNG (libpng), JPEG (libjpeg-turbo) and BMP (our own), and writers
// for the three formats. An Image holds opaque pixels; transparent pixels (PNG
// alpha and transparency, BMP alpha masks) are laid over white when decoded, as a
// report page shows them. PNG samples are taken as stored (16-bit ones scaled to
// 8 bits), no gamma chunk applied, as the other formats are. Functions answer nothing
// or "" for input they cannot read, never more than kMaxPixels pixels. Stateless
// and thread-safe.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reportext {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top, left to right
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The largest picture accepted (a 40-megapixel photograph), and its longest side.
inline constexpr uint64_t kMaxPixels = 40'000'000;
inline constexpr int kMaxSide = 32767;
bool acceptableSize(uint64_t width, uint64_t height);

// The format by the file's first bytes; PNG, JPEG or BMP.
std::optional<Image> decodeImage(std::string_view bytes);
std::optional<Image> decodePng(std::string_view bytes);
std::optional<Image> decodeJpeg(std::string_view bytes);
std::optional<Image> decodeBmp(std::string_view bytes);

// The file bytes; "" when the image is empty or the writer fails.
std::string encodePng(const Image& image);
std::string encodeJpeg(const Image& image, int quality);
std::string encodeBmp(const Image& image);

// Lays a pixel with 8-bit alpha (0: transparent) over white.
inline uint32_t overWhite(uint32_t rgb, uint32_t alpha) {
    auto mix = [alpha](uint32_t c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
    return (mix((rgb >> 16) & 0xFF) << 16) | (mix((rgb >> 8) & 0xFF) << 8) | mix(rgb & 0xFF);
}

}  // namespace reportext
