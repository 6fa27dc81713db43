/*
 * Colour matching and repainting over Image pixels: GetPixelColor and ReplaceColorBmp both pass
 * through ColorRef2RGB, and the tolerance test compares the three channels one by one.
 */
#include "reportext/color_replace.h"

#include <algorithm>
#include <cstdlib>

namespace reportext {

uint32_t GetPixelColor(const Image& image) {
    if (image.pixels.empty()) return 0;
    return ColorRef2RGB(image.pixels[0]);
}

uint32_t ColorRef2RGB(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

int RGBTolerance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

Image ReplaceColorBmp(const Image& image, uint32_t oldColor, uint32_t newColor, int tolerance) {
    Image out = image;
    uint32_t from = ColorRef2RGB(oldColor), to = ColorRef2RGB(newColor);
    for (uint32_t& p : out.pixels) {
        // Tolerance 0 asks for an exact match; for example, 0x102030 against 0x10202F differs by 1
        // in blue, so a tolerance of 1 repaints it.
        bool match = tolerance == 0 ? p == from : RGBTolerance(p, from) <= tolerance;
        if (match) p = to;
    }
    return out;
}

}  // namespace reportext
