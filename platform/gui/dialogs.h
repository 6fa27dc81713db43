// Dialogs from a template: a window of the dialog class "#32770" with its controls
// laid out in dialog units (a quarter of the dialog font's average character width
// across, an eighth of its height down; "MS Shell Dlg" 8 by default), a dialog
// procedure that sees WM_INITDIALOG and the controls' WM_COMMAND, modal
// (DialogBoxIndirectParam runs its own message loop until EndDialog) and modeless
// (CreateDialogIndirectParam). Use from the owner thread.
#pragma once
#include <string>
#include <vector>

#include "platform/gui/window_types.h"

namespace gui {

inline constexpr DWORD DS_3DLOOK = 0x4, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CENTER = 0x800;
inline constexpr int IDOK = 1, IDCANCEL = 2;

struct DialogItem {
    std::string className;  // "Static", "Button", "msctls_progress32", "ComboBox", "ListBox" or a registered class
    std::string text;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = os::WS_VISIBLE;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    DWORD style = os::WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string caption;
    std::string fontFace = "MS Shell Dlg";
    int pointSize = 8;
    std::vector<DialogItem> items;
};

// Answers TRUE when it handled the message; for WM_CTLCOLORSTATIC it answers the brush.
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

HWND CreateDialogIndirectParam(const DialogTemplate& tpl, HWND owner, DLGPROC proc, LPARAM init);
// Runs the dialog modally; answers EndDialog's result, -1 when it cannot be made.
intptr_t DialogBoxIndirectParam(const DialogTemplate& tpl, HWND owner, DLGPROC proc, LPARAM init);
// Runs an existing dialog modally (shown, owner disabled) until EndDialog, then
// destroys it; answers the result.
intptr_t RunModalDialog(HWND dialog, HWND owner);
BOOL EndDialog(HWND dialog, intptr_t result);
BOOL IsDialogEnded(HWND dialog);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rc);
// The horizontal and vertical base units of a font (pixels per 4 and 8 dialog units).
SIZE DialogBaseUnits(HFONT font);
// The dialog's procedure may keep a value for the owner (the class library keeps its object there).
void SetDialogData(HWND dialog, LPARAM data);
LPARAM GetDialogData(HWND dialog);

}  // namespace gui
