// Tooltips: a small popup with a text that appears when the pointer rests on a
// window that has a tooltip text, and goes when the pointer moves to another
// window or is pressed. The popup is a window of the class "tooltips_class32".
// Use from the windows' thread.
#pragma once
#include <string>

#include "platform/gui/window_types.h"

namespace gui {

// An empty text removes the window's tooltip.
void SetToolTipText(HWND hwnd, const std::string& text);
std::string GetToolTipText(HWND hwnd);
// Milliseconds the pointer rests before the tooltip shows (500 by default).
void SetToolTipDelay(UINT ms);
// The tooltip popup while it shows, null otherwise.
HWND VisibleToolTip();

// Called by the mouse routing with the window under the pointer.
void toolTipTrack(HWND target, UINT message, POINT screen);
void registerToolTipClass();

}  // namespace gui
