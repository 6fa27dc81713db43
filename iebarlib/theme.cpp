// The process-wide theme colours of the bars, and the small exported helpers on
// colours, scroll bars and font sizes.
#include <atomic>

#include "iebarlib/iebar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"

namespace iebar {
namespace {

// 0 means unset; the first read without an argument installs a default.
std::atomic<uint32_t> g_theme{0}, g_themeText{0};

}  // namespace

rt::Usual RGB2Color(gui::COLORREF color) { return gui::makeColor(color & 0xFFFFFF); }

gui::COLORREF IEThemeColor(std::optional<int32_t> color) {
    if (color) {
        // Only a positive colour is stored; 0 or a negative value leaves the theme as it was.
        if (*color > 0) g_theme = uint32_t(*color);
    } else {
        uint32_t none = 0;
        // compare_exchange sets the default only while no colour is stored, so a colour set
        // concurrently is kept.
        g_theme.compare_exchange_strong(none, gui::RGB(176, 207, 238));
    }
    return g_theme;
}

gui::COLORREF IEThemeTextColor(std::optional<int32_t> color) {
    if (color) {
        // Any value is stored here, including 0, which a later call without an argument replaces
        // with the default.
        g_themeText = uint32_t(*color);
        return g_themeText;
    }
    uint32_t none = 0;
    g_themeText.compare_exchange_strong(none, gui::RGB(76, 107, 138));
    return g_themeText;
}

bool IsVertScroll(gui::HWND hwnd) {
    gui::SCROLLINFO si;
    si.fMask = gui::SIF_RANGE;
    // True when the vertical range has a nonzero maximum.
    return gui::GetScrollInfo(hwnd, gui::SB_VERT, &si) && si.nMax != 0;
}

int GetScrollLimit(gui::HWND hwnd, int bar) {
    int min = 0, max = 0;
    if (!gui::GetScrollRange(hwnd, bar, &min, &max)) return 0;
    return max;
}

rt::Usual ConvPntToDim(int points) {
    gui::HDC screen = gui::CreateCompatibleDC(nullptr);
    int dpi = screen ? gui::GetDeviceCaps(screen, gui::LOGPIXELSY) : 96;
    if (screen) gui::DeleteDC(screen);
    // Points become pixels at the screen's vertical DPI, with 96 when no DC can be made; example:
    // 8 points at 96 DPI gives MulDiv(8, 96, 72) = 11, stored as -11.
    return gui::makeDimension(0, -gui::MulDiv(points, dpi, 72));
}

}  // namespace iebar
