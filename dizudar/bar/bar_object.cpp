// BarObject: a shape that draws one bar, a horizontal gradient from its brush's
// colour lightened to the colour itself, with a line along its bottom and right
// edges, composed off-screen and copied to the shape's origin.
#include "dizudar/bar/bar_graph.h"
#include "dizudar/bar/chart_paint.h"
#include "dizudar/common/chart_support.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/res/resource_library.h"

namespace dizudar::bar {
namespace {

// kOwnerPen has the same name as kPen; it is used to read the owner's PEN.
const rt::Symbol kOrigin{"ORIGIN"}, kSize{"SIZE"}, kPen{"PEN"}, kBrush{"BRUSH"}, kOwner{"OWNER"}, kHandle{"HANDLE"},
    kForeground{"FOREGROUND"}, kOwnerPen{"PEN"};

// Reads the named value from the owner only when the owner is an object with an access method or
// an instance variable of that name; otherwise it gives nil.
rt::Usual ownerProperty(const rt::Usual& owner, const rt::Symbol& name) {
    return owner.isObject() && (rt::IsAccess(owner, name) || owner.object()->ivarSlot(name)) ? rt::IVarGet(owner, name)
                                                                                              : rt::Usual();
}

// Draws only when HANDLE holds a DC pointer and both dimensions are positive; otherwise it returns
// false and draws nothing.
rt::Usual draw(rt::Object& o) {
    rt::Usual me = selfOf(o);
    auto origin = gui::pointOf(rt::IVarGet(me, kOrigin)).value_or(gui::POINT{0, 0});
    auto size = gui::dimensionOf(rt::IVarGet(me, kSize)).value_or(gui::SIZE{0, 0});
    rt::Usual handle = rt::IVarGet(me, kHandle);
    auto dc = static_cast<gui::HDC>(handle.isPointer() ? handle.asPointer() : nullptr);
    if (!dc || size.cx <= 0 || size.cy <= 0) return rt::Usual(false);
    rt::Usual owner = rt::IVarGet(me, kOwner);
    rt::Usual pen = rt::IVarGet(me, kPen);
    // A missing pen or brush of the shape's own falls back to the owner's PEN or FOREGROUND; if
    // that also has no handle, a black stock object is selected below.
    if (!gui::penHandle(pen)) pen = ownerProperty(owner, kOwnerPen);
    rt::Usual brush = rt::IVarGet(me, kBrush);
    if (!gui::brushHandle(brush)) brush = ownerProperty(owner, kForeground);
    gui::HPEN hpen = gui::penHandle(pen);
    gui::HBRUSH hbrush = gui::brushHandle(brush);

    gui::HDC mem = gui::CreateCompatibleDC(dc);
    // The bitmap outlives the selection block and the DeleteDC call, so it is no longer selected
    // in any context when Owned deletes it at return.
    Owned bitmap(gui::CreateCompatibleBitmap(dc, size.cx, size.cy));
    {
        Selected b(mem, bitmap.get());
        Selected p(mem, hpen ? gui::HGDIOBJ(hpen) : gui::GetStockObject(gui::BLACK_PEN));
        Selected f(mem, hbrush ? gui::HGDIOBJ(hbrush) : gui::GetStockObject(gui::BLACK_BRUSH));
        gui::COLORREF c = res::GetBrushColor(brush);
        res::kxGradientRect(gui::RECT{0, 0, size.cx, size.cy}, mem, res::ColorLumen(c, 1.7), c,
                            res::GradientDirection::Horizontal);
        gui::MoveToEx(mem, 0, size.cy - 1, nullptr);
        gui::LineTo(mem, size.cx - 1, size.cy - 1);
        // LineTo leaves out its end point, so ending at y = -1 makes the right edge reach row 0.
        // The two lines trace the bottom edge, then the right edge.
        gui::LineTo(mem, size.cx - 1, -1);
        // Copies the composed bar to the shape's origin in the target DC in one transfer.
        gui::BitBlt(dc, int16_t(origin.x), int16_t(origin.y), size.cx, size.cy, mem, 0, 0, gui::SRCCOPY);
    }
    gui::DeleteDC(mem);
    return rt::Usual(true);
}

}  // namespace

void registerBarObjectClass() {
    rt::ExportedClassBuilder(kModule, "BarObject", "SHAPEOBJECT").method("Draw", [](rt::Object& o, rt::Args) {
        return draw(o);
    });
}

}  // namespace dizudar::bar
