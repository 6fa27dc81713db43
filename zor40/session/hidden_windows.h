// The library's hidden windows: the classes "ZorWndSocket" (one window per
// response thread, procedure __ConnWndProc) and "ZorWndNotify" (procedure
// __MainWndProc) with its two windows, hNotifyWnd (made at the first
// successful open, carries the request engine's timer 2000) and the listener
// window (made by initListenerWnd on the thread that will dispatch listener
// events). Window procedures run on their window's thread. Thread-safe.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/os/window.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr const char* kSocketWindowClass = "ZorWndSocket";
inline constexpr const char* kNotifyWindowClass = "ZorWndNotify";

// __RegisterSocketWindow / __RegisterNotifyWindow (once per process).
bool registerSocketWindowClass();
bool registerNotifyWindowClass();

os::LRESULT connWndProc(os::HWND hwnd, os::UINT message, os::WPARAM wParam, os::LPARAM lParam);
os::LRESULT mainWndProc(os::HWND hwnd, os::UINT message, os::WPARAM wParam, os::LPARAM lParam);

// hNotifyWnd; made on the calling thread with the connection as user data when none exists.
uintptr_t notifyWindow();
uintptr_t ensureNotifyWindow(ConnHandle conn);
// The listener window (hListenerWnd), 0 while none; initListenerWnd makes it
// on the calling thread once.
uintptr_t listenerWindow();
uintptr_t initListenerWnd();

// The 8-byte routing block of a posted frame: the routing number and the connection.
struct RoutingBlock {
    uint32_t id;
    ConnHandle conn;
};
// Posts a frame to the listener window (8259 or 8260); the blocks are freed
// here when no window takes them.
bool postToListener(unsigned message, std::vector<uint8_t> blob, uint32_t id, ConnHandle conn);

// __WaitingForResponse.
bool waitingForResponse();
// Listener events queued while a call was waiting or dispatching.
size_t queuedListenerEvents();

// Tests: destroys the windows this thread owns and forgets the others.
void resetHiddenWindows();

}  // namespace zor40
