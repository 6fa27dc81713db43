// A memory DC with a white bitmap of a given size, for the drawing tests.
#pragma once
#include <string>

#include "platform/gui/gdi.h"

namespace guitest {

struct Canvas {
    gui::HDC dc = nullptr;
    gui::HBITMAP bm = nullptr;
    gui::HGDIOBJ old = nullptr;
    int w, h;
    Canvas(int width, int height, gui::COLORREF background = gui::RGB(255, 255, 255)) : w(width), h(height) {
        dc = gui::CreateCompatibleDC(nullptr);
        bm = gui::CreateCompatibleBitmap(dc, w, h);
        old = gui::SelectObject(dc, bm);
        gui::HBRUSH b = gui::CreateSolidBrush(background);
        gui::RECT r{0, 0, w, h};
        gui::FillRect(dc, &r, b);
        gui::DeleteObject(b);
    }
    ~Canvas() {
        gui::SelectObject(dc, old);
        gui::DeleteObject(bm);
        gui::DeleteDC(dc);
    }
    gui::COLORREF at(int x, int y) const { return gui::GetPixel(dc, x, y); }
    // One character per pixel of a row: '#' for the colour c, '.' for anything else.
    std::string row(int y, gui::COLORREF c) const {
        std::string s;
        for (int x = 0; x < w; ++x) s += at(x, y) == c ? '#' : '.';
        return s;
    }
    std::string column(int x, gui::COLORREF c) const {
        std::string s;
        for (int y = 0; y < h; ++y) s += at(x, y) == c ? '#' : '.';
        return s;
    }
};

inline constexpr gui::COLORREF kWhite = gui::RGB(255, 255, 255);
inline constexpr gui::COLORREF kBlack = gui::RGB(0, 0, 0);
inline constexpr gui::COLORREF kRed = gui::RGB(255, 0, 0);
inline constexpr gui::COLORREF kBlue = gui::RGB(0, 0, 255);
inline constexpr gui::COLORREF kGreen = gui::RGB(0, 128, 0);

}  // namespace guitest
