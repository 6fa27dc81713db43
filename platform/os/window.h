// Window classes and windows. A window is a record with a window procedure, kept
// by handle; it belongs to the thread that created it and its messages are
// dispatched there. Hidden windows are the plain case here: nothing is drawn
// unless a GUI back-end is plugged in. Message-only windows (parent HWND_MESSAGE)
// receive no broadcasts. Class names compare case-insensitively. Thread-safe; the
// window procedures run on the owner thread, without any lock of this layer.
//
// How a GUI back-end plugs in:
// - SetGuiBackend installs one GuiBackend for the process. It is told when a
//   window is created (after WM_NCCREATE, before WM_CREATE, on the owner thread,
//   with the creation record: position, size, style, title) and destroyed (after WM_NCDESTROY, the handle still valid), it sees every
//   DefWindowProc call first (drawing WM_PAINT, WM_ERASEBKGND, the mouse...), and
//   TranslateMessage hands it keyboard messages.
// - Its per-window data lives in the window's extension slot
//   (SetWindowExtension), which the window owns and drops when it is destroyed.
// - Input arrives as messages: the back-end's own event thread calls PostMessage
//   for the window (mouse and keyboard messages keep their Windows numbers).
// - Painting: InvalidateWindow marks a window for painting; the owner thread then
//   receives WM_PAINT after its posted messages and before its timers, parents
//   before their children, otherwise in the order the windows were invalidated,
//   until ValidateWindow (DefWindowProc's WM_PAINT does it) clears the mark.
// - Parent and owner links are kept (GetParent, GetOwnerWindow, ChildWindows).
//   Destroying a window sends it WM_DESTROY, then destroys its children and owned
//   windows, then sends it WM_NCDESTROY, as Windows orders it. Windows of a thread
//   that ends vanish without messages or back-end calls.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/os/messages.h"
#include "platform/os/timer.h"
#include "platform/os/win_types.h"

namespace os {

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;  // bytes of per-window slots for Get/SetWindowLong(Ptr) at offsets >= 0
    HINSTANCE hInstance = nullptr;
    void* hIcon = nullptr;
    void* hCursor = nullptr;
    uintptr_t hbrBackground = 0;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    void* hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    DWORD style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

inline constexpr int CW_USEDEFAULT = int(0x80000000u);
inline constexpr UINT CS_GLOBALCLASS = 0x4000;
inline constexpr uintptr_t COLOR_WINDOW = 5;
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;

// Indexes of Get/SetWindowLong(Ptr); offsets >= 0 address the class's cbWndExtra bytes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// SendMessageTimeout flags (only the time-out is honoured).
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Answers the class atom, 0 when the name is taken or missing.
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);

// Sends WM_NCCREATE and WM_CREATE; FALSE from the first or -1 from the second
// destroys the window and answers null.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Only the owner thread may destroy a window. Sends WM_DESTROY, destroys children
// and owned windows, sends WM_NCDESTROY, kills its timers, drops its queued messages.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Answers the owner thread's id; *processId gets this process's id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
HWND GetParent(HWND hwnd);
HWND GetOwnerWindow(HWND hwnd);
std::vector<HWND> ChildWindows(HWND parent);
// Top-level windows of the process (not the message-only ones), oldest first.
std::vector<HWND> TopLevelWindows();
HWND FindWindow(const char* className, const char* windowName);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);  // answers the old value
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
BOOL SetWindowText(HWND hwnd, const char* text);
std::string GetWindowTextString(HWND hwnd);
std::string GetClassNameString(HWND hwnd);

// Posted messages are kept per thread, first in, first out. PostMessage(null) posts
// a thread message to the calling thread; HWND_BROADCAST posts to every top-level
// window. FALSE for a dead window or a full queue (10 000 messages).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// On the owner thread: a direct call. From another thread: queued to the owner,
// which runs it when it next looks at its queue or while it waits in its own
// SendMessage; the caller meanwhile serves messages sent to it. 0 for a dead
// window or when the owner thread ends first.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessage with a scaled time-out; answers 0 on time-out (the message stays
// queued for the owner, whose result is then dropped), non-zero otherwise.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           uintptr_t* result);
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

BOOL InvalidateWindow(HWND hwnd);
BOOL ValidateWindow(HWND hwnd);
bool IsPaintPending(HWND hwnd);
// Sends WM_PAINT at once when the window is marked for painting.
BOOL UpdateWindow(HWND hwnd);

// The GUI's own data of a window; see the top of this header.
struct WindowExtension {
    virtual ~WindowExtension() = default;
};
BOOL SetWindowExtension(HWND hwnd, std::shared_ptr<WindowExtension> extension);
std::shared_ptr<WindowExtension> GetWindowExtension(HWND hwnd);

class GuiBackend {
public:
    virtual ~GuiBackend() = default;
    virtual void windowCreated(HWND, const CREATESTRUCT&) {}
    virtual void windowDestroyed(HWND) {}
    // true when the back-end handled the message; `result` is then DefWindowProc's answer.
    virtual bool defaultProc(HWND, UINT, WPARAM, LPARAM, LRESULT& /*result*/) { return false; }
    virtual bool translate(const MSG&) { return false; }
};
// Installs the back-end (not owned; it must outlive every window); null removes it.
void SetGuiBackend(GuiBackend* backend);

}  // namespace os
