/*
 * Icons and image lists are kept as entries in the drawing layer's handle table, each holding a
 * shared, premultiplied ARGB32 Cairo picture. Pictures are built from straight ARGB arrays, from
 * PNG files, or from strips of a bitmap (with a key colour or mask). A process-wide map keyed by
 * upper-cased "MODULE/NAME" keeps registered resources, and LoadIconResource gives each caller a
 * new handle to the shared picture, scaled when the requested size differs. All drawing goes
 * through paintPicture, which paints onto a DC's Cairo context with optional scaling and a
 * highlight tint. The code here never writes to a picture after building it, so copies, loaded
 * icons and list entries share pictures freely.
 */
#include "platform/gui/icons.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/painter.h"
#include "platform/gui/sys_colors.h"
#include "platform/runtime/text.h"

namespace gui {
namespace {

// These type codes lie outside the public OBJ_ values, so findAs refuses a bitmap or pen handle
// passed as an icon or image list.
enum : DWORD { OBJ_ICON_INTERNAL = 0x100, OBJ_IMAGELIST_INTERNAL = 0x101 };

// An ARGB32 (premultiplied) Cairo surface.
struct Picture {
    // Owns its Cairo surface and destroys it once. Copying is deleted, so sharing goes through
    // PictureRef.
    cairo_surface_t* s = nullptr;
    Picture() = default;
    explicit Picture(cairo_surface_t* adopt) : s(adopt) {}
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        if (s) cairo_surface_destroy(s);
    }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
};
using PictureRef = std::shared_ptr<Picture>;

// The input is straight (not premultiplied) ARGB, row-major with w pixels per row. Output rows
// follow Cairo's stride. Each channel is premultiplied with rounding: red 200 at alpha 128 gives
// (200*128+127)/255 = 100. The flush before and mark_dirty after keep Cairo's view of the pixels
// in step.
PictureRef pictureFromArgb(int w, int h, const uint32_t* argb) {
    auto p = std::make_shared<Picture>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_surface_flush(p->s);
    unsigned char* data = cairo_image_surface_get_data(p->s);
    int stride = cairo_image_surface_get_stride(p->s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t v = argb[size_t(y) * size_t(w) + size_t(x)];
            uint32_t a = v >> 24;
            auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm((v >> 16) & 0xFF) << 16) | (pm((v >> 8) & 0xFF) << 8) | pm(v & 0xFF);
        }
    }
    cairo_surface_mark_dirty(p->s);
    return p;
}

// A non-positive cx or cy keeps the source's size in that direction. The SOURCE operator replaces
// the new surface's pixels instead of blending onto them.
PictureRef scaled(const Picture& src, int cx, int cy) {
    if (cx <= 0) cx = src.width();
    if (cy <= 0) cy = src.height();
    auto p = std::make_shared<Picture>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy));
    cairo_t* cr = cairo_create(p->s);
    cairo_scale(cr, double(cx) / src.width(), double(cy) / src.height());
    cairo_set_source_surface(cr, src.s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return p;
}

// A picture from a rectangle of a bitmap; pixels of the key colour (or masked by a
// monochrome mask bitmap, white = transparent) become transparent.
PictureRef pictureFromBitmap(Surface& bm, int x0, int w, int h, const COLORREF* key, Surface* mask) {
    // Pixels outside the bitmap read as black. The key is compared on the low 24 bits via pixelOf.
    // Kept pixels become fully opaque, so alpha is only ever 0 or 255.
    std::vector<uint32_t> argb(size_t(w) * size_t(h));
    bm.flush();
    if (mask) mask->flush();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t px = (y < bm.height() && x0 + x < bm.width()) ? bm.row(y)[x0 + x] & 0xFFFFFF : 0;
            bool clear = key && px == pixelOf(*key);
            // Where the mask covers the pixel, the mask decides alone: any non-black mask pixel
            // clears it, replacing the key test.
            if (mask && y < mask->height() && x0 + x < mask->width()) clear = (mask->row(y)[x0 + x] & 0xFFFFFF) != 0;
            argb[size_t(y) * size_t(w) + size_t(x)] = clear ? 0 : (0xFF000000u | px);
        }
    return pictureFromArgb(w, h, argb.data());
}

struct IconObject : GdiObject {
    IconObject() : GdiObject(OBJ_ICON_INTERNAL) {}
    PictureRef pic;
};

struct ImageListObject : GdiObject {
    ImageListObject() : GdiObject(OBJ_IMAGELIST_INTERNAL) {}
    int cx = 16, cy = 16;
    std::vector<PictureRef> images;
};

// Each call yields a distinct handle, even when the picture is shared with other icons.
HICON addIcon(PictureRef pic) {
    auto o = std::make_shared<IconObject>();
    o->pic = std::move(pic);
    return static_cast<HICON>(addObject(o));
}

std::shared_ptr<IconObject> findIcon(HICON h) { return findAs<IconObject>(h, OBJ_ICON_INTERNAL); }
std::shared_ptr<ImageListObject> findList(HIMAGELIST h) {
    return findAs<ImageListObject>(h, OBJ_IMAGELIST_INTERNAL);
}

// mu guards icons. Entries are replaced, never edited, so a PictureRef copied out stays valid
// after the lock is released.
struct Resources {
    std::mutex mu;
    std::map<std::string, PictureRef> icons;  // "MODULE/NAME", upper case
};
Resources& resources() {
    static Resources* r = new Resources;
    return *r;
}
std::string resourceKey(std::string_view module, std::string_view name) {
    return rt::upper(module) + "/" + rt::upper(name);
}

// A greyed copy: the picture's shape in the shadow colour, as disabled pictures look.
PictureRef greyed(const Picture& src) {
    int w = src.width(), h = src.height();
    cairo_surface_flush(src.s);
    const unsigned char* data = cairo_image_surface_get_data(src.s);
    int stride = cairo_image_surface_get_stride(src.s);
    std::vector<uint32_t> argb(size_t(w) * size_t(h));
    COLORREF shadow = GetSysColor(COLOR_GRAYTEXT);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
            uint32_t a = v >> 24;
            if (a == 0) continue;
            // Light pixels fade out, dark ones take the grey text colour.
            uint32_t r = ((v >> 16) & 0xFF) * 255 / a, g = ((v >> 8) & 0xFF) * 255 / a, b = (v & 0xFF) * 255 / a;
            uint32_t lum = (r * 30 + g * 59 + b * 11) / 100;
            uint32_t alpha = a * (255 - lum / 2) / 255;
            argb[size_t(y) * size_t(w) + size_t(x)] =
                (alpha << 24) | (uint32_t(GetRValue(shadow)) << 16) | (uint32_t(GetGValue(shadow)) << 8) | GetBValue(shadow);
        }
    return pictureFromArgb(w, h, argb.data());
}

// Save and restore keep the translation, scaling and source from leaking into later drawing on the
// DC. With cx or cy not positive, the picture is drawn at its own size. A positive tint overlays
// the highlight colour through the picture's alpha, so only the picture's shape is tinted.
BOOL paintPicture(HDC dc, const Picture& pic, int x, int y, int cx, int cy, double tint) {
    auto d = findDc(dc);
    if (!d) return false;
    Painter p(*d);
    if (!p.ok()) return false;
    cairo_t* cr = p.cr();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    if (cx > 0 && cy > 0) cairo_scale(cr, double(cx) / pic.width(), double(cy) / pic.height());
    cairo_set_source_surface(cr, pic.s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    if (tint > 0) {
        COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
        cairo_set_source_rgba(cr, GetRValue(hi) / 255.0, GetGValue(hi) / 255.0, GetBValue(hi) / 255.0, tint);
        cairo_mask_surface(cr, pic.s, 0, 0);
    }
    cairo_restore(cr);
    return true;
}

}  // namespace

HICON CreateIconFromPixels(int width, int height, const uint32_t* argb) {
    // The product is taken in 64 bits so large sizes cannot overflow int. The cap is 1<<24 pixels:
    // 4096x4096 passes, 4097x4096 is refused.
    if (!argb || width <= 0 || height <= 0 || int64_t(width) * height > (1 << 24)) return nullptr;
    return addIcon(pictureFromArgb(width, height, argb));
}

// The handle must be an icon before it is removed, so another kind of object is never removed by
// mistake.
BOOL DestroyIcon(HICON icon) { return findIcon(icon) && removeObject(icon); }

BOOL GetIconSize(HICON icon, SIZE* size) {
    auto i = findIcon(icon);
    if (!i || !size) return false;
    *size = {i->pic->width(), i->pic->height()};
    return true;
}

HICON CopyIcon(HICON icon) {
    auto i = findIcon(icon);
    return i ? addIcon(i->pic) : nullptr;  // pictures are immutable: sharing is a copy
}

void RegisterIconResource(std::string_view module, std::string_view name, int width, int height,
                          std::vector<uint32_t> argb) {
    // The vector must hold at least width*height pixels, and extra entries are ignored.
    // Registering the same name again replaces the entry, while icons already loaded keep the old
    // picture.
    if (width <= 0 || height <= 0 || argb.size() < size_t(width) * size_t(height)) return;
    PictureRef pic = pictureFromArgb(width, height, argb.data());
    Resources& r = resources();
    std::lock_guard<std::mutex> lk(r.mu);
    r.icons[resourceKey(module, name)] = pic;
}

// The PNG is painted into a fresh ARGB32 surface, so the stored picture has that format whatever
// the file held. On failure, the map is unchanged.
BOOL RegisterIconResourcePng(std::string_view module, std::string_view name, const std::string& pngPath) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(pngPath.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    auto pic = std::make_shared<Picture>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                                    cairo_image_surface_get_height(s)));
    cairo_t* cr = cairo_create(pic->s);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    Resources& r = resources();
    std::lock_guard<std::mutex> lk(r.mu);
    r.icons[resourceKey(module, name)] = pic;
    return true;
}

// The lookup is case-insensitive through resourceKey, and scaling happens after the lock is
// released. Each non-positive size keeps that dimension: a 32x32 resource loaded with cx 16 and cy
// 0 becomes 16x32.
HICON LoadIconResource(std::string_view module, std::string_view name, int cx, int cy) {
    PictureRef pic;
    {
        Resources& r = resources();
        std::lock_guard<std::mutex> lk(r.mu);
        auto it = r.icons.find(resourceKey(module, name));
        if (it == r.icons.end()) return nullptr;
        pic = it->second;
    }
    if ((cx > 0 && cx != pic->width()) || (cy > 0 && cy != pic->height())) pic = scaled(*pic, cx, cy);
    return addIcon(pic);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// A zero cx or cy draws that dimension at the icon's size. The background brush fills exactly the
// drawn rectangle first. Both trailing flag arguments are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT) {
    auto i = findIcon(icon);
    if (!i) return false;
    int w = cx > 0 ? cx : i->pic->width(), h = cy > 0 ? cy : i->pic->height();
    if (background) {
        RECT r{x, y, x + w, y + h};
        FillRect(dc, &r, background);
    }
    return paintPicture(dc, *i->pic, x, y, w, h, 0);
}

// The low four bits of flags choose the kind. Only icons and bitmaps are drawn; any other kind
// fails. A bitmap is converted to a picture on every call, and DSS_DISABLED draws the greyed copy.
BOOL DrawState(HDC dc, HBRUSH, void*, intptr_t data, uintptr_t, int x, int y, int cx, int cy, UINT flags) {
    UINT kind = flags & 0xF;
    PictureRef pic;
    if (kind == DST_ICON) {
        auto i = findIcon(reinterpret_cast<HICON>(data));
        if (!i) return false;
        pic = i->pic;
    } else if (kind == DST_BITMAP) {
        auto b = findAs<BitmapObject>(reinterpret_cast<HGDIOBJ>(data), OBJ_BITMAP);
        if (!b) return false;
        pic = pictureFromBitmap(*b->surface, 0, b->surface->width(), b->surface->height(), nullptr, nullptr);
    } else {
        return false;
    }
    if (flags & DSS_DISABLED) pic = greyed(*pic);
    return paintPicture(dc, *pic, x, y, cx, cy, 0);
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    // Cells are limited to 4096 pixels in each direction. The flags and the two counts are
    // ignored.
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
    auto l = std::make_shared<ImageListObject>();
    l->cx = cx;
    l->cy = cy;
    return static_cast<HIMAGELIST>(addObject(l));
}

BOOL ImageList_Destroy(HIMAGELIST list) { return findList(list) && removeObject(list); }

int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = findList(list);
    return l ? int(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = findList(list);
    if (!l || !cx || !cy) return false;
    *cx = l->cx;
    *cy = l->cy;
    return true;
}

namespace {
// The bitmap is cut left to right into cells cx wide and cy high, with at least one cell. A
// 50-pixel-wide strip with cx 16 gives three images, and the last two columns are dropped. Parts
// of a cell beyond the bitmap come out black. Returns the index of the first image added, or -1
// for a bad handle.
int addStrip(HIMAGELIST list, HBITMAP image, const COLORREF* key, HBITMAP mask) {
    auto l = findList(list);
    auto b = findAs<BitmapObject>(image, OBJ_BITMAP);
    if (!l || !b) return -1;
    auto m = mask ? findAs<BitmapObject>(mask, OBJ_BITMAP) : nullptr;
    int first = int(l->images.size());
    int n = std::max(1, b->surface->width() / l->cx);
    for (int i = 0; i < n; ++i)
        l->images.push_back(pictureFromBitmap(*b->surface, i * l->cx, l->cx, l->cy, key, m ? m->surface.get() : nullptr));
    return first;
}
}  // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return addStrip(list, image, nullptr, mask); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) { return addStrip(list, image, &mask, nullptr); }

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    auto l = findList(list);
    auto i = findIcon(icon);
    if (!l || !i) return -1;
    // An icon of another size is scaled to the list's cell size.
    PictureRef pic = (i->pic->width() == l->cx && i->pic->height() == l->cy) ? i->pic : scaled(*i->pic, l->cx, l->cy);
    // A negative index appends; an index past the end fails with -1.
    if (index < 0) {
        l->images.push_back(pic);
        return int(l->images.size()) - 1;
    }
    if (size_t(index) >= l->images.size()) return -1;
    l->images[size_t(index)] = pic;
    return index;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    auto l = findList(list);
    if (!l || index < 0 || size_t(index) >= l->images.size()) return false;
    // ILD_BLEND50 takes precedence when both blend flags are set. Images are drawn at their stored
    // cell size.
    double tint = (style & ILD_BLEND50) ? 0.5 : (style & ILD_BLEND25) ? 0.25 : 0;
    return paintPicture(dc, *l->images[size_t(index)], x, y, 0, 0, tint);
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    auto l = findList(list);
    if (!l || index < 0 || size_t(index) >= l->images.size()) return nullptr;
    // The new icon handle shares the list's picture. Destroying it does not touch the list.
    return addIcon(l->images[size_t(index)]);
}

}  // namespace gui
