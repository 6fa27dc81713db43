// Surface: a 32-bit pixel buffer (0x00RRGGBB words, the memory layout of a Windows
// 32-bit DIB) wrapped as a Cairo image surface. Bitmaps and window back-buffers are
// surfaces. A bottom-up DIB keeps its rows bottom first and is seen top-down through
// a negative stride. Not thread-safe: one thread draws into a surface at a time.
#pragma once
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gui {

class Surface {
public:
    // A white surface of at least 1 x 1 pixels that owns its memory.
    Surface(int width, int height);
    // A surface over 32-bit DIB memory (owned here too); bottomUp keeps rows bottom first.
    Surface(int width, int height, bool bottomUp);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_surface_t* cairo() const { return cs_; }
    // The first byte of the buffer as a DIB sees it (the bottom row for a bottom-up DIB).
    void* bits() { return storage_.data(); }
    // Row y (0 = top), valid until the next Cairo drawing; call flush() before reading
    // and markDirty() after writing pixels directly.
    uint32_t* row(int y) { return reinterpret_cast<uint32_t*>(top_ + std::ptrdiff_t(y) * stride_); }
    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(top_ + std::ptrdiff_t(y) * stride_); }
    void flush() { cairo_surface_flush(cs_); }
    void markDirty() { cairo_surface_mark_dirty(cs_); }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void fill(uint32_t pixel);

private:
    void build(bool bottomUp);
    int width_, height_;
    int stride_ = 0;
    std::vector<uint8_t> storage_;
    uint8_t* top_ = nullptr;
    cairo_surface_t* cs_ = nullptr;
};

using SurfaceRef = std::shared_ptr<Surface>;

// 0x00BBGGRR colour to a 0x00RRGGBB pixel, and back.
inline uint32_t pixelOf(uint32_t colorref) {
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}
inline uint32_t colorOf(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

}  // namespace gui
