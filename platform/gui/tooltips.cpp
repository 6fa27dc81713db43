/*
 * Keeps a per-window map of tooltip texts and one lazily created popup window in process-wide
 * state guarded by a mutex. The mouse routing calls toolTipTrack on each pointer message. It
 * records the hovered window and point and hides the popup on a press or a change of window. When
 * the pointer enters a window with text, it arms a timer on the popup. The popup's procedure
 * handles that timer by sizing and showing itself below the pointer, and paints the text in the
 * info colours.
 */
#include "platform/gui/tooltips.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"
#include "platform/os/timer.h"

namespace gui {
namespace {

constexpr os::UINT_PTR kShowTimer = 1;

struct Tips {
    std::mutex mu;
    std::map<HWND, std::string> texts;
    HWND popup = nullptr;   // the tooltip window (made on first use)
    HWND hovered = nullptr; // the window the pointer rests on
    POINT at;               // where the pointer rests, screen coordinates
    UINT delay = 500;
};

Tips& tips() {
    // Created on first use and never deleted.
    static Tips* t = new Tips;
    return *t;
}

void hide(Tips& t) {
    // Hiding also kills a pending show timer, so a tooltip armed for one window does not appear
    // after the pointer has left it.
    if (t.popup && os::IsWindow(t.popup)) {
        os::KillTimer(t.popup, kShowTimer);
        ShowWindow(t.popup, SW_HIDE);
    }
}

LRESULT toolTipProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case os::WM_TIMER: {
            if (w != kShowTimer) break;
            // The timer is killed first, so each arming shows the popup at most once.
            os::KillTimer(hwnd, kShowTimer);
            Tips& t = tips();
            std::string text;
            POINT at;
            {
                // Text and point are copied under the lock, so the window calls below run without
                // holding it.
                std::lock_guard<std::mutex> lk(t.mu);
                auto it = t.texts.find(t.hovered);
                // The hovered window may have lost its text since the arming; then the popup stays
                // hidden.
                if (it == t.texts.end()) return 0;
                text = it->second;
                at = t.at;
            }
            os::SetWindowText(hwnd, text.c_str());
            HDC dc = GetDC(hwnd);
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SIZE sz;
            GetTextExtentPoint32(dc, text.c_str(), int(text.size()), &sz);
            SelectObject(dc, old);
            ReleaseDC(hwnd, dc);
            // Placed 20 pixels below the pointer, padded by 8 and 4 pixels around the measured
            // text, topmost and without taking activation.
            SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y + 20, sz.cx + 8, sz.cy + 4, SWP_SHOWWINDOW | SWP_NOACTIVATE);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case os::WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            std::string text = os::GetWindowTextString(hwnd);
            DrawText(dc, text.c_str(), int(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case os::WM_DESTROY: {
            Tips& t = tips();
            std::lock_guard<std::mutex> lk(t.mu);
            // The handle is cleared only when this is the current popup, so toolTipTrack creates a
            // new one next time.
            if (t.popup == hwnd) t.popup = nullptr;
            break;
        }
        default: break;
    }
    return os::DefWindowProc(hwnd, m, w, l);
}

}  // namespace

void registerToolTipClass() {
    os::WNDCLASS wc;
    wc.style = os::CS_GLOBALCLASS;
    wc.lpfnWndProc = toolTipProc;
    wc.lpszClassName = "tooltips_class32";
    wc.hbrBackground = COLOR_INFOBK + 1;
    os::RegisterClass(&wc);
}

void SetToolTipText(HWND hwnd, const std::string& text) {
    Tips& t = tips();
    std::lock_guard<std::mutex> lk(t.mu);
    if (text.empty()) t.texts.erase(hwnd);
    else t.texts[hwnd] = text;
}

std::string GetToolTipText(HWND hwnd) {
    Tips& t = tips();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.texts.find(hwnd);
    return it == t.texts.end() ? std::string() : it->second;
}

void SetToolTipDelay(UINT ms) {
    Tips& t = tips();
    std::lock_guard<std::mutex> lk(t.mu);
    // A delay below USER_TIMER_MINIMUM is raised to it.
    t.delay = std::max<UINT>(ms, os::USER_TIMER_MINIMUM);
}

HWND VisibleToolTip() {
    Tips& t = tips();
    HWND p;
    {
        std::lock_guard<std::mutex> lk(t.mu);
        p = t.popup;
    }
    // Visibility is checked outside the lock, on the copied handle.
    return p && IsWindowVisible(p) ? p : nullptr;
}

void toolTipTrack(HWND target, UINT message, POINT screen) {
    Tips& t = tips();
    HWND popup;
    bool tracked, changed;
    UINT delay;
    {
        std::lock_guard<std::mutex> lk(t.mu);
        changed = target != t.hovered;
        t.hovered = target;
        t.at = screen;
        tracked = t.texts.count(target) != 0;
        popup = t.popup;
        delay = t.delay;
        // Windows that are gone keep no tooltip.
        for (auto it = t.texts.begin(); it != t.texts.end();)
            it = os::IsWindow(it->first) ? std::next(it) : t.texts.erase(it);
    }
    // Any message other than WM_MOUSEMOVE counts as a press.
    bool pressed = message != os::WM_MOUSEMOVE;
    if (pressed || changed) hide(t);
    // The timer is armed only when a move enters a different window that has text. Further moves
    // inside the same window leave a shown or pending tooltip alone.
    if (!tracked || pressed || !changed) return;
    if (!popup || !os::IsWindow(popup)) {
        // The popup is created outside the lock and stored afterwards.
        popup = gui::CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "tooltips_class32", "", os::WS_POPUP, 0, 0, 1, 1,
                                    nullptr, nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> lk(t.mu);
        t.popup = popup;
    }
    if (popup) os::SetTimer(popup, kShowTimer, delay, nullptr);
}

}  // namespace gui
