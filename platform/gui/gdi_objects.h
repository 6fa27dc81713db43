// The drawing layer's objects behind their handles: pens, brushes, fonts, bitmaps,
// regions and device contexts, and the handle table that hands them out. A handle
// is a number checked against the table, so a stale handle fails instead of reaching
// freed memory; a DC holds what is selected into it by shared ownership, so deleting
// a selected object never leaves the DC dangling. The table is thread-safe; a single
// object is used by one thread at a time. Internal to platform/gui.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/gui/font_face.h"
#include "platform/gui/gdi_types.h"
#include "platform/gui/region.h"
#include "platform/gui/surface.h"

namespace gui {

struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    virtual ~GdiObject() = default;
    DWORD type;
    bool stock = false;
};
using GdiRef = std::shared_ptr<GdiObject>;

struct PenObject : GdiObject {
    PenObject() : GdiObject(OBJ_PEN) {}
    int style = PS_SOLID;  // PS_STYLE_MASK part
    int width = 1;
    COLORREF color = 0;
    bool isNull() const { return style == PS_NULL; }
    // Width 0 or 1 draws one pixel wide along exact pixel runs.
    bool cosmetic() const { return width <= 1; }
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    SurfaceRef pattern;  // BS_PATTERN: a copy of the bitmap, tiled from the device origin
    bool isNull() const { return style == BS_NULL; }
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONT lf;
    FontFaceRef face;
};

struct DcObject;
struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    SurfaceRef surface;
    int bitsPixel = 32;
    bool dibSection = false;
    bool bottomUp = false;
    DcObject* selectedIn = nullptr;  // a bitmap is selected into one memory DC at a time
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(OBJ_REGION) {}
    Region region;
};

// What SaveDC keeps and RestoreDC brings back.
struct DcState {
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<FontObject> font;
    std::shared_ptr<BitmapObject> bitmap;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = 0;
    int bkMode = OPAQUE;
    int polyFillMode = ALTERNATE;
    int rop2 = R2_COPYPEN;
    int arcDirection = AD_COUNTERCLOCKWISE;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = 0;
    POINT current;
    POINT viewportOrg;
    POINT windowOrg;
    POINT brushOrg;
    std::optional<Region> clip;  // device coordinates; none means the whole surface
};

// Hooks through which the window layer gives a window DC its surface and its
// visible area, and learns when the DC is released.
struct WindowDcLink {
    virtual ~WindowDcLink() = default;
    virtual SurfaceRef surface() = 0;
    // Pixels of the surface the DC may touch (the window's region, a paint's update area).
    virtual std::optional<Region> visible() = 0;
    virtual void released() {}
};

struct DcObject : GdiObject {
    explicit DcObject(bool memory) : GdiObject(memory ? OBJ_MEMDC : OBJ_DC) {}
    ~DcObject() override;
    DcState s;
    std::vector<DcState> saved;
    std::shared_ptr<WindowDcLink> window;  // window DCs
    // The surface drawn on: the window's, or the selected bitmap's.
    SurfaceRef target() const;
    // The pixels drawing may touch, in device coordinates: clip region, window
    // visibility and surface bounds together. Empty optional: the whole surface.
    std::optional<Region> effectiveClip() const;
};

// Handle table.
HGDIOBJ addObject(GdiRef obj);
GdiRef findObject(HGDIOBJ h);
template <class T>
std::shared_ptr<T> findAs(HGDIOBJ h, DWORD type) {
    GdiRef o = findObject(h);
    if (!o || o->type != type) return nullptr;
    return std::static_pointer_cast<T>(o);
}
std::shared_ptr<DcObject> findDc(HDC h);
// Removes the handle; the object lives on while something still holds it.
bool removeObject(HGDIOBJ h);
// The handle of an object in the table (stock objects included), or null.
HGDIOBJ handleOf(const GdiObject* obj);
// The stock objects, made once.
GdiRef stockObject(int which);

// The default objects of a new DC.
std::shared_ptr<PenObject> defaultPen();
std::shared_ptr<BrushObject> defaultBrush();
std::shared_ptr<FontObject> defaultFont();
std::shared_ptr<BitmapObject> defaultBitmap();

}  // namespace gui
