// System colours and metrics: the classic Windows scheme (button face, highlight,
// grey text...) and the sizes of scroll bars and frames that controls lay out with,
// the screen's size and resolution. Constant tables and atomics; thread-safe.
#pragma once
#include "platform/gui/gdi_types.h"

namespace gui {

enum : int {
    COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4,
    COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26,
    COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW, COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
};
COLORREF GetSysColor(int index);
// A stock solid brush of the colour (not to be deleted).
HBRUSH GetSysColorBrush(int index);

enum : int {
    SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4, SM_CXBORDER = 5,
    SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
    SM_CXICON = 11, SM_CYICON = 12, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXSMICON = 49, SM_CYSMICON = 50,
    SM_CXEDGE = 45, SM_CYEDGE = 46,
};
// Screen metrics of this layer: the screen size is the X display's when the X11
// back-end runs, 1024 x 768 otherwise (see SetScreenSize).
int GetSystemMetrics(int index);
void SetScreenSize(int width, int height);
// Logical pixels per inch of the screen, what GetDeviceCaps answers for LOGPIXELSX
// and LOGPIXELSY: 96 unless set (tests of larger screens); values below 1 are ignored.
int ScreenDpi();
void SetScreenDpi(int dpi);

}  // namespace gui
