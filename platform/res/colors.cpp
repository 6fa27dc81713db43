// Colour helpers: brush colours, lighter and darker shades, brightness, the hot
// colour, DPI scaling.
#include <algorithm>
#include <cmath>

#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/res/resource_library.h"

namespace res {
namespace {

int channel(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

gui::COLORREF GetBrushColor(const rt::Usual& brush) { return gui::brushColor(brush).value_or(0); }

gui::COLORREF ColorLumen(gui::COLORREF color, double factor) {
    if (!std::isfinite(factor)) factor = 1.0;
    auto shade = [factor](int c) {
        // Lighter moves each channel towards 255 by the share above 1; darker scales it down.
        return factor >= 1.0 ? channel(c + (255 - c) * std::min(factor - 1.0, 1.0)) : channel(c * factor);
    };
    return gui::RGB(shade(gui::GetRValue(color)), shade(gui::GetGValue(color)), shade(gui::GetBValue(color)));
}

int ColorLuxIndex(gui::COLORREF color) {
    // The luma weights of television (ITU-R BT.601), scaled to 0..100.
    double luma = 0.299 * gui::GetRValue(color) + 0.587 * gui::GetGValue(color) + 0.114 * gui::GetBValue(color);
    return int(std::lround(luma * 100.0 / 255.0));
}

gui::COLORREF GetHotThemeColor() { return gui::RGB(255, 238, 194); }

int GetDPIPixel(int pixels) {
    gui::HDC screen = gui::CreateCompatibleDC(nullptr);
    int dpi = screen ? gui::GetDeviceCaps(screen, gui::LOGPIXELSX) : 96;
    if (screen) gui::DeleteDC(screen);
    return gui::MulDiv(pixels, dpi > 0 ? dpi : 96, 96);
}

}  // namespace res
