// The MDI client background: SubClassWindow, which records each window's previous
// procedure, and MdiClientWinProc, which paints the background that the messages
// 0x401 to 0x404 choose and hands everything else to that previous procedure.
#include <map>
#include <mutex>
#include <string>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

enum Mode : int { kNothing = 0, kGradient = 1, kTiled = 2, kCentred = 3 };

// One background per process, shared by every window that uses the procedure.
struct Background {
    std::mutex mu;
    std::string caption;  // a copy: the sender's text may go away after the message
    HBITMAP bitmap = nullptr;
    int mode = kNothing;
};

Background& background() {
    static Background* b = new Background;
    return *b;
}

struct Previous {
    std::mutex mu;
    std::map<HWND, os::WNDPROC> procs;
};

Previous& previous() {
    static Previous* p = new Previous;
    return *p;
}

// The procedure a window had before SubClassWindow gave it this one; for a window
// subclassed some other way, its class's own procedure.
os::WNDPROC previousProc(HWND hwnd) {
    {
        Previous& p = previous();
        std::lock_guard<std::mutex> lk(p.mu);
        auto it = p.procs.find(hwnd);
        if (it != p.procs.end() && it->second != MdiClientWinProc) return it->second;
    }
    os::WNDCLASS wc;
    std::string cls = os::GetClassNameString(hwnd);
    if (os::GetClassInfo(nullptr, cls.c_str(), &wc) && wc.lpfnWndProc != MdiClientWinProc) return wc.lpfnWndProc;
    return nullptr;
}

LRESULT passOn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    os::WNDPROC proc = previousProc(hwnd);
    return proc ? os::CallWindowProc(proc, hwnd, message, wParam, lParam)
                : os::DefWindowProc(hwnd, message, wParam, lParam);
}

void forget(HWND hwnd) {
    Previous& p = previous();
    std::lock_guard<std::mutex> lk(p.mu);
    p.procs.erase(hwnd);
}

void setBackground(int mode, const char* caption, HBITMAP bitmap, bool setsCaption) {
    Background& b = background();
    std::lock_guard<std::mutex> lk(b.mu);
    if (setsCaption) b.caption = caption ? caption : "";
    else b.bitmap = bitmap;
    b.mode = mode;
}

void paint(HWND hwnd) {
    std::string caption;
    HBITMAP bitmap;
    int mode;
    {
        Background& b = background();
        std::lock_guard<std::mutex> lk(b.mu);
        caption = b.caption;
        bitmap = b.bitmap;
        mode = b.mode;
    }
    gui::PAINTSTRUCT ps;
    HDC dc = gui::BeginPaint(hwnd, &ps);
    switch (mode) {
        case kGradient:
            GradientFill(hwnd, dc);
            if (!caption.empty()) PEDrawText(hwnd, dc, caption.c_str());
            break;
        case kTiled:
            DrawShellBitMap(hwnd, dc, bitmap);
            if (!caption.empty()) PEDrawText(hwnd, dc, caption.c_str());
            break;
        case kCentred: CentreBitMap(hwnd, dc, bitmap); break;
        default: break;
    }
    gui::EndPaint(hwnd, &ps);
}

int currentMode() {
    Background& b = background();
    std::lock_guard<std::mutex> lk(b.mu);
    return b.mode;
}

}  // namespace

LRESULT MdiClientWinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kMdiSetCaption: setBackground(kGradient, reinterpret_cast<const char*>(lParam), nullptr, true); return 0;
        case kMdiSetBitmap: setBackground(kTiled, nullptr, reinterpret_cast<HBITMAP>(lParam), false); return 0;
        case kMdiSetTiledCaption: setBackground(kTiled, reinterpret_cast<const char*>(lParam), nullptr, true); return 0;
        case kMdiSetCentredBitmap: setBackground(kCentred, nullptr, reinterpret_cast<HBITMAP>(lParam), false); return 0;
        case os::WM_PAINT: paint(hwnd); return 0;
        case os::WM_SIZE:
            gui::InvalidateRect(hwnd, nullptr, 1);
            return passOn(hwnd, message, wParam, lParam);
        case os::WM_ERASEBKGND: {
            // The gradient and the tiles cover the whole client area themselves.
            int mode = currentMode();
            if (mode == kGradient || mode == kTiled) return 0;
            return passOn(hwnd, message, wParam, lParam);
        }
        case os::WM_NCDESTROY: {
            LRESULT r = passOn(hwnd, message, wParam, lParam);
            forget(hwnd);
            return r;
        }
        default: return passOn(hwnd, message, wParam, lParam);
    }
}

os::WNDPROC SubClassWindow(HWND hwnd, os::WNDPROC procedure) {
    if (!procedure || !os::IsWindow(hwnd)) return nullptr;
    auto was = reinterpret_cast<os::WNDPROC>(
        os::SetWindowLongPtr(hwnd, os::GWLP_WNDPROC, reinterpret_cast<os::LONG_PTR>(procedure)));
    Previous& p = previous();
    std::lock_guard<std::mutex> lk(p.mu);
    // Windows destroyed under another procedure leave their records behind; drop them here.
    std::erase_if(p.procs, [](const auto& entry) { return !os::IsWindow(entry.first); });
    // Installing the same procedure again keeps the one it replaced first.
    if (was != procedure) p.procs[hwnd] = was;
    return was;
}

}  // namespace supportlib
