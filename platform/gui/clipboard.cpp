/*
 * Holds the process clipboard in one heap Store whose mutex guards every read and write of its
 * text and picture. Bitmaps never share pixels with callers: SetClipboardBitmap stores a copy of
 * the bitmap's surface, and GetClipboardBitmap copies the stored surface into a new BitmapObject
 * registered through addObject. In both, the pixel copy runs outside the lock.
 */
#include "platform/gui/clipboard.h"

#include <mutex>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"

namespace gui {
namespace {

struct Store {
    std::mutex mu;
    std::optional<std::string> text;
    SurfaceRef picture;
};

Store& store() {
    // Never deleted, so the store is never destroyed at exit; the function-local static makes the
    // allocation happen once.
    static Store* s = new Store;
    return *s;
}

SurfaceRef copyOf(Surface& s) {
    auto c = std::make_shared<Surface>(s.width(), s.height(), false);
    // Flushed first so pending drawing on the source is in its rows before they are read.
    s.flush();
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) c->row(y)[x] = s.row(y)[x];
    c->markDirty();
    return c;
}

}  // namespace

void EmptyClipboard() {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.mu);
    s.text.reset();
    s.picture.reset();
}

void SetClipboardText(const std::string& text) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.mu);
    s.text = text;
}

BOOL SetClipboardBitmap(HBITMAP bitmap) {
    auto b = findAs<BitmapObject>(bitmap, OBJ_BITMAP);
    if (!b) return false;
    SurfaceRef copy = copyOf(*b->surface);
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.mu);
    s.picture = copy;
    return true;
}

std::optional<std::string> GetClipboardText() {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.text;
}

HBITMAP GetClipboardBitmap() {
    SurfaceRef pic;
    {
        Store& s = store();
        std::lock_guard<std::mutex> lk(s.mu);
        pic = s.picture;
    }
    if (!pic) return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->surface = copyOf(*pic);
    return static_cast<HBITMAP>(addObject(b));
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.mu);
    // Any format other than CF_TEXT or CF_BITMAP answers false.
    return format == CF_TEXT ? s.text.has_value() : format == CF_BITMAP ? s.picture != nullptr : false;
}

}  // namespace gui
