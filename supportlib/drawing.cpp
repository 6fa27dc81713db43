// Painting helpers for a window's client area: the band gradient, tiled and
// centred bitmaps, the shadowed caption.
#include <cstring>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

using gui::RECT;

RECT clientOf(HWND hwnd) {
    RECT r;
    gui::GetClientRect(hwnd, &r);
    return r;
}

// A bitmap that GetObject cannot describe gives a zero size, which the callers read as nothing to
// tile or as smaller than the window.
gui::SIZE bitmapSize(HBITMAP bitmap) {
    gui::BITMAP info;
    if (!gui::GetObject(bitmap, sizeof info, &info)) return {};
    return {info.bmWidth, info.bmHeight};
}

}  // namespace

void GradientFill(HWND hwnd, HDC dc) {
    RECT c = clientOf(hwnd);
    int h = c.bottom - c.top, w = c.right - c.left;
    // Each one-pixel row gets its own brush; with h = 100, row 1 has v = 2, colour (0,253,253),
    // and the last row v = 255, black. The max keeps v at least 1 when h exceeds 255, and an empty
    // client area runs no rows, so h is never a zero divisor.
    for (int y = 1; y <= h; ++y) {
        int v = std::max(y * 255 / h, 1);
        gui::HBRUSH brush = gui::CreateSolidBrush(gui::RGB(0, 255 - v, 255 - v));
        gui::HGDIOBJ old = gui::SelectObject(dc, brush);
        RECT band{0, y - 1, w, y};
        gui::FillRect(dc, &band, brush);
        gui::SelectObject(dc, old);
        // Deselecting and deleting each brush before the next row keeps GDI objects from piling
        // up.
        gui::DeleteObject(brush);
    }
}

gui::BOOL DrawShellBitMap(HWND hwnd, HDC dc, HBITMAP bitmap) {
    RECT c = clientOf(hwnd);
    HDC memory = gui::CreateCompatibleDC(dc);
    gui::HGDIOBJ old = gui::SelectObject(memory, bitmap);
    gui::SetMapMode(dc, gui::MM_TEXT);
    gui::SIZE b = bitmapSize(bitmap);
    // A bitmap without a size has nothing to tile.
    if (b.cx > 0 && b.cy > 0) {
        // Tiling runs to nx and ny inclusive so a partial tile covers the right and bottom edges:
        // a width of 250 with 100-pixel tiles draws at 0, 100 and 200.
        int nx = c.right / b.cx, ny = c.bottom / b.cy;
        for (int i = 0; i <= nx; ++i)
            for (int j = 0; j <= ny; ++j) gui::BitBlt(dc, i * b.cx, j * b.cy, b.cx, b.cy, memory, 0, 0, gui::SRCCOPY);
    }
    if (old) gui::SelectObject(memory, old);
    // The answer is DeleteDC's result, so it reports only on freeing the memory context.
    return gui::DeleteDC(memory);
}

void CentreBitMap(HWND hwnd, HDC dc, HBITMAP bitmap) {
    RECT c = clientOf(hwnd);
    int cw = c.right - c.left, ch = c.bottom - c.top;
    HDC memory = gui::CreateCompatibleDC(dc);
    gui::SetMapMode(memory, gui::GetMapMode(dc));
    gui::HGDIOBJ old = gui::SelectObject(memory, bitmap);
    gui::SIZE b = bitmapSize(bitmap);
    // A smaller bitmap is centred: a client width of 800 and a bitmap width of 200 give x = 300.
    int x = b.cx < cw ? (cw - b.cx) / 2 : 0;
    int y = b.cy < ch ? (ch - b.cy) / 2 : 0;
    // When either side is too big, the whole bitmap is stretched over the whole client area, both
    // ways at once, so its proportions can change.
    if (b.cx > cw || b.cy > ch)
        gui::StretchBlt(dc, c.left, c.top, cw, ch, memory, 0, 0, b.cx, b.cy, gui::SRCCOPY);
    else
        gui::BitBlt(dc, c.left + x, c.top + y, cw, ch, memory, 0, 0, gui::SRCCOPY);
    if (old) gui::SelectObject(memory, old);
    gui::DeleteDC(memory);
}

gui::BOOL PEDrawText(HWND hwnd, HDC dc, const char* text) {
    if (!text) text = "";
    // A 12-point character height at the device's resolution.
    int height = -(gui::GetDeviceCaps(dc, gui::LOGPIXELSY) * 12 / 72);
    // Bold and italic Arial.
    gui::HFONT font = gui::CreateFont(height, 0, 0, 0, gui::FW_BOLD, 1, 0, 0, gui::ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    gui::HGDIOBJ old = gui::SelectObject(dc, font);
    gui::SIZE extent;
    int len = int(std::strlen(text));
    gui::GetTextExtentPoint32(dc, text, len, &extent);
    RECT r = clientOf(hwnd);
    // Halved arithmetically: a text wider than the window starts left of it.
    r.left = (r.right - r.left - extent.cx) >> 1;
    r.top = 5;
    gui::SetBkMode(dc, gui::TRANSPARENT);
    RECT shadow = r;
    // The light shadow is drawn first, one pixel right and down, so the black text drawn over it
    // leaves it showing at the lower right.
    gui::OffsetRect(&shadow, 1, 1);
    gui::SetTextColor(dc, gui::RGB(183, 183, 240));
    gui::DrawText(dc, text, len, &shadow, 0);
    gui::SetTextColor(dc, gui::RGB(0, 0, 0));
    gui::DrawText(dc, text, len, &r, 0);
    gui::SelectObject(dc, old);
    // The previous font is restored before the new one is deleted; the answer is that deletion's
    // result.
    return gui::DeleteObject(font);
}

}  // namespace supportlib
