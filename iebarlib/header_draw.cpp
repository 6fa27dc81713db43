// The three looks of a header strip (#VEMSTYLE, #SKYPESTYLE, #MODERNSTYLE), its
// image and its caption.
#include <algorithm>
#include <string>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/icons.h"
#include "platform/gui/sys_colors.h"
#include "platform/res/resource_library.h"

namespace iebar {
namespace {

using rt::arg;

// Draws a header strip in the VEM, Skype or Modern look; each look is an IEBarHeader method,
// chosen by the header's Draw. Each look builds a HeaderLook holding the header, its bar, the DC,
// the area, the theme colour and whether this header is the bar's active one. It then paints a
// background and the image and sends _DrawVemText, which writes the caption and answers the right
// edge of the text it measured. An active header gets the back icon or a box background and a bold
// caption with a prefix. drawModern moves the area's left edge for the caption and puts it back
// afterwards, so the shared text routine needs no offset argument.
HeaderObj& drawnHeader(Object& o) { return static_cast<HeaderObj&>(o); }

// Built once for each draw call. active holds only when a bar exists, the header has a name, and
// that name equals the bar's ActiveHeader symbol, so a header without a name is never active.
struct HeaderLook {
    HeaderObj& h;
    Usual bar;
    gui::HDC dc;
    gui::RECT area;
    bool active;
    gui::COLORREF theme;

    HeaderLook(Object& o, const Usual& dcValue)
        : h(drawnHeader(o)), bar(drawnHeader(o).bar.get()), dc(dcOf(dcValue)), area(rectOf(drawnHeader(o).area)), theme(IEThemeColor()) {
        Object* b = barObject(bar);
        active = b && !h.nameSym.empty() && h.nameSym == symField(*b, BarField::ActiveHeader);
    }
    // The strip's background reaches at least x = 150, whatever the bar's width.
    gui::RECT backgroundRect() const {
        gui::RECT r = area;
        r.right = std::max<gui::LONG>(area.right, 150);
        return r;
    }
};

// A null icon draws nothing.
void drawIcon(gui::HDC dc, gui::HICON icon, int x, int y) {
    if (icon) gui::DrawState(dc, nullptr, nullptr, reinterpret_cast<intptr_t>(icon), 0, x, y, 0, 0, gui::DST_ICON);
}

// The header's image from the small image list, else the large one, centred in the
// strip by the large images' height.
void drawImage(const HeaderLook& l, int x, int y) {
    // Image indexes count from 1 here, with 0 or less meaning no image; the image list receives
    // index - 1.
    if (l.h.imageIndex <= 0) return;
    gui::HIMAGELIST list = barSmallImageList(l.bar);
    if (!list) list = barImageList(l.bar);
    if (!list) return;
    // Example: an area 40 pixels high with images 32 high moves y down by (40 - 32) >> 1 = 4.
    y += (l.area.bottom - l.area.top - barImageSize(l.bar).cy) >> 1;
    if (l.h.enabled) gui::ImageList_Draw(list, l.h.imageIndex - 1, l.dc, x, y, gui::ILD_NORMAL);
    else drawDisabledImage(list, l.h.imageIndex - 1, l.dc, x, y);
}

int drawVemText(Object& o, const Usual& dcValue) {
    HeaderLook l(o, dcValue);
    HeaderObj& h = l.h;
    gui::RECT r = l.area;
    // The active header leaves room on the left for the back icon drawn there.
    if (l.active) r.left += res::GetDPIPixel(20);
    if (h.imageIndex > 0) {
        if (barSmallImageList(l.bar)) r.left += barSmallImageSize(l.bar).cx;
        else if (barImageList(l.bar)) r.left += barImageSize(l.bar).cx;
    } else if (h.imageIndex == 0) {
        r.right -= res::GetDPIPixel(19);
    }
    Object* b = barObject(l.bar);
    Usual fallback;
    // captionFont receives the header's own font first, then the bar's Font field, or an empty
    // value when there is no bar.
    gui::HFONT font = captionFont({&h.font, b ? &field(*b, BarField::Font) : &fallback}, fallback);
    gui::HFONT bold = nullptr;
    if (l.active) {
        gui::LOGFONT lf;
        // The bold copy is made only when the font's LOGFONT can be read in full; otherwise the
        // normal font is used.
        if (gui::GetObject(font, sizeof lf, &lf) == int(sizeof lf)) {
            lf.lfWeight = gui::FW_EXTRABOLD;
            bold = gui::CreateFontIndirect(&lf);
        }
    }
    gui::HGDIOBJ oldFont = gui::SelectObject(l.dc, bold ? bold : font);
    gui::InflateRect(&r, -2, -2);
    // A pressed header shifts its text one pixel down and to the right, like the image offset in
    // the looks.
    if (h.pressed) gui::OffsetRect(&r, 1, 1);
    int oldMode = gui::SetBkMode(l.dc, gui::TRANSPARENT);
    gui::COLORREF oldColor =
        gui::SetTextColor(l.dc, h.enabled ? IEThemeTextColor() : gui::GetSysColor(gui::COLOR_GRAYTEXT));
    std::string text = l.active ? "Indietro : " + h.caption : h.caption;
    constexpr gui::UINT kFlags = gui::DT_SINGLELINE | gui::DT_VCENTER | gui::DT_END_ELLIPSIS;
    gui::DrawText(l.dc, text.data(), int(text.size()), &r, kFlags);
    gui::SelectObject(l.dc, oldFont);
    gui::SetTextColor(l.dc, oldColor);
    gui::SetBkMode(l.dc, oldMode);
    // The bold font is deleted only after the old font has been selected back, so it is never
    // deleted while it is selected.
    if (bold) gui::DeleteObject(bold);
    // Measured with the font the DC had before, and without the "Indietro : " part.
    gui::DrawText(l.dc, h.caption.data(), int(h.caption.size()), &r, kFlags | gui::DT_CALCRECT);
    // drawSkype uses this right edge to decide whether its icon still fits.
    return r.right;
}

Usual drawVem(Object& o, const Usual& dcValue) {
    HeaderLook l(o, dcValue);
    // An empty area draws nothing, and _DrawVemText is not sent either.
    if (l.area.right == l.area.left || l.area.bottom == l.area.top) return Usual();
    // The gradient starts from the theme colour scaled by 0.9 for the active header and by 1.1
    // otherwise, and ends at the theme colour.
    gui::COLORREF first = res::ColorLumen(l.theme, l.active ? 0.9 : 1.1);
    res::kxGradientRect(l.backgroundRect(), l.dc, first, l.theme, res::GradientDirection::Vertical);
    int x = l.area.left, y = l.area.top;
    if (l.h.pressed) ++x, ++y;
    // The active header shows the back icon in place of its image, vertically centred for an icon
    // 16 pixels high.
    if (l.active) drawIcon(l.dc, backIcon(), x, l.area.top + ((l.area.bottom - l.area.top - 16) >> 1));
    else drawImage(l, x, y);
    send(o, names().DRAWVEMTEXT, dcValue);
    return Usual();
}

Usual drawSkype(Object& o, const Usual& dcValue) {
    HeaderLook l(o, dcValue);
    gui::RECT r = l.backgroundRect();
    if (l.active) BoxButton(l.dc, r, gui::RGB(224, 224, 224), gui::RGB(208, 208, 208), kBoxAll);
    else RoundedButton(l.dc, r, gui::RGB(224, 224, 224), gui::RGB(192, 192, 192), 3);
    int x = l.area.left, y = l.area.top;
    if (l.h.pressed) ++x, ++y;
    drawImage(l, x, y);
    int end = intOf(send(o, names().DRAWVEMTEXT, dcValue));
    // The icon is drawn only when the caption ends left of right - 21. Example: with the area's
    // right edge at 200, text ending at 170 is below 179, so the icon is drawn at 179; text ending
    // at 185 leaves it out.
    if (end < l.area.right - 21) drawIcon(l.dc, l.active ? backIcon() : forwardIcon(), l.area.right - 21, l.area.top + 3);
    return Usual();
}

Usual drawModern(Object& o, const Usual& dcValue) {
    HeaderLook l(o, dcValue);
    gui::RECT r = l.backgroundRect();
    int x = l.area.left + 2, y = l.area.top;
    Object* b = barObject(l.bar);
    Hover hover = b ? hoverOf(b->cargo) : Hover{};
    // The hover look applies only to a header that is not active, whose non-empty name matches the
    // hovered name and whose hover type is #HEADER; a 7-pixel strip at the right is then filled
    // with the hot theme colour.
    if (!l.active && hover.name == l.h.nameSym && !hover.name.empty() && hover.type == names().HEADER) {
        RoundedButton(l.dc, r, res::ColorLumen(l.theme, 1.1), l.theme, 3);
        gui::RECT strip = r;
        strip.left = r.right - 7;
        fillSolid(l.dc, strip, res::GetHotThemeColor());
    } else if (l.active) {
        BoxButton(l.dc, r, l.theme, res::ColorLumen(l.theme, 0.9), kBoxAll);
    } else {
        RoundedButton(l.dc, r, l.theme, l.theme, 3);
    }
    if (l.h.pressed) ++x, ++y;
    drawImage(l, x, y);
    // The caption starts where the image did: 2 pixels (3 when pressed) further right.
    gui::RECT area = rectOf(l.h.area);
    gui::RECT moved = area;
    moved.left = x;
    // The area is changed only while _DrawVemText runs; afterwards only the left edge is put back,
    // so any other change that the text routine made is kept.
    setRect(l.h.area, moved);
    send(o, names().DRAWVEMTEXT, dcValue);
    gui::RECT after = rectOf(l.h.area);
    after.left = area.left;
    setRect(l.h.area, after);
    return Usual();
}

}  // namespace

void defineHeaderLooks(rt::ExportedClassBuilder& b) {
    b.method("DrawVem", [](Object& o, Args a) { return drawVem(o, arg(a, 0)); });
    b.method("DrawSkype", [](Object& o, Args a) { return drawSkype(o, arg(a, 0)); });
    b.method("DrawModern", [](Object& o, Args a) { return drawModern(o, arg(a, 0)); });
    // Answers the caption's right edge as an integer, which drawSkype reads.
    b.method("_DrawVemText", [](Object& o, Args a) { return Usual(int32_t(drawVemText(o, arg(a, 0)))); });
}

}  // namespace iebar
