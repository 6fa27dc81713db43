// Picture helpers of the report tests, independent of the code under test: files
// decoded with stb_image, pictures encoded with stb_image_write, four-colour JPEGs
// written by libjpeg, and zbarimg run on a picture to read its bar codes back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace reporttest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows from the top
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// A file decoded by stb_image; width 0 when it cannot be read.
Picture loadPicture(const std::string& path);
// Encoded by stb_image_write: "png", "jpg" (quality 95) or "bmp" (24 bits).
std::string encodePicture(const Picture& p, const std::string& format);
bool writeFile(const std::string& path, const std::string& bytes);

// A PNG of 16 bits per sample written by libpng: `channels` samples per pixel
// (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows from the top; no gamma chunk.
std::string encodePng16(const std::vector<uint16_t>& samples, int width, int height, int channels);

// How a four-colour JPEG stores its inks.
enum class CmykJpeg {
    Adobe,      // CMYK with the Adobe marker, every ink stored inverted (255: none)
    AdobeYcck,  // the same inks turned into YCCK by libjpeg, with the Adobe marker
    Plain,      // CMYK as it stands (0: no ink), no Adobe marker
};
// A JPEG written by libjpeg (quality 100) from ink values, four per pixel (C, M, Y,
// K; 0 no ink, 255 full ink), rows from the top.
std::string encodeCmykJpeg(const std::vector<uint8_t>& inks, int width, int height, CmykJpeg kind);

// zbarimg's raw output for a picture file, one code per line; "" when it finds
// none. `binary`: the data bytes as the code holds them, without zbar's guess of
// their character set.
std::string readCodes(const std::string& path, bool binary = false);

}  // namespace reporttest
