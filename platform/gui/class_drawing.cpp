// Brush, Pen and Font: each makes its GDI object on first use of its handle and
// frees it on Destroy or when the object goes.
#include <cstring>

#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/gui/gdi.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// The free function given to Brush, Pen and Font. DeleteObject releases any of their GDI objects.
void freeGdi(void* h) { DeleteObject(h); }

void* brushMake(BrushObjectRt& b) {
    // Priority: pattern bitmap, then a hatch inside HS_HORIZONTAL..HS_DIAGCROSS, then solid.
    // makeBrush's default hatch of -1 leaves hatch unset, which gives a solid brush.
    if (b.patternBitmap) return CreatePatternBrush(static_cast<HBITMAP>(b.patternBitmap));
    if (b.hatch >= HS_HORIZONTAL && b.hatch <= HS_DIAGCROSS) return CreateHatchBrush(b.hatch, b.color);
    return CreateSolidBrush(b.color);
}

template <class T>
T& as(Object& o) {
    // Unchecked downcast; the object must be backed by T.
    return static_cast<T&>(o);
}

// Accesses that read and assigns that write one field, dropping the made handle so
// that the next use makes it anew.
template <class T, class V>
void property(rt::ClassBuilder& b, const char* name, V T::*field) {
    b.access(name, [field](Object& o, Args) {
        // The field type picks the conversion at compile time: bool, std::string, or any other
        // type read as an int32.
        if constexpr (std::is_same_v<V, bool>) return Usual(bool(as<T>(o).*field));
        else if constexpr (std::is_same_v<V, std::string>) return Usual(as<T>(o).*field);
        else return Usual(int32_t(as<T>(o).*field));
    });
    b.assign(name, [field](Object& o, Args a) {
        T& t = as<T>(o);
        if constexpr (std::is_same_v<V, bool>) t.*field = a[0].asLogic();
        else if constexpr (std::is_same_v<V, std::string>) t.*field = a[0].string();
        else t.*field = V(a[0].toInt64());
        // Dropping the handle makes the next HANDLE request rebuild the GDI object with the new
        // field value.
        t.release();
        return a[0];
    });
}

}  // namespace

void defineDrawingClasses() {
    rt::ClassBuilder brush("BRUSH", "VOBJECT");
    brush.native<BrushObjectRt>()
        .method("INIT",
                [](Object& o, Args a) {
                    auto& b = as<BrushObjectRt>(o);
                    b.freeHandle = freeGdi;
                    const Usual& first = arg(a, 0);
                    // A Bitmap in the first position wins over a colour. If it is neither, the
                    // brush keeps its default colour.
                    if (HBITMAP bm = bitmapHandle(first)) b.patternBitmap = bm;
                    else if (auto c = colorOf(first)) b.color = *c;
                    if (arg(a, 1).isNumeric()) b.hatch = int(arg(a, 1).toInt64());
                    return selfOf(o);
                });
    // Adds the handle methods, with brushMake as the factory they call when no handle exists yet.
    addHandleMethods<BrushObjectRt>(brush, brushMake);
    // Read-only: no COLOR assign is registered.
    brush.access("COLOR", [](Object& o, Args) { return makeColor(as<BrushObjectRt>(o).color); });
    property(brush, "HATCHSTYLE", &BrushObjectRt::hatch);

    rt::ClassBuilder pen("PEN", "VOBJECT");
    pen.native<PenObjectRt>()
        .method("INIT",
                [](Object& o, Args a) {
                    auto& p = as<PenObjectRt>(o);
                    p.freeHandle = freeGdi;
                    if (auto c = colorOf(arg(a, 0))) p.color = *c;
                    if (arg(a, 1).isNumeric()) p.style = int(arg(a, 1).toInt64());
                    if (arg(a, 2).isNumeric()) p.width = int(arg(a, 2).toInt64());
                    return selfOf(o);
                });
    addHandleMethods<PenObjectRt>(pen, [](PenObjectRt& p) -> void* { return CreatePen(p.style, p.width, p.color); });
    pen.access("COLOR", [](Object& o, Args) { return makeColor(as<PenObjectRt>(o).color); });
    property(pen, "WIDTH", &PenObjectRt::width);
    property(pen, "LINESTYLE", &PenObjectRt::style);

    rt::ClassBuilder font("FONT", "VOBJECT");
    font.native<FontObjectRt>()
        .method("INIT",
                [](Object& o, Args a) {
                    auto& f = as<FontObjectRt>(o);
                    f.freeHandle = freeGdi;
                    if (arg(a, 0).isNumeric()) f.family = int(arg(a, 0).toInt64());
                    const Usual& size = arg(a, 1);
                    // A Dimension's height is taken unchanged. A point size becomes a negative
                    // pixel height at 96 per inch, rounded half up: 12 gives -(1152 + 36) / 72 =
                    // -16.5, which truncates to -16.
                    if (auto d = dimensionOf(size)) f.height = d->cy;
                    else if (size.isNumeric()) f.height = -int((size.asDouble() * 96 + 36) / 72);
                    else f.height = -11;  // 8 points
                    if (arg(a, 2).isString()) f.face = arg(a, 2).string();
                    return selfOf(o);
                })
        .method("CREATE",
                [](Object& o, Args) {
                    // Sends HANDLE so that the font is made now. Returns whether that produced a
                    // handle.
                    Usual h = rt::Send(o, rt::Symbol("HANDLE"));
                    return Usual(h.asPointer() != nullptr);
                });
    addHandleMethods<FontObjectRt>(font, [](FontObjectRt& f) -> void* {
        // The charset is always ANSI_CHARSET. family goes in as the pitch-and-family value.
        return CreateFont(f.height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline, f.strikeOut,
                          ANSI_CHARSET, 0, 0, 0, DWORD(f.family), f.face.c_str());
    });
    property(font, "BOLD", &FontObjectRt::bold);
    property(font, "ITALIC", &FontObjectRt::italic);
    property(font, "UNDERLINE", &FontObjectRt::underline);
    property(font, "STRIKEOUT", &FontObjectRt::strikeOut);
    property(font, "FACENAME", &FontObjectRt::face);
    property(font, "HEIGHT", &FontObjectRt::height);
    font.access("POINTSIZE", [](Object& o, Args) {
        int h = as<FontObjectRt>(o).height;
        // The inverse of INIT's conversion, with half-up rounding: a height of -16 gives (1152 +
        // 48) / 96 = 12.
        return Usual(int32_t(((h < 0 ? -h : h) * 72 + 48) / 96));
    });
}

namespace {
template <class T>
T* nativeOf(const Usual& v) {
    // Null when the value's object is not a T.
    return dynamic_cast<T*>(v.object());
}
void* ensureHandle(const Usual& v) {
    // Goes through the runtime HANDLE message, so a missing handle is made on this call.
    Usual h = rt::Send(v, rt::Symbol("HANDLE"));
    return h.asPointer();
}
}  // namespace

Usual makeBrush(COLORREF c, int hatch) {
    RegisterClassLibrary();
    // A negative hatch passes nil, so INIT leaves the hatch unset and the brush is solid.
    Usual args[2] = {makeColor(c), hatch >= 0 ? Usual(int32_t(hatch)) : Usual()};
    return rt::CreateInstance(rt::Symbol("BRUSH"), args);
}

HBRUSH brushHandle(const Usual& brush) {
    return nativeOf<BrushObjectRt>(brush) ? static_cast<HBRUSH>(ensureHandle(brush)) : nullptr;
}

std::optional<COLORREF> brushColor(const Usual& brush) {
    if (auto* b = nativeOf<BrushObjectRt>(brush)) return b->color;
    return std::nullopt;
}

Usual makePen(COLORREF c, int style, int width) {
    RegisterClassLibrary();
    Usual args[3] = {makeColor(c), Usual(int32_t(style)), Usual(int32_t(width))};
    return rt::CreateInstance(rt::Symbol("PEN"), args);
}

HPEN penHandle(const Usual& pen) {
    return nativeOf<PenObjectRt>(pen) ? static_cast<HPEN>(ensureHandle(pen)) : nullptr;
}

std::optional<COLORREF> penColor(const Usual& pen) {
    if (auto* p = nativeOf<PenObjectRt>(pen)) return p->color;
    return std::nullopt;
}

Usual makeFont(int pointSize, const std::string& face, bool bold) {
    RegisterClassLibrary();
    Usual args[3] = {Usual(), Usual(int32_t(pointSize)), Usual(face)};
    Usual f = rt::CreateInstance(rt::Symbol("FONT"), args);
    // Set after construction because Font's INIT takes no weight argument. The family is passed as
    // nil above.
    if (bold) rt::IVarPut(f, rt::Symbol("BOLD"), Usual(true));
    return f;
}

HFONT fontHandle(const Usual& font) {
    return nativeOf<FontObjectRt>(font) ? static_cast<HFONT>(ensureHandle(font)) : nullptr;
}

}  // namespace gui
