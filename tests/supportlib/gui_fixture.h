// The GUI side of the SupportLib tests: the off-screen back-end, windows of a given
// client size (the window-layer tests' class, destroyed after the test), small bitmaps,
// the caption font as PEDrawText makes it, and the box of a canvas's ink.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"
#include "tests/platform/gui/canvas.h"
#include "tests/platform/gui/window_fixture.h"
#include "tests/supportlib/support_test.h"

namespace supporttest {

using guitest::Canvas;
using guitest::kBlack;
using guitest::kBlue;
using guitest::kRed;
using guitest::kWhite;

class GuiTest : public SupportTest {
protected:
    void SetUp() override {
        SupportTest::SetUp();
        gui::StartGui(gui::GuiMode::OffScreen);
        guitest::messageLog().clear();
        guitest::pump();
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (os::IsWindow(*it)) os::DestroyWindow(*it);
        guitest::pump();
        SupportTest::TearDown();
    }
    // A visible window whose client area is w x h (a child of `parent` when given).
    gui::HWND window(int w, int h, gui::HWND parent = nullptr, const char* cls = nullptr) {
        gui::DWORD style = os::WS_VISIBLE | (parent ? os::WS_CHILD : os::WS_POPUP);
        const char* windowClass = cls ? cls : guitest::testClass();
        gui::HWND hwnd =
            gui::CreateWindowEx(0, windowClass, "", style, 0, 0, w, h, parent, nullptr, nullptr, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    std::vector<gui::HWND> made_;
};

inline gui::HBITMAP solidBitmap(int w, int h, gui::COLORREF colour) {
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    gui::HBITMAP bm = gui::CreateCompatibleBitmap(dc, w, h);
    gui::HGDIOBJ old = gui::SelectObject(dc, bm);
    gui::HBRUSH brush = gui::CreateSolidBrush(colour);
    gui::RECT all{0, 0, w, h};
    gui::FillRect(dc, &all, brush);
    gui::DeleteObject(brush);
    gui::SelectObject(dc, old);
    gui::DeleteDC(dc);
    return bm;
}

// A 3 x 2 bitmap of six colours.
inline gui::COLORREF patternAt(int x, int y) { return gui::RGB(40 * x + 10, 100 * y + 20, 7 * (x + y) + 30); }
inline gui::HBITMAP pattern3x2() {
    gui::HBITMAP bm = solidBitmap(3, 2, kWhite);
    gui::HDC dc = gui::CreateCompatibleDC(nullptr);
    gui::HGDIOBJ old = gui::SelectObject(dc, bm);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) gui::SetPixel(dc, x, y, patternAt(x, y));
    gui::SelectObject(dc, old);
    gui::DeleteDC(dc);
    return bm;
}

// The caption font of PEDrawText (12-point bold italic Arial), selected into dc
// while fn runs.
template <class F>
void withCaptionFont(gui::HDC dc, F fn) {
    int height = -(gui::GetDeviceCaps(dc, gui::LOGPIXELSY) * 12 / 72);
    gui::HFONT font = gui::CreateFont(height, 0, 0, 0, gui::FW_BOLD, 1, 0, 0, gui::ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    gui::HGDIOBJ old = gui::SelectObject(dc, font);
    fn();
    gui::SelectObject(dc, old);
    gui::DeleteObject(font);
}

inline gui::SIZE captionExtent(gui::HDC dc, const char* text) {
    gui::SIZE s;
    withCaptionFont(dc, [&] { gui::GetTextExtentPoint32(dc, text, int(std::char_traits<char>::length(text)), &s); });
    return s;
}

// The caption alone in black, where PEDrawText puts its top text.
inline void drawPlainCaption(gui::HDC dc, const char* text, int left, int right = 240, int bottom = 40) {
    withCaptionFont(dc, [&] {
        gui::SetBkMode(dc, gui::TRANSPARENT);
        gui::SetTextColor(dc, kBlack);
        gui::RECT r{left, 5, right, bottom};
        gui::DrawText(dc, text, -1, &r, 0);
    });
}

// The smallest rectangle holding every pixel that is not `blank` (right and bottom exclusive).
inline gui::RECT inkBox(const Canvas& c, gui::COLORREF blank = kWhite) {
    gui::RECT box{c.w, c.h, 0, 0};
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) != blank) {
                box.left = std::min<gui::LONG>(box.left, x);
                box.top = std::min<gui::LONG>(box.top, y);
                box.right = std::max<gui::LONG>(box.right, x + 1);
                box.bottom = std::max<gui::LONG>(box.bottom, y + 1);
            }
    return box;
}

}  // namespace supporttest
