/*
 * Shows or hides a modeless waiting dialog, run on its own thread, according to a process-wide
 * atomic flag that any thread may set. The thread body builds the dialog from infoDialogTemplate,
 * empties its message queue without blocking, then makes the window's visibility match the flag
 * and sleeps kInfoLoopSleepMs before the next pass. infoDialog exposes the live dialog handle as a
 * number: it is set after creation and cleared before the dialog is destroyed.
 */
#include "zor40/diag/info_thread.h"

#include <atomic>

#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/gui/gui_windows.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

// The requested visibility; only the loop in infoThread reads it, once per pass.
std::atomic<bool> shownFlag{false};
// The dialog handle as an integer; 0 before creation, when creation fails and after the loop ends.
std::atomic<uintptr_t> runningDialog{0};

// Answers 0 for every message, so the dialog handles none of them itself.
intptr_t infoDialogProc(os::HWND, os::UINT, os::WPARAM, os::LPARAM) { return 0; }

}  // namespace

gui::DialogTemplate infoDialogTemplate() {
    gui::DialogTemplate t;
    t.style = os::WS_POPUP | gui::DS_SETFONT;
    t.cx = 200;
    t.cy = 40;
    t.pointSize = 10;
    t.fontFace = "MS Shell Dlg";
    gui::DialogItem text;
    text.className = "Static";
    text.text = kWaitingText;
    text.id = kInfoTextId;
    text.x = 10;
    text.y = 15;
    text.cx = 180;
    text.cy = 10;
    t.items.push_back(text);
    return t;
}

uint32_t infoThread() {
    gui::StartGui();
    gui::HWND dlg = gui::CreateDialogIndirectParam(infoDialogTemplate(), nullptr, infoDialogProc, 0);
    if (dlg) {
        runningDialog.store(reinterpret_cast<uintptr_t>(dlg));
        os::MSG m;
        for (;;) {
            bool quit = false;
            // PeekMessage does not wait, so the visibility check below still runs when no messages
            // arrive; WM_QUIT ends both loops.
            while (os::PeekMessage(&m, nullptr, 0, 0, os::PM_REMOVE)) {
                if (m.message == os::WM_QUIT) {
                    quit = true;
                    break;
                }
                os::TranslateMessage(&m);
                os::DispatchMessage(&m);
            }
            if (quit) break;
            bool visible = gui::IsWindowVisible(dlg);
            // ShowWindow is called only when the window's state differs from the flag, not on
            // every pass.
            if (shownFlag.load() && !visible) gui::ShowWindow(dlg, gui::SW_SHOW);
            else if (!shownFlag.load() && visible) gui::ShowWindow(dlg, gui::SW_HIDE);
            os::Sleep(kInfoLoopSleepMs);
        }
        // Cleared before destruction so infoDialog never answers a handle that is being torn down.
        runningDialog.store(0);
        gui::EndDialog(dlg, 0);
        os::DestroyWindow(dlg);
    }
    xqOut(std::string_view("EXIT InfoThread"));
    return 0;
}

void setInfoShown(bool shown) { shownFlag.store(shown); }
bool infoShown() { return shownFlag.load(); }
uintptr_t infoDialog() { return runningDialog.load(); }

}  // namespace zor40
