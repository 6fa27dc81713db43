// Windows for the window-layer tests: a class whose procedure logs every message
// and paints its client area in the colour kept in GWLP_USERDATA, and a pump.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"

namespace guitest {

// One message as loggingProc received it. messageLog keeps these in order of arrival.
struct Logged {
    gui::HWND hwnd;
    gui::UINT message;
    gui::WPARAM wParam;
    gui::LPARAM lParam;
};

inline std::vector<Logged>& messageLog() {
    // thread_local, so each thread keeps its own log. It grows until cleared, as SetUp and the
    // tests do before the steps they check.
    static thread_local std::vector<Logged> log;
    return log;
}

inline gui::LRESULT loggingProc(gui::HWND h, gui::UINT m, gui::WPARAM w, gui::LPARAM l) {
    messageLog().push_back({h, m, w, l});
    // WM_PAINT fills the whole client rectangle with a new brush of the GWLP_USERDATA colour, then
    // deletes the brush so a paint leaves no GDI object behind. Every other message goes to
    // DefWindowProc.
    if (m == os::WM_PAINT) {
        gui::PAINTSTRUCT ps;
        gui::HDC dc = gui::BeginPaint(h, &ps);
        gui::HBRUSH b = gui::CreateSolidBrush(gui::COLORREF(os::GetWindowLongPtr(h, os::GWLP_USERDATA)));
        gui::RECT r;
        gui::GetClientRect(h, &r);
        gui::FillRect(dc, &r, b);
        gui::DeleteObject(b);
        gui::EndPaint(h, &ps);
        return 0;
    }
    return os::DefWindowProc(h, m, w, l);
}

inline const char* testClass() {
    // The function-local static runs the lambda once, on the first call, so the class is
    // registered once. Later calls only return the name.
    static bool done = [] {
        os::WNDCLASS wc;
        wc.lpfnWndProc = loggingProc;
        wc.lpszClassName = "GuiTestWindow";
        wc.hbrBackground = 5 + 1;  // COLOR_WINDOW + 1
        os::RegisterClass(&wc);
        return true;
    }();
    (void)done;
    return "GuiTestWindow";
}

inline void pump() {
    // DoEvents is called until it answers zero or less.
    while (os::DoEvents() > 0) {
    }
}

// Messages of one kind that a window received, in order.
inline std::vector<Logged> received(gui::HWND h, gui::UINT m) {
    std::vector<Logged> out;
    for (const Logged& l : messageLog())
        if (l.hwnd == h && l.message == m) out.push_back(l);
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::StartGui(gui::GuiMode::OffScreen);
        messageLog().clear();
    }
    gui::HWND make(gui::HWND parent, int x, int y, int w, int h, gui::COLORREF colour, gui::DWORD style = 0) {
        // A window with a parent becomes WS_CHILD and any other WS_POPUP, and all are visible. The
        // colour goes to GWLP_USERDATA for loggingProc's painting.
        gui::DWORD s = style | os::WS_VISIBLE | (parent ? os::WS_CHILD : os::WS_POPUP);
        gui::HWND hwnd = gui::CreateWindowEx(0, testClass(), "prova", s, x, y, w, h, parent, nullptr, nullptr, nullptr);
        os::SetWindowLongPtr(hwnd, os::GWLP_USERDATA, os::LONG_PTR(colour));
        made_.push_back(hwnd);
        return hwnd;
    }
    void TearDown() override {
        // Windows are destroyed in reverse order of creation, skipping any already gone, such as
        // children destroyed with their parent. The pump then handles the destruction messages
        // before the next test.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (os::IsWindow(*it)) os::DestroyWindow(*it);
        pump();
    }
    std::vector<gui::HWND> made_;
};

}  // namespace guitest
