// Power events. Linux sends no suspend or resume broadcasts to this layer, so
// whoever learns of one (a system hook of the host program, a test) announces it
// here: WM_POWERBROADCAST with the PBT_ code in wParam and lParam 0 is posted to
// every top-level window (message-only windows excluded, as Windows excludes
// them), or, when a class name is given, to every window of that class. Posted,
// not sent: the caller never waits for the windows' threads. Thread-safe.
#pragma once
#include "platform/os/messages.h"

namespace os {

// Answers the number of windows the message was posted to.
int BroadcastPowerEvent(WPARAM pbtEvent, const char* className = nullptr);

}  // namespace os
