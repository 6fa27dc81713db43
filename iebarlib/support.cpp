// What the library's files share: the symbols, the bar's fields and what the
// elements read of their bar, and the small drawing helpers of the looks.
#include <array>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"

namespace iebar {
namespace {

// The instance-variable index of each BarField, filled by bindBarFields; until then every entry is
// 0, so field() would read instance variable 0 for every field.
std::array<int, size_t(BarField::Count)> g_fieldIndex{};

}  // namespace

const Names& names() {
    // Created once on first use and never freed, so references stay valid until the process ends.
    static const Names* n = new Names;
    return *n;
}

void bindBarFields(const rt::ClassDef* cls) {
    // kBarFieldNames follows BarField's order; this must run once the class is defined and before
    // any call to field().
    for (size_t i = 0; i < g_fieldIndex.size(); ++i) g_fieldIndex[i] = cls->ivarIndex(Symbol(kBarFieldNames[i]));
}

Object* barObject(const Usual& v) {
    Object* o = v.object();
    // Subclasses of IEBar count as bars too.
    return o && o->classDef()->derivesFrom(names().IEBAR) ? o : nullptr;
}

Usual& field(Object& bar, BarField f) { return bar.ivar(size_t(g_fieldIndex[size_t(f)])); }

gui::HWND barWindow(Object& bar) { return gui::windowHandleOf(selfOf(bar)); }

Symbol barStyle(const Usual& bar) {
    Object* b = barObject(bar);
    return b ? symField(*b, BarField::Style) : Symbol();
}

gui::RECT barInsideRect(const Usual& bar) {
    gui::RECT r{};
    // Late-bound, so a subclass may give another inside rectangle; r stays empty when bar is not
    // an object.
    if (bar.isObject()) send(bar, names().GETINSIDERECT, Usual::pointer(&r));
    return r;
}

gui::HIMAGELIST barImageList(const Usual& bar) {
    Object* b = barObject(bar);
    return b ? gui::imageListHandle(field(*b, BarField::ImageList)) : nullptr;
}

gui::HIMAGELIST barSmallImageList(const Usual& bar) {
    Object* b = barObject(bar);
    return b ? gui::imageListHandle(field(*b, BarField::SmallImageList)) : nullptr;
}

gui::SIZE barImageSize(const Usual& bar) {
    // Without an image list the size is 0 wide and 16 high.
    int cx = 0, cy = 16;
    if (gui::HIMAGELIST l = barImageList(bar)) gui::ImageList_GetIconSize(l, &cx, &cy);
    return {cx, cy};
}

gui::SIZE barSmallImageSize(const Usual& bar) {
    int cx = 0, cy = 0;
    if (gui::HIMAGELIST l = barSmallImageList(bar)) gui::ImageList_GetIconSize(l, &cx, &cy);
    return {cx, cy};
}

gui::HFONT captionFont(std::initializer_list<const Usual*> chain, Usual& holder) {
    // Every entry is dereferenced, so none may be null; the first one that has a font handle wins.
    for (const Usual* f : chain)
        if (gui::HFONT h = gui::fontHandle(*f)) return h;
    // The new font goes into holder so the caller keeps it alive while the handle is in use.
    holder = gui::makeFont(8, "Arial");
    return gui::fontHandle(holder);
}

void clipTo(gui::HDC dc, const gui::RECT& r) {
    gui::HRGN rgn = gui::CreateRectRgnIndirect(&r);
    // SelectClipRgn copies the region, so it can be deleted at once.
    gui::SelectClipRgn(dc, rgn);
    gui::DeleteObject(rgn);
}

void fillSolid(gui::HDC dc, const gui::RECT& r, gui::COLORREF c) {
    gui::HBRUSH b = gui::CreateSolidBrush(c);
    gui::FillRect(dc, &r, b);
    gui::DeleteObject(b);
}

void drawDisabledImage(gui::HIMAGELIST list, int index, gui::HDC dc, int x, int y) {
    gui::HICON icon = gui::ImageList_GetIcon(list, index, gui::ILD_NORMAL);
    if (!icon) return;
    // The icon is a copy taken from the list and is destroyed right after drawing.
    gui::DrawState(dc, nullptr, nullptr, reinterpret_cast<intptr_t>(icon), 0, x, y, 0, 0,
                   gui::DST_ICON | gui::DSS_DISABLED);
    gui::DestroyIcon(icon);
}

BarDc::BarDc(const Usual& bar) {
    if (Object* b = barObject(bar)) hwnd_ = barWindow(*b);
    // Without a bar or window, dc_ stays null and so does get().
    if (hwnd_) dc_ = gui::GetDC(hwnd_);
}

BarDc::~BarDc() {
    if (dc_) gui::ReleaseDC(hwnd_, dc_);
}

}  // namespace iebar
