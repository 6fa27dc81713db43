/*
 * Builds and runs template dialogs: CreateDialogIndirectParam converts the template's dialog units
 * to pixels with base units measured from the template font, creates the "#32770" popup and its
 * child controls, attaches a DialogState to the window's data and sends WM_INITDIALOG. dialogProc
 * hands each message to the user's DLGPROC first and falls back to default handling.
 * RunModalDialog pumps messages until EndDialog sets the state's ended flag, then destroys the
 * dialog and returns the stored result. The helpers find controls by ID through the window's
 * GWLP_ID value, and dialogOf fetches the attached state for every call that needs it.
 */
#include "platform/gui/dialogs.h"

#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"
#include "platform/os/message_queue.h"

namespace gui {
namespace {

// Per-dialog state kept as the window's control state; base keeps its defaults until
// CreateDialogIndirectParam measures the real font, and data is a slot separate from the
// procedure.
struct DialogState : ControlState {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;  // owned
    SIZE base{6, 13};
    bool ended = false;
    intptr_t result = 0;
    LPARAM data = 0;
    ~DialogState() override {
        if (font) DeleteObject(font);
    }
};

// Returns null when the window has no data or its control state is not a DialogState; the cast
// runs under the GUI lock because the control pointer is replaced under that lock.
DialogState* dialogOf(HWND hwnd) {
    auto d = dataOf(hwnd);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> lk(guiLock());
    return dynamic_cast<DialogState*>(d->control.get());
}

// Multiplies in 64 bits and rounds to nearest: scale(10, 6, 4) = (60 + 2) / 4 = 15 pixels.
int scale(int v, int base, int div) { return int((int64_t(v) * base + div / 2) / div); }

LRESULT dialogProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    DialogState* s = dialogOf(hwnd);
    // Until CreateDialogIndirectParam attaches the state, s is null and messages sent during
    // creation go straight to the default handling.
    if (s && s->proc) {
        intptr_t r = s->proc(hwnd, m, w, l);
        if (r && (m == WM_CTLCOLORSTATIC)) return r;
        // A nonzero answer stops default handling; only WM_INITDIALOG and WM_CTLCOLORSTATIC pass
        // the procedure's value back, every other handled message answers 0.
        if (r) return m == WM_INITDIALOG ? r : 0;
    }
    switch (m) {
        case os::WM_CLOSE:
            // Closing is turned into an IDCANCEL command, so the procedure handles the close box
            // as it handles a Cancel button.
            os::PostMessage(hwnd, os::WM_COMMAND, IDCANCEL, 0);
            return 0;
        case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

}  // namespace

void registerDialogClass() {
    os::WNDCLASS wc;
    wc.style = os::CS_GLOBALCLASS;
    wc.lpfnWndProc = dialogProc;
    wc.lpszClassName = "#32770";
    // System colour index plus one, the class-brush form of a system colour.
    wc.hbrBackground = COLOR_BTNFACE + 1;
    os::RegisterClass(&wc);
}

SIZE DialogBaseUnits(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE sz;
    GetTextExtentPoint32(dc, letters, 52, &sz);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    // Rounded mean width of the 52 letters: a 312-pixel run gives (312 / 26 + 1) / 2 = 6.
    return {(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

HWND CreateDialogIndirectParam(const DialogTemplate& tpl, HWND owner, DLGPROC proc, LPARAM init) {
    StartGui();
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    // Points to pixels at 96 per inch, negative so the height is the em height: 8 points gives
    // -((768 + 36) / 72) = -11.
    state->font = CreateFont(-((tpl.pointSize * 96 + 36) / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                             tpl.fontFace.c_str());
    state->base = DialogBaseUnits(state->font);
    int bx = state->base.cx, by = state->base.cy;
    int w = scale(tpl.cx, bx, 4), h = scale(tpl.cy, by, 8);
    int x = scale(tpl.x, bx, 4), y = scale(tpl.y, by, 8);
    // Without an owner, or with DS_CENTER, the template position is ignored and the dialog is
    // centred on the screen; otherwise the position is taken relative to the owner's client
    // origin.
    if ((tpl.style & DS_CENTER) || !owner) {
        x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    } else {
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        x += o.x;
        y += o.y;
    }
    // The dialog is made hidden and as a popup; visibility is applied after WM_INITDIALOG so the
    // procedure can fill controls before they show.
    DWORD style = (tpl.style & ~os::WS_VISIBLE & ~os::WS_CHILD) | os::WS_POPUP;
    HWND dlg = gui::CreateWindowEx(0, "#32770", tpl.caption.c_str(), style, x, y, w, h, owner, nullptr, nullptr, nullptr);
    if (!dlg) return nullptr;
    if (auto d = dataOf(dlg)) {
        std::lock_guard<std::mutex> lk(guiLock());
        d->control = state;
        d->font = state->font;
    }
    HWND first = nullptr;
    for (const DialogItem& it : tpl.items) {
        HWND c = gui::CreateWindowEx(it.exStyle, it.className.c_str(), it.text.c_str(), it.style | os::WS_CHILD,
                                     scale(it.x, bx, 4), scale(it.y, by, 8), scale(it.cx, bx, 4), scale(it.cy, by, 8),
                                     dlg, reinterpret_cast<void*>(intptr_t(it.id)), nullptr, nullptr);
        // A control that fails to create is skipped and the rest are still made.
        if (!c) continue;
        os::SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), 0);
        // The first control with WS_TABSTOP goes to WM_INITDIALOG as its wParam.
        if (!first && (it.style & WS_TABSTOP)) first = c;
    }
    os::SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
    if (tpl.style & os::WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

intptr_t DialogBoxIndirectParam(const DialogTemplate& tpl, HWND owner, DLGPROC proc, LPARAM init) {
    // The copy drops WS_VISIBLE so RunModalDialog shows it after the owner is set up.
    DialogTemplate shown = tpl;
    shown.style &= ~os::WS_VISIBLE;
    HWND dlg = CreateDialogIndirectParam(shown, owner, proc, init);
    return dlg ? RunModalDialog(dlg, owner) : -1;
}

intptr_t RunModalDialog(HWND dlg, HWND owner) {
    DialogState* s = dialogOf(dlg);
    if (!s) return -1;
    // A dialog ended during WM_INITDIALOG is never shown, and the loop below does not run.
    if (!s->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    // Only an owner that was enabled is disabled and re-enabled, so an owner disabled elsewhere
    // stays disabled.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, false);
    os::MSG msg;
    while (os::IsWindow(dlg) && !s->ended) {
        BOOL r = os::GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) {  // the quit message ends the dialog and goes on to the outer loop
            os::PostQuitMessage(int(msg.wParam));
            break;
        }
        if (r < 0) break;
        os::TranslateMessage(&msg);
        os::DispatchMessage(&msg);
    }
    // A dialog destroyed during the loop answers -1 rather than its stored result.
    intptr_t result = os::IsWindow(dlg) ? s->result : -1;
    if (ownerWasEnabled) EnableWindow(owner, true);
    if (os::IsWindow(dlg)) os::DestroyWindow(dlg);
    return result;
}

BOOL EndDialog(HWND dialog, intptr_t result) {
    DialogState* s = dialogOf(dialog);
    if (!s) return false;
    // Only marks the end and hides the window; RunModalDialog destroys it after its loop sees the
    // flag.
    s->ended = true;
    s->result = result;
    ShowWindow(dialog, SW_HIDE);
    os::PostMessage(dialog, os::WM_NULL, 0, 0);  // wakes a modal loop that waits for input
    return true;
}

BOOL IsDialogEnded(HWND dialog) {
    DialogState* s = dialogOf(dialog);
    return s && s->ended;
}

HWND GetDlgItem(HWND dialog, int id) {
    // Answers the first child whose ID matches, or null when none does.
    for (HWND c : os::ChildWindows(dialog))
        if (os::GetWindowLongPtr(c, os::GWLP_ID) == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return int(os::GetWindowLongPtr(control, os::GWLP_ID)); }

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    // False when there is no such control or the control answers 0 to WM_SETTEXT.
    return c && os::SendMessage(c, os::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? os::SendMessage(c, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rc) {
    DialogState* s = dialogOf(dialog);
    if (!s || !rc) return false;
    *rc = {scale(rc->left, s->base.cx, 4), scale(rc->top, s->base.cy, 8), scale(rc->right, s->base.cx, 4),
           scale(rc->bottom, s->base.cy, 8)};
    return true;
}

void SetDialogData(HWND dialog, LPARAM data) {
    if (DialogState* s = dialogOf(dialog)) s->data = data;
}

LPARAM GetDialogData(HWND dialog) {
    DialogState* s = dialogOf(dialog);
    return s ? s->data : 0;
}

}  // namespace gui
