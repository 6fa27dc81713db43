/*
 * Answers system colour and metric queries from a fixed colour table and a switch of constant
 * sizes. The screen size and DPI live in atomics that the setters change. GetSysColorBrush builds
 * one brush per table colour on its first call and hands out the same handles on every later call.
 */
#include "platform/gui/sys_colors.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/gui/gdi.h"
#include "platform/gui/gdi_objects.h"

namespace gui {
namespace {

constexpr std::array<COLORREF, 31> kColors = {
    RGB(200, 200, 200), RGB(58, 110, 165), RGB(10, 36, 106),  RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),      RGB(0, 0, 0),      RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106), RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),     RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),   RGB(212, 208, 200), RGB(0, 0, 0),      RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),    RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(236, 233, 216),
};

std::atomic<int> g_screenW{1024}, g_screenH{768};
std::atomic<int> g_screenDpi{96};

}  // namespace

COLORREF GetSysColor(int index) {
    // An index outside the table gives 0 rather than failing.
    if (index < 0 || index >= int(kColors.size())) return 0;
    return kColors[size_t(index)];
}

HBRUSH GetSysColorBrush(int index) {
    // Built once, on the first call, and C++ makes that initialisation thread-safe; the array is
    // never deleted, so the handles stay valid for the whole run.
    static std::array<HBRUSH, kColors.size()>* brushes = [] {
        auto* a = new std::array<HBRUSH, kColors.size()>;
        for (size_t i = 0; i < kColors.size(); ++i) {
            auto b = std::make_shared<BrushObject>();
            b->color = kColors[i];
            b->stock = true;  // shared and never deleted
            (*a)[i] = static_cast<HBRUSH>(addObject(b));
        }
        return a;
    }();
    // An index out of range gives a null brush.
    if (index < 0 || index >= int(kColors.size())) return nullptr;
    return (*brushes)[size_t(index)];
}

int GetSystemMetrics(int index) {
    // Any index not listed here answers 0.
    switch (index) {
        case SM_CXSCREEN: return g_screenW;
        case SM_CYSCREEN: return g_screenH;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL: return 17;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        default: return 0;
    }
}

void SetScreenSize(int width, int height) {
    // Each dimension is checked on its own: SetScreenSize(0, 600) keeps the width and changes only
    // the height.
    if (width > 0) g_screenW = width;
    if (height > 0) g_screenH = height;
}

int ScreenDpi() { return g_screenDpi; }

void SetScreenDpi(int dpi) {
    if (dpi > 0) g_screenDpi = dpi;
}

}  // namespace gui
