// Bitmaps: device-compatible 32-bit bitmaps, monochrome bitmaps, 32-bit DIB sections
// whose memory the caller may write directly, DIB transfers and PNG snapshots.
#include <cstring>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"

namespace gui {
namespace {

// Bitmaps past this many pixels are refused rather than exhausting memory.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

bool sizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

HBITMAP addBitmap(std::shared_ptr<BitmapObject> b) { return static_cast<HBITMAP>(addObject(std::move(b))); }

// Bytes of one DIB row: rows are padded to 4 bytes.
int64_t dibStride(int64_t w, int bpp) { return ((w * bpp + 31) / 32) * 4; }

// Calls fn(surface row, DIB line index, DIB stride) for the lines start..start+lines-1
// of a 24- or 32-bit DIB as wide as the surface; answers the lines visited, 0 for a
// format it cannot take.
template <class Fn>
int forEachDibRow(Surface& s, const BITMAPINFOHEADER& h, UINT start, UINT lines, Fn fn) {
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biWidth != s.width()) return 0;
    bool bottomUp = h.biHeight > 0;
    int64_t stride = dibStride(s.width(), h.biBitCount);
    s.flush();
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int64_t dibRow = int64_t(start) + i;  // counted from the bottom for a bottom-up DIB
        if (dibRow >= s.height()) break;
        int y = bottomUp ? s.height() - 1 - int(dibRow) : int(dibRow);
        fn(s.row(y), i, stride);
        ++done;
    }
    return done;
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h) {
    auto d = findDc(dc);
    if (!d) return nullptr;
    // Always 32-bit colour, also for a memory DC that still holds its monochrome
    // default: callers of this layer only ever want colour.
    if (w == 0 || h == 0) return CreateBitmap(1, 1, 1, 1, nullptr);  // as Windows answers an empty size
    if (!sizeOk(w, h)) return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->surface = std::make_shared<Surface>(w, h, false);  // black, as new bitmaps are
    return addBitmap(b);
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bitsPixel, const void* bits) {
    if (!sizeOk(w, h) || planes != 1 || (bitsPixel != 1 && bitsPixel != 32)) return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->bitsPixel = int(bitsPixel);
    b->surface = std::make_shared<Surface>(w, h, false);
    Surface& s = *b->surface;
    if (bits) {
        const auto* src = static_cast<const uint8_t*>(bits);
        if (bitsPixel == 32) {
            for (int y = 0; y < h; ++y) std::memcpy(s.row(y), src + size_t(y) * size_t(w) * 4, size_t(w) * 4);
        } else {
            int64_t stride = ((w + 15) / 16) * 2;  // monochrome rows are padded to 16 bits
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    s.row(y)[x] = (src[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
        }
        s.markDirty();
    }
    return addBitmap(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, void* section, DWORD) {
    if (bits) *bits = nullptr;
    if (!bmi || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biBitCount != 32 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || h.biPlanes != 1)
        return nullptr;
    int64_t w = h.biWidth, ht = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (!sizeOk(w, ht)) return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->dibSection = true;
    b->bottomUp = h.biHeight > 0;
    b->surface = std::make_shared<Surface>(int(w), int(ht), b->bottomUp);
    if (bits) *bits = b->surface->bits();
    return addBitmap(b);
}

int GetDIBits(HDC dc, HBITMAP bm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage) {
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!findDc(dc) || !b || !bmi || usage != DIB_RGB_COLORS) return 0;
    Surface& s = *b->surface;
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (!bits) {  // fill in the header only
        h.biWidth = s.width();
        h.biHeight = s.height();
        h.biPlanes = 1;
        if (h.biBitCount == 0) h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(dibStride(s.width(), h.biBitCount) * s.height());
        return s.height();
    }
    return forEachDibRow(s, h, start, lines, [&](uint32_t* row, UINT i, int64_t stride) {
        auto* out = static_cast<uint8_t*>(bits) + int64_t(i) * stride;
        if (h.biBitCount == 32) {
            for (int x = 0; x < s.width(); ++x) {
                uint32_t v = row[x] & 0xFFFFFF;
                std::memcpy(out + x * 4, &v, 4);
            }
        } else {
            for (int x = 0; x < s.width(); ++x) {
                out[x * 3] = uint8_t(row[x]);
                out[x * 3 + 1] = uint8_t(row[x] >> 8);
                out[x * 3 + 2] = uint8_t(row[x] >> 16);
            }
        }
    });
}

int SetDIBits(HDC, HBITMAP bm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!b || !bits || !bmi || usage != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    Surface& s = *b->surface;
    int done = forEachDibRow(s, h, start, lines, [&](uint32_t* row, UINT i, int64_t stride) {
        const auto* in = static_cast<const uint8_t*>(bits) + int64_t(i) * stride;
        for (int x = 0; x < s.width(); ++x) {
            if (h.biBitCount == 32) {
                uint32_t v;
                std::memcpy(&v, in + x * 4, 4);
                row[x] = v & 0xFFFFFF;
            } else {
                row[x] = uint32_t(in[x * 3]) | (uint32_t(in[x * 3 + 1]) << 8) | (uint32_t(in[x * 3 + 2]) << 16);
            }
        }
    });
    s.markDirty();
    return done;
}

BOOL GetBitmapDimensionEx(HBITMAP bm, SIZE* size) {
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!b || !size) return false;
    *size = {b->surface->width(), b->surface->height()};
    return true;
}

HBITMAP CopyBitmap(HBITMAP bm) {
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!b) return nullptr;
    Surface& s = *b->surface;
    auto c = std::make_shared<BitmapObject>();
    c->bitsPixel = b->bitsPixel;
    c->surface = std::make_shared<Surface>(s.width(), s.height(), false);
    s.flush();
    for (int y = 0; y < s.height(); ++y) std::memcpy(c->surface->row(y), s.row(y), size_t(s.width()) * 4);
    c->surface->markDirty();
    return addBitmap(c);
}

BOOL SaveBitmapPng(HBITMAP bm, const std::string& path) {
    auto b = findAs<BitmapObject>(bm, OBJ_BITMAP);
    if (!b) return false;
    b->surface->flush();
    return cairo_surface_write_to_png(b->surface->cairo(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gui
