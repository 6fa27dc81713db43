// __InfoThread: the thread body of the waiting dialog "WININFOTHREAD" (a
// modeless dialog of 200 by 40 dialog units, "MS Shell Dlg" 10, one static text
// "Waiting for server response...."), shown while the process-wide show flag is
// set. Nothing in the library starts it. The dialog lives on the thread that
// runs the body; the flag is thread-safe.
#pragma once
#include <cstdint>

#include "platform/gui/dialogs.h"

namespace zor40 {

inline constexpr const char* kInfoDialogName = "WININFOTHREAD";
inline constexpr const char* kWaitingText = "Waiting for server response....";
inline constexpr int kInfoTextId = 100;
inline constexpr uint32_t kInfoLoopSleepMs = 10;

gui::DialogTemplate infoDialogTemplate();
// Runs the dialog's loop until the thread's queue gets WM_QUIT; answers 0.
uint32_t infoThread();
void setInfoShown(bool shown);
bool infoShown();
// The dialog of the running body (0 when none), for tests.
uintptr_t infoDialog();

}  // namespace zor40
