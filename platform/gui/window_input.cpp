// Mouse and keyboard input: routing display input from a top-level window to the
// child under the pointer (or the capture), capture, focus and the wheel.
#include <atomic>

#include "platform/gui/gui_windows.h"
#include "platform/gui/tooltips.h"
#include "platform/gui/window_internal.h"

namespace gui {
namespace {

// The three slots are shared by every thread. A slot can keep a handle after its window is gone,
// so each getter checks IsWindow before returning it.
std::atomic<HWND> g_capture{nullptr};
std::atomic<HWND> g_focus{nullptr};
std::atomic<HWND> g_active{nullptr};

bool isButtonDown(UINT m) {
    return m == os::WM_LBUTTONDOWN || m == os::WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

}  // namespace

// The swap is atomic. Only a different previous holder is told, through WM_CAPTURECHANGED, and
// lParam names the window that now holds the capture.
HWND SetCapture(HWND hwnd) {
    HWND old = g_capture.exchange(hwnd);
    if (old && old != hwnd) os::SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

// Returns true even when nothing held the capture. The old holder receives lParam 0 because no
// window takes over.
BOOL ReleaseCapture() {
    HWND old = g_capture.exchange(nullptr);
    if (old) os::SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() {
    HWND c = g_capture.load();
    return os::IsWindow(c) ? c : nullptr;
}

HWND SetFocus(HWND hwnd) {
    // A null hwnd passes this check and clears the focus. In that case g_active keeps its value.
    if (hwnd && !os::IsWindow(hwnd)) return nullptr;
    HWND old = g_focus.exchange(hwnd);
    if (old == hwnd) return old;
    // The old window learns who gets the focus, and the new one learns who lost it. Activation
    // then follows the new window's top-level.
    if (old && os::IsWindow(old)) os::SendMessage(old, os::WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) {
        os::SendMessage(hwnd, os::WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        g_active = topLevelOf(hwnd);
    }
    return os::IsWindow(old) ? old : nullptr;
}

HWND GetFocus() {
    HWND f = g_focus.load();
    return os::IsWindow(f) ? f : nullptr;
}

HWND GetActiveWindow() {
    HWND a = g_active.load();
    return os::IsWindow(a) ? a : nullptr;
}

// Each slot is cleared only if it still holds hwnd. h is reset before every call because a failed
// compare_exchange writes the slot's current value into h.
void forgetInputOf(HWND hwnd) {
    HWND h = hwnd;
    g_capture.compare_exchange_strong(h, nullptr);
    h = hwnd;
    g_focus.compare_exchange_strong(h, nullptr);
    h = hwnd;
    g_active.compare_exchange_strong(h, nullptr);
}

BOOL InjectMouse(HWND topLevel, UINT message, int x, int y, WPARAM keys, int wheelDelta) {
    // The wheel delta is offset so it packs as an unsigned 16-bit field. For example, -120 becomes
    // 0x7F88 in bits 32 to 47, and the keys go in bits 16 to 31.
    WPARAM w = WPARAM(message & 0xFFFF) | (WPARAM(keys & 0xFFFF) << 16) | (WPARAM(uint32_t(wheelDelta + 0x8000) & 0xFFFF) << 32);
    return os::PostMessage(topLevel, kRawMouse, w, MAKELPARAM(x, y));
}

BOOL InjectKey(HWND topLevel, UINT message, WPARAM virtualKey, const std::string& text) {
    // Only the first byte of text is sent. Empty text sends 0, which routeKey treats as no
    // character.
    LPARAM ch = text.empty() ? 0 : LPARAM(uint8_t(text[0]));
    return os::PostMessage(topLevel, kRawKey, WPARAM(message & 0xFFFF) | (virtualKey << 16), ch);
}

void routeMouse(HWND top, UINT message, int x, int y, WPARAM keys, int wheel) {
    // The capture takes the input before any hit test. A disabled top-level drops only input that
    // is not captured.
    HWND target = GetCapture();
    POINT p{x, y};
    if (!target) {
        target = ChildWindowFromPoint(top, p);
        if (!IsWindowEnabled(top)) return;
    }
    // The point in the target's window coordinates.
    POINT at = p;
    MapWindowPoints(top, target, &at, 1);
    // Scroll-bar clicks are handled only when no window holds the capture or when the target holds
    // it.
    if (!GetCapture() || GetCapture() == target)
        if (scrollBarClick(target, message, at.x, at.y)) return;
    if (message != os::WM_MOUSEWHEEL) {
        POINT screen = p;
        ClientToScreen(top, &screen);
        toolTipTrack(target, message, screen);
    }
    if (message == os::WM_MOUSEWHEEL) {
        POINT screen = p;
        ClientToScreen(top, &screen);
        // The wheel message packs the delta into the high word and the keys into the low word. It
        // carries screen coordinates, while the other mouse messages carry the target's
        // coordinates.
        os::SendMessage(target, os::WM_MOUSEWHEEL, (WPARAM(uint16_t(int16_t(wheel))) << 16) | (keys & 0xFFFF),
                        MAKELPARAM(screen.x, screen.y));
        return;
    }
    // The target receives the focus before its button-down message, so it already has the focus
    // when it handles the click.
    if (isButtonDown(message) && GetFocus() != target) SetFocus(target);
    os::SendMessage(target, message, keys, MAKELPARAM(at.x, at.y));
}

void routeKey(HWND top, UINT message, WPARAM key, LPARAM ch) {
    HWND target = GetFocus();
    // Keys go to the top-level itself when nothing has the focus or when the focused window
    // belongs to another top-level.
    if (!target || topLevelOf(target) != top) target = top;
    os::SendMessage(target, message, key, 0);
    // WM_CHAR is posted, not sent, so it arrives after the key-down has been handled.
    if (message == os::WM_KEYDOWN && ch) os::PostMessage(target, os::WM_CHAR, WPARAM(ch), 0);
}

}  // namespace gui
