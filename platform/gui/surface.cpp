/*
 * Owns a buffer of 32-bit pixels and wraps it as a Cairo RGB24 image surface; build lays out the
 * rows, and any direct pixel write has to sit between flush and markDirty.
 */
#include "platform/gui/surface.h"

#include <algorithm>

namespace gui {

Surface::Surface(int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    build(false);
    fill(0x00FFFFFF);
}

Surface::Surface(int width, int height, bool bottomUp) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    build(bottomUp);
}

void Surface::build(bool bottomUp) {
    stride_ = width_ * 4;
    storage_.assign(size_t(stride_) * size_t(height_), 0);
    if (bottomUp) {
        // Bottom-up: top_ points at the last row in memory and the stride turns negative, so for 3
        // x 2 pixels row(0) starts at byte 12 and row(1) at byte 0.
        top_ = storage_.data() + size_t(stride_) * size_t(height_ - 1);
        stride_ = -stride_;
    } else {
        top_ = storage_.data();
    }
    cs_ = cairo_image_surface_create_for_data(top_, CAIRO_FORMAT_RGB24, width_, height_, stride_);
}

Surface::~Surface() {
    cairo_surface_finish(cs_);
    cairo_surface_destroy(cs_);
}

void Surface::fill(uint32_t pixel) {
    flush();
    for (int y = 0; y < height_; ++y) std::fill_n(row(y), width_, pixel);
    markDirty();
}

}  // namespace gui
