// The MDI client window class ("MDIClient", names compare without case): the child
// of a frame window that holds its document windows. Its procedure erases with the
// application-workspace colour and keeps the documents: WM_MDICREATE makes one from
// an MDICREATESTRUCT (a visible child of the client, ids from the CLIENTCREATESTRUCT's
// idFirstChild) and activates it, WM_MDIDESTROY destroys one, WM_MDIACTIVATE,
// WM_MDINEXT and WM_MDIGETACTIVE follow the active one (the documents receive
// WM_MDIACTIVATE with wParam the window losing and lParam the window gaining),
// WM_MDICASCADE and WM_MDITILE arrange the visible ones over the client area.
// StartGui registers the class. The procedure runs on the client's thread; the
// records are plain data.
#pragma once
#include "platform/gui/window_types.h"

namespace gui {

inline constexpr const char* kMdiClientClass = "MDIClient";

inline constexpr UINT WM_MDICREATE = 0x0220;
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDINEXT = 0x0224;
inline constexpr UINT WM_MDITILE = 0x0226;
inline constexpr UINT WM_MDICASCADE = 0x0227;
inline constexpr UINT WM_MDIGETACTIVE = 0x0229;
// wParam of WM_MDITILE: side by side, or one above the other.
inline constexpr WPARAM MDITILE_VERTICAL = 0x0, MDITILE_HORIZONTAL = 0x1;

// lpCreateParams of the client's creation.
struct CLIENTCREATESTRUCT {
    void* hWindowMenu = nullptr;
    UINT idFirstChild = 0;
};

// lParam of WM_MDICREATE; the document's WM_CREATE finds it as lpCreateParams.
struct MDICREATESTRUCT {
    const char* szClass = nullptr;
    const char* szTitle = nullptr;
    os::HINSTANCE hOwner = nullptr;
    int x = os::CW_USEDEFAULT, y = os::CW_USEDEFAULT, cx = os::CW_USEDEFAULT, cy = os::CW_USEDEFAULT;
    DWORD style = 0;
    LPARAM lParam = 0;
};

// The class's own procedure, for subclasses that pass messages on.
LRESULT MdiClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace gui
