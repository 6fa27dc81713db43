// The waiting dialog "WININFOTHREAD" on the GUI layer: its template, and a
// thread that shows and hides it with the show flag and ends on WM_QUIT.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gui/dialogs.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/os/messages.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/os/window.h"
#include "zor40/diag/info_thread.h"

namespace zt {
namespace {

using namespace zor40;

// Polls up to 2000 times at 5 ms intervals, about 10 seconds, then checks once more so the result
// reflects the state at the end.
bool waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

TEST(InfoThreadTest, TemplateIsTheWaitingDialog) {
    gui::DialogTemplate t = infoDialogTemplate();
    EXPECT_EQ(t.cx, 200);
    EXPECT_EQ(t.cy, 40);
    EXPECT_EQ(t.fontFace, "MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 10);
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].id, kInfoTextId);
    EXPECT_EQ(t.items[0].className, "Static");
    EXPECT_EQ(t.items[0].text, "Waiting for server response....");
}

TEST(InfoThreadTest, ShowFlagShowsAndHidesTheDialogUntilQuit) {
    // Off-screen mode lets the dialog be created and its visibility queried without a display.
    gui::StartGui(gui::GuiMode::OffScreen);
    os::DWORD threadId = 0;
    // threadId is kept so WM_QUIT can be posted to this thread's queue later.
    os::HANDLE t = os::CreateThread([] { return os::DWORD(infoThread()); }, &threadId);
    ASSERT_NE(t, nullptr);
    // The dialog handle becomes nonzero only once the thread has created it.
    ASSERT_TRUE(waitFor([] { return infoDialog() != 0; }));
    auto dlg = reinterpret_cast<os::HWND>(infoDialog());
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(dlg, kInfoTextId)), kWaitingText);
    // The dialog starts hidden until the show flag is set.
    EXPECT_FALSE(gui::IsWindowVisible(dlg));
    setInfoShown(true);
    EXPECT_TRUE(waitFor([&] { return gui::IsWindowVisible(dlg) != 0; }));
    setInfoShown(false);
    EXPECT_TRUE(waitFor([&] { return gui::IsWindowVisible(dlg) == 0; }));
    ASSERT_TRUE(os::PostThreadMessage(threadId, os::WM_QUIT, 0, 0));
    EXPECT_EQ(os::WaitForSingleObject(t, 10000), os::WAIT_OBJECT_0);
    os::CloseHandle(t);
    // After the thread ends, the dialog handle reads 0 again.
    EXPECT_EQ(infoDialog(), 0u);
}

}  // namespace
}  // namespace zt
