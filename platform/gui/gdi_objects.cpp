/*
 * Keeps one process-wide table that maps handle numbers to shared objects and objects back to
 * their handles. Each Create* call builds an object and registers it through addObject, and
 * lookups go through findObject. Stock objects are built once, on first lookup, and registered as
 * stock. They cannot be removed, and DeleteObject on them answers TRUE without removing anything.
 * Deleting any other object drops only the table's reference, so a DC or brush still holding it
 * keeps it alive.
 */
#include "platform/gui/gdi_objects.h"

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gui/gdi.h"

namespace gui {
namespace {

// The slot just past the public stock indices holds the default monochrome bitmap. stockObject
// refuses this index, so only defaultBitmap reaches it.
constexpr size_t kDefaultBitmapSlot = 20;

// objects owns the entries by handle, and handles is the reverse map handleOf reads. Both change
// together under mu. stockCount lets GdiObjectCount leave stock entries out.
struct Table {
    std::mutex mu;
    std::unordered_map<uintptr_t, GdiRef> objects;
    std::unordered_map<const GdiObject*, uintptr_t> handles;
    uintptr_t next = 0x10000;
    size_t stockCount = 0;
};

Table& table() {
    static Table* t = new Table;  // outlives static destructors of callers
    return *t;
}

HGDIOBJ addLocked(Table& t, GdiRef obj) {
    // The caller holds t.mu. The first handle is 0x10000, the next 0x10004, and so on.
    uintptr_t h = t.next;
    t.next += 4;  // never reused: a stale handle stays stale
    t.handles[obj.get()] = h;
    if (obj->stock) ++t.stockCount;
    t.objects.emplace(h, std::move(obj));
    return reinterpret_cast<HGDIOBJ>(h);
}

// Styles past PS_INSIDEFRAME become solid, a negative width becomes 1, and the colour keeps its
// low 24 bits.
std::shared_ptr<PenObject> newPen(int style, int width, COLORREF color) {
    auto p = std::make_shared<PenObject>();
    p->style = style & PS_STYLE_MASK;
    if (p->style > PS_INSIDEFRAME) p->style = PS_SOLID;
    p->width = width < 0 ? 1 : width;
    p->color = color & 0xFFFFFF;
    return p;
}

std::shared_ptr<BrushObject> newBrush(UINT style, COLORREF color, int hatch = 0) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->color = color & 0xFFFFFF;
    b->hatch = hatch;
    return b;
}

LOGFONT systemLogFont(LONG height, LONG weight, const char* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

std::shared_ptr<FontObject> newFont(const LOGFONT& lf) {
    auto f = std::make_shared<FontObject>();
    f->lf = lf;
    // Terminates the face name whatever the caller copied, before it is resolved.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->face = FontFace::resolve(f->lf);
    return f;
}

// Built once by the static's initializer. Aliased slots hold the same object as the slot they
// copy, and the duplicate check below gives them one shared handle.
std::array<GdiRef, 21>& stocks() {
    static std::array<GdiRef, 21>* s = [] {
        auto* a = new std::array<GdiRef, 21>;
        (*a)[WHITE_BRUSH] = newBrush(BS_SOLID, RGB(255, 255, 255));
        (*a)[LTGRAY_BRUSH] = newBrush(BS_SOLID, RGB(192, 192, 192));
        (*a)[GRAY_BRUSH] = newBrush(BS_SOLID, RGB(128, 128, 128));
        (*a)[DKGRAY_BRUSH] = newBrush(BS_SOLID, RGB(64, 64, 64));
        (*a)[BLACK_BRUSH] = newBrush(BS_SOLID, 0);
        (*a)[NULL_BRUSH] = newBrush(BS_NULL, 0);
        (*a)[WHITE_PEN] = newPen(PS_SOLID, 1, RGB(255, 255, 255));
        (*a)[BLACK_PEN] = newPen(PS_SOLID, 1, 0);
        (*a)[NULL_PEN] = newPen(PS_NULL, 1, 0);
        (*a)[SYSTEM_FONT] = newFont(systemLogFont(16, FW_BOLD, "MS Sans Serif"));
        (*a)[DEFAULT_GUI_FONT] = newFont(systemLogFont(-11, FW_NORMAL, "MS Shell Dlg"));
        (*a)[ANSI_VAR_FONT] = (*a)[DEFAULT_GUI_FONT];
        (*a)[DEVICE_DEFAULT_FONT] = (*a)[SYSTEM_FONT];
        auto fixed = newFont(systemLogFont(-13, FW_NORMAL, "Courier New"));
        (*a)[OEM_FIXED_FONT] = fixed;
        (*a)[ANSI_FIXED_FONT] = fixed;
        (*a)[SYSTEM_FIXED_FONT] = fixed;
        // DC_BRUSH and DC_PEN draw in the DC's own colours (SetDCBrushColor).
        (*a)[DC_BRUSH] = newBrush(BS_SOLID, RGB(255, 255, 255));
        (*a)[DC_PEN] = newPen(PS_SOLID, 1, 0);
        // Every memory DC starts with this 1 x 1 monochrome bitmap, as on Windows.
        auto mono = std::make_shared<BitmapObject>();
        mono->surface = std::make_shared<Surface>(1, 1);
        mono->bitsPixel = 1;
        (*a)[kDefaultBitmapSlot] = mono;
        Table& t = table();
        std::lock_guard<std::mutex> lk(t.mu);
        for (auto& o : *a) {
            // Empty slots are skipped, and so are objects already registered through an earlier
            // alias.
            if (!o || t.handles.count(o.get())) continue;
            o->stock = true;
            addLocked(t, o);
        }
        return a;
    }();
    return *s;
}

}  // namespace

HGDIOBJ addObject(GdiRef obj) {
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.mu);
    return addLocked(t, std::move(obj));
}

GdiRef findObject(HGDIOBJ h) {
    if (!h) return nullptr;
    // The stocks must exist before the lock is taken: stocks() locks mu itself on first use, so
    // calling it under the lock would deadlock.
    stocks();
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<DcObject> findDc(HDC h) {
    GdiRef o = findObject(h);
    if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC)) return nullptr;
    return std::static_pointer_cast<DcObject>(o);
}

bool removeObject(HGDIOBJ h) {
    GdiRef keep;  // destroyed outside the lock
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    // A stock entry is never removed, so its handle stays valid for the life of the process.
    if (it == t.objects.end() || it->second->stock) return false;
    // Moving the reference out lets the object's destructor, and those of what it holds, run after
    // mu is released.
    keep = std::move(it->second);
    t.handles.erase(keep.get());
    t.objects.erase(it);
    return true;
}

HGDIOBJ handleOf(const GdiObject* obj) {
    if (!obj) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.handles.find(obj);
    return it == t.handles.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

GdiRef stockObject(int which) {
    // Accepts 0 to 19.
    if (which < 0 || which >= int(kDefaultBitmapSlot)) return nullptr;
    return stocks()[size_t(which)];
}

std::shared_ptr<PenObject> defaultPen() { return std::static_pointer_cast<PenObject>(stockObject(BLACK_PEN)); }
std::shared_ptr<BrushObject> defaultBrush() {
    return std::static_pointer_cast<BrushObject>(stockObject(WHITE_BRUSH));
}
std::shared_ptr<FontObject> defaultFont() { return std::static_pointer_cast<FontObject>(stockObject(SYSTEM_FONT)); }

std::shared_ptr<BitmapObject> defaultBitmap() {
    return std::static_pointer_cast<BitmapObject>(stocks()[kDefaultBitmapSlot]);
}

// Clears the back-pointer of any bitmap held in the current or saved states that still names this
// DC. A bitmap that outlives the DC then points at nothing and can be selected elsewhere.
DcObject::~DcObject() {
    if (s.bitmap && s.bitmap->selectedIn == this) s.bitmap->selectedIn = nullptr;
    for (auto& st : saved)
        if (st.bitmap && st.bitmap->selectedIn == this) st.bitmap->selectedIn = nullptr;
}

// A window link takes precedence. A memory DC with no bitmap gives null.
SurfaceRef DcObject::target() const {
    if (window) return window->surface();
    return s.bitmap ? s.bitmap->surface : nullptr;
}

// With both a window visible area and a clip, the result is their intersection. With only one of
// them, that one. With neither, an empty optional, meaning the whole surface.
std::optional<Region> DcObject::effectiveClip() const {
    std::optional<Region> out;
    if (window) out = window->visible();
    if (s.clip) {
        if (out) out->intersect(*s.clip);
        else out = *s.clip;
    }
    return out;
}

// ---- object creation and inspection

HPEN CreatePen(int style, int width, COLORREF color) {
    return static_cast<HPEN>(addObject(newPen(style, width, color)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return nullptr;
    return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(addObject(newBrush(BS_SOLID, color))); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    return static_cast<HBRUSH>(addObject(newBrush(BS_HATCHED, color, hatch)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = findAs<BitmapObject>(bitmap, OBJ_BITMAP);
    if (!bm) return nullptr;
    auto b = newBrush(BS_PATTERN, 0);
    Surface& src = *bm->surface;
    // The bitmap is flushed before its raw rows are read, and the copy is marked dirty after its
    // rows are written. The brush owns its pixels, so later drawing on the bitmap does not change
    // it.
    src.flush();
    b->pattern = std::make_shared<Surface>(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y) std::memcpy(b->pattern->row(y), src.row(y), size_t(src.width()) * 4);
    b->pattern->markDirty();
    return static_cast<HBRUSH>(addObject(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(lb->lbColor);
        // Answers the stock null brush, which DeleteObject later leaves in place.
        case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
        // For BS_PATTERN, lbHatch carries the bitmap handle.
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        default: return nullptr;
    }
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return nullptr;
    return static_cast<HFONT>(addObject(newFont(*lf)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Any nonzero flag becomes 1.
    lf.lfItalic = BYTE(italic != 0);
    lf.lfUnderline = BYTE(underline != 0);
    lf.lfStrikeOut = BYTE(strikeOut != 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

HGDIOBJ GetStockObject(int which) {
    GdiRef o = stockObject(which);
    return o ? handleOf(o.get()) : nullptr;
}

// Stock objects answer TRUE but stay. DCs are refused here and must go through DeleteDC or
// ReleaseDC.
BOOL DeleteObject(HGDIOBJ obj) {
    GdiRef o = findObject(obj);
    if (!o) return false;
    if (o->stock) return true;
    if (o->type == OBJ_DC || o->type == OBJ_MEMDC) return false;
    return removeObject(obj);
}

DWORD GetObjectType(HGDIOBJ obj) {
    GdiRef o = findObject(obj);
    return o ? o->type : 0;
}

int GetObject(HGDIOBJ obj, int size, void* buf) {
    GdiRef o = findObject(obj);
    if (!o) return 0;
    // A null buf answers the size needed. A buffer smaller than that answers 0 and has nothing
    // written to it.
    auto put = [&](const auto& v) -> int {
        int need = int(sizeof(v));
        if (!buf) return need;
        if (size < need) return 0;
        std::memcpy(buf, &v, size_t(need));
        return need;
    };
    switch (o->type) {
        case OBJ_PEN: {
            auto& p = static_cast<PenObject&>(*o);
            LOGPEN lp;
            lp.lopnStyle = UINT(p.style);
            // The pen width is kept in x, and y is 0.
            lp.lopnWidth = {p.width, 0};
            lp.lopnColor = p.color;
            return put(lp);
        }
        case OBJ_BRUSH: {
            auto& b = static_cast<BrushObject&>(*o);
            LOGBRUSH lb;
            lb.lbStyle = b.style;
            lb.lbColor = b.color;
            lb.lbHatch = uintptr_t(b.hatch);
            return put(lb);
        }
        case OBJ_FONT: return put(static_cast<FontObject&>(*o).lf);
        case OBJ_BITMAP: {
            auto& b = static_cast<BitmapObject&>(*o);
            BITMAP bm;
            bm.bmWidth = b.surface->width();
            bm.bmHeight = b.surface->height();
            bm.bmBitsPixel = WORD(b.bitsPixel);
            // Monochrome rows are padded to 16 bits: width 20 gives (35 / 16) * 2 = 4 bytes.
            // 32-bit rows take 4 bytes per pixel.
            bm.bmWidthBytes = b.bitsPixel == 1 ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
            // Only DIB sections expose their pixel memory; others report null.
            bm.bmBits = b.dibSection ? b.surface->bits() : nullptr;
            return put(bm);
        }
        default: return 0;
    }
}

size_t GdiObjectCount() {
    // Forces the stock entries in first, so they are counted in objects.size() and in stockCount
    // alike and cancel out.
    stocks();
    Table& t = table();
    std::lock_guard<std::mutex> lk(t.mu);
    return t.objects.size() - t.stockCount;
}

}  // namespace gui
