// The colour replacement of BlobSave: the colour of a picture's top-left pixel,
// within a tolerance, painted another colour. Colours in the system's form are
// 0x00BBGGRR (red in the low byte); pixels are 0x00RRGGBB. Stateless.
#pragma once
#include <cstdint>

#include "reportext/image.h"

namespace reportext {

inline constexpr int kReplaceTolerance = 15;

// The top-left pixel in the system's colour form; 0 for an empty picture.
uint32_t GetPixelColor(const Image& image);
// Swaps the low and the third byte and clears the top byte: a colour value to a
// pixel value, and back.
uint32_t ColorRef2RGB(uint32_t color);
// The largest of the differences of the three low bytes.
int RGBTolerance(uint32_t a, uint32_t b);
// A copy of the picture with every pixel within the tolerance of the old colour
// (exactly it, for 0) painted the new one.
Image ReplaceColorBmp(const Image& image, uint32_t oldColor, uint32_t newColor, int tolerance);

}  // namespace reportext
