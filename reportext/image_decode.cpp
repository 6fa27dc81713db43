/*
 * Validates picture sizes and sends file bytes to the decoder that their leading signature names;
 * unrecognised bytes give no image.
 */
#include "reportext/image.h"

namespace reportext {

bool acceptableSize(uint64_t width, uint64_t height) {
    // The side checks run before the product, and with both sides at most 32767 the product stays
    // far below 2^64.
    return width >= 1 && height >= 1 && width <= uint64_t(kMaxSide) && height <= uint64_t(kMaxSide) &&
           width * height <= kMaxPixels;
}

std::optional<Image> decodeImage(std::string_view bytes) {
    if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return decodePng(bytes);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return decodeJpeg(bytes);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "BM") return decodeBmp(bytes);
    return std::nullopt;
}

}  // namespace reportext
