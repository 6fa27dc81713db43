// PNG through libpng: read with its own interface, which keeps the stored
// samples (the simplified one treats 16-bit samples as linear light and
// lightens them), written with the simplified one, which reports errors as
// results.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "reportext/image.h"

namespace reportext {
namespace {

struct PngSource {
    std::string_view bytes;
    size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t size) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (size > source->bytes.size() - source->at) png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->at, size);
    source->at += size;
}

// Errors and warnings go nowhere: an error ends the read through setjmp.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Reads the picture into `image` as 8-bit BGRA words, the samples as stored
// (16-bit ones scaled to 8 bits, no gamma applied). Nothing here has a
// destructor for the long jump of an error to skip.
bool readPng(png_structp png, png_infop info, Image* image, std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!acceptableSize(width, height)) return false;
    const int type = png_get_color_type(png, info);
    png_set_expand(png);  // palettes, grey below 8 bits, transparency chunks
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) return false;
    image->width = int(width);
    image->height = int(height);
    image->pixels.resize(size_t(width) * height);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = reinterpret_cast<png_bytep>(image->pixels.data() + size_t(y) * width);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<Image> decodePng(std::string_view bytes) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    PngSource source{bytes};
    png_set_read_fn(png, &source, readPngBytes);
    Image image;
    std::vector<png_bytep> rows;
    const bool ok = info && readPng(png, info, &image, &rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) return std::nullopt;
    // One little-endian 0xAARRGGBB word per pixel.
    for (uint32_t& p : image.pixels) p = overWhite(p & 0xFFFFFF, p >> 24);
    return image;
}

std::string encodePng(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        return {};
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t p = image.pixels[i];
        rgb[3 * i] = uint8_t(p >> 16);
        rgb[3 * i + 1] = uint8_t(p >> 8);
        rgb[3 * i + 2] = uint8_t(p);
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    // Report pictures are temporary files: a fast compression serves them best.
    png.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace reportext
