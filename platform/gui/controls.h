// The control window classes and their messages: static texts and icons
// ("Static"), push buttons ("Button"), progress bars ("msctls_progress32"),
// drop-down lists ("ComboBox") and list boxes ("ListBox"). Each paints itself and
// tells its parent what the user did with WM_COMMAND, as Windows controls do.
// Registered by StartGui. Use them from their owner thread.
#pragma once
#include "platform/gui/window_types.h"

namespace gui {

// Styles.
inline constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_NOPREFIX = 0x80,
                       SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200;
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CENTER = 0x300, BS_VCENTER = 0xC00;
inline constexpr DWORD PBS_SMOOTH = 0x1;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3, CBS_DISABLENOSCROLL = 0x800;
inline constexpr DWORD LBS_NOTIFY = 0x1;

// Messages.
inline constexpr UINT STM_SETICON = 0x0170, STM_GETICON = 0x0171;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT PBM_SETRANGE = 0x0401, PBM_SETPOS = 0x0402, PBM_DELTAPOS = 0x0403, PBM_SETRANGE32 = 0x0406,
                      PBM_GETPOS = 0x0408, PBM_SETBARCOLOR = 0x0409, PBM_SETBKCOLOR = 0x2001;
inline constexpr UINT CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
                      CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_RESETCONTENT = 0x014B,
                      CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150,
                      CB_SETITEMDATA = 0x0151, CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
                      LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A,
                      LB_GETCOUNT = 0x018B, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A;
inline constexpr LRESULT CB_ERR = -1, LB_ERR = -1;

// Notification codes (the high word of WM_COMMAND's wParam).
inline constexpr WORD BN_CLICKED = 0, STN_CLICKED = 0, CBN_SELCHANGE = 1, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
                      LBN_SELCHANGE = 1;

// The drop-down list of an open ComboBox (a popup window), or null.
HWND ComboDropDownOf(HWND combo);

}  // namespace gui
