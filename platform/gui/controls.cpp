// The control window classes: static texts and icons, push buttons, progress
// bars, drop-down lists and list boxes.
#include "platform/gui/controls.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/tooltips.h"
#include "platform/gui/window_internal.h"

namespace gui {
namespace {

// Gives the window's control state, making a default T on first use under the GUI lock. Answers
// null when the window has no data or when its state was made as another type, so each window
// procedure checks the pointer; the object stays owned by the window's data after the lock is
// released.
template <class T>
T* stateOf(HWND hwnd) {
    auto d = dataOf(hwnd);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> lk(guiLock());
    if (!d->control) d->control = std::make_shared<T>();
    return dynamic_cast<T*>(d->control.get());
}

LONG styleOf(HWND hwnd) { return os::GetWindowLong(hwnd, os::GWL_STYLE); }

// A control with no font set (WM_GETFONT answering 0) paints with the stock DEFAULT_GUI_FONT.
HFONT fontOf(HWND hwnd) {
    auto f = reinterpret_cast<HFONT>(os::SendMessage(hwnd, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void notifyParent(HWND hwnd, WORD code) {
    HWND parent = os::GetParent(hwnd);
    if (!parent) return;
    // WM_COMMAND carries the control's ID in the low word and the code in the high word, with the
    // control's handle as lParam; for ID 101 and CBN_SELCHANGE (1), wParam is 0x10065. With no
    // parent, nothing is sent.
    WORD id = WORD(os::GetWindowLongPtr(hwnd, os::GWLP_ID));
    os::SendMessage(parent, os::WM_COMMAND, os::MAKELONG(id, code), reinterpret_cast<LPARAM>(hwnd));
}

// The background brush a static control's parent chooses (WM_CTLCOLORSTATIC), or
// the dialog face colour; the parent may set the text colour on the DC.
HBRUSH staticBrush(HWND hwnd, HDC dc) {
    HWND parent = os::GetParent(hwnd);
    auto b = parent ? reinterpret_cast<HBRUSH>(os::SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(hwnd)))
                    : nullptr;
    // Only a handle that is really a brush is used; null or any other answer falls back to the
    // button face brush.
    return b && GetObjectType(b) == OBJ_BRUSH ? b : GetSysColorBrush(COLOR_BTNFACE);
}

// Runs a paint: BeginPaint, the body with the DC and the client rectangle, EndPaint.
template <class Body>
LRESULT paint(HWND hwnd, Body body) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    // The control's font is selected for the whole body and put back before EndPaint.
    HGDIOBJ oldFont = SelectObject(dc, fontOf(hwnd));
    body(dc, r);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
    return 0;
}

// ---- Static

struct StaticState : ControlState {
    HICON icon = nullptr;
};

LRESULT staticProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case os::WM_ERASEBKGND: return 1;  // the paint fills the background itself
        case os::WM_PAINT:
            return paint(hwnd, [&](HDC dc, RECT r) {
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkMode(dc, OPAQUE);
                FillRect(dc, &r, staticBrush(hwnd, dc));
                LONG st = styleOf(hwnd);
                // The low five style bits select the kind; SS_ICON draws only the stored icon at
                // the top-left corner, with no text, and nothing when no icon is set.
                if ((st & 0x1F) == LONG(SS_ICON)) {
                    if (StaticState* s = stateOf<StaticState>(hwnd); s && s->icon) DrawIconEx(dc, 0, 0, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
                    return;
                }
                // Text wraps at word breaks; SS_LEFT (0) adds no alignment flag.
                UINT fmt = DT_WORDBREAK | ((st & SS_NOPREFIX) ? UINT(DT_NOPREFIX) : 0u);
                if ((st & 0x1F) == LONG(SS_CENTER)) fmt |= DT_CENTER;
                else if ((st & 0x1F) == LONG(SS_RIGHT)) fmt |= DT_RIGHT;
                // Text is drawn transparently over the background already filled above.
                SetBkMode(dc, TRANSPARENT);
                std::string text = os::GetWindowTextString(hwnd);
                DrawText(dc, text.c_str(), int(text.size()), &r, fmt);
            });
        case STM_SETICON: {
            StaticState* s = stateOf<StaticState>(hwnd);
            HICON old = s ? s->icon : nullptr;
            // The icon handle is only stored, neither copied nor destroyed here; the previous one
            // goes back to the caller.
            if (s) s->icon = reinterpret_cast<HICON>(w);
            InvalidateRect(hwnd, nullptr, true);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON: {
            StaticState* s = stateOf<StaticState>(hwnd);
            return s ? reinterpret_cast<LRESULT>(s->icon) : 0;
        }
        case os::WM_LBUTTONUP:
            // STN_CLICKED is sent only with SS_NOTIFY, on button release.
            if (styleOf(hwnd) & LONG(SS_NOTIFY)) notifyParent(hwnd, STN_CLICKED);
            return 0;
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

// ---- Button

struct ButtonState : ControlState {
    // Set on button down and cleared on button up; paints the face sunken and decides whether a
    // release is a click.
    bool pressed = false;
};

LRESULT buttonProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case os::WM_ERASEBKGND: return 1;
        case os::WM_PAINT:
            return paint(hwnd, [&](HDC dc, RECT r) {
                ButtonState* s = stateOf<ButtonState>(hwnd);
                bool pressed = s && s->pressed;
                DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? UINT(DFCS_PUSHED) : 0u));
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
                // The pressed face shifts its text one pixel right and down.
                if (pressed) OffsetRect(&r, 1, 1);
                std::string text = os::GetWindowTextString(hwnd);
                DrawText(dc, text.c_str(), int(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            });
        case os::WM_LBUTTONDOWN:
            if (ButtonState* s = stateOf<ButtonState>(hwnd)) s->pressed = true;
            // Capture makes the release arrive here even off the button, so the pressed state gets
            // cleared.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        case os::WM_LBUTTONUP: {
            ButtonState* s = stateOf<ButtonState>(hwnd);
            bool was = s && s->pressed;
            if (s) s->pressed = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            InvalidateRect(hwnd, nullptr, false);
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // A click needs a press that started here and a release inside the client rectangle:
            // pressing, dragging off and releasing sends no BN_CLICKED.
            if (was && PtInRect(&r, p)) notifyParent(hwnd, BN_CLICKED);
            return 0;
        }
        // A programmatic click notifies at once, without pressed state or repaint.
        case BM_CLICK: notifyParent(hwnd, BN_CLICKED); return 0;
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

// ---- Progress bar

struct ProgressState : ControlState {
    // Range 0..100 and position 0 by default; back stays CLR_INVALID until PBM_SETBKCOLOR, which
    // paints as the button face colour.
    int min = 0, max = 100, pos = 0;
    COLORREF bar = RGB(10, 36, 106), back = CLR_INVALID;
};

LRESULT progressProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    ProgressState* s = stateOf<ProgressState>(hwnd);
    // Without state every message, paint included, goes to the default procedure.
    if (!s) return os::DefWindowProc(hwnd, m, w, l);
    auto changed = [&] { InvalidateRect(hwnd, nullptr, false); };
    switch (m) {
        case os::WM_ERASEBKGND: return 1;
        case os::WM_PAINT:
            return paint(hwnd, [&](HDC dc, RECT r) {
                HBRUSH back = CreateSolidBrush(s->back == CLR_INVALID ? GetSysColor(COLOR_BTNFACE) : s->back);
                FillRect(dc, &r, back);
                DeleteObject(back);
                // span is at least 1 so an empty range (min == max) can't divide by zero, and the
                // product is 64-bit; width 200 with range 0..100 and position 25 fills 200 * 25 /
                // 100 = 50 pixels from the left.
                int span = std::max(1, s->max - s->min);
                int filled = int(int64_t(r.right - r.left) * (std::clamp(s->pos, s->min, s->max) - s->min) / span);
                RECT bar{r.left, r.top, r.left + filled, r.bottom};
                HBRUSH fg = CreateSolidBrush(s->bar);
                FillRect(dc, &bar, fg);
                DeleteObject(fg);
            });
        case PBM_SETRANGE: {
            // The old range is answered as two 16-bit words; the new one comes from lParam's low
            // and high words, so each bound is 0..65535. The position keeps its value; painting
            // clamps it.
            LRESULT old = os::MAKELONG(WORD(s->min), WORD(s->max));
            s->min = os::LOWORD(uintptr_t(l));
            s->max = os::HIWORD(uintptr_t(l));
            changed();
            return old;
        }
        case PBM_SETRANGE32: {
            // Takes the bounds whole from wParam and lParam, but answers the previous range in the
            // same packed 16-bit form as PBM_SETRANGE.
            LRESULT old = os::MAKELONG(WORD(s->min), WORD(s->max));
            s->min = int(w);
            s->max = int(l);
            changed();
            return old;
        }
        case PBM_SETPOS: {
            int old = s->pos;
            // Clamped into the current range: with range 0..100, wParam 150 stores 100; the
            // previous position is answered.
            s->pos = std::clamp(int(w), s->min, s->max);
            changed();
            return old;
        }
        case PBM_DELTAPOS: {
            int old = s->pos;
            // The step is added and clamped: at 90 of 0..100, a delta of 20 gives 100.
            s->pos = std::clamp(s->pos + int(w), s->min, s->max);
            changed();
            return old;
        }
        case PBM_GETPOS: return s->pos;
        case PBM_SETBARCOLOR: {
            COLORREF old = s->bar;
            s->bar = COLORREF(l);
            changed();
            return old;
        }
        case PBM_SETBKCOLOR: {
            COLORREF old = s->back;
            // A background never set answers CLR_INVALID.
            s->back = COLORREF(l);
            changed();
            return old;
        }
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

// ---- Lists: the items of a ComboBox or ListBox

struct ListState : ControlState {
    // Each item is its text and its item data, in insertion order.
    std::vector<std::pair<std::string, LPARAM>> items;
    // Index of the selected item, or -1 for none.
    int current = -1;
    // The open drop-down popup of a ComboBox; null while closed, and only CB_SHOWDROPDOWN sets it.
    HWND dropDown = nullptr;
};

// Fixed row height for drawing and for hit tests: item i occupies y from i*16 to (i+1)*16 of its
// list.
constexpr int kItemHeight = 16;

// The list messages both classes answer; `combo` picks the ComboBox numbers.
bool listMessage(ListState& s, HWND hwnd, UINT m, WPARAM w, LPARAM l, bool combo, LRESULT& r) {
    // WPARAM is unsigned, so a negative index passed in becomes huge and fails this test.
    auto valid = [&](WPARAM i) { return i < s.items.size(); };
    auto text = [&](size_t i) -> const std::string& { return s.items[i].first; };
    // base is 1 for a ListBox, and is() then compares m with the LB number, otherwise with the CB
    // number, so each branch serves both classes.
    UINT base = combo ? 0 : 1;  // which of a pair of numbers applies
    auto is = [&](UINT cb, UINT lb) { return m == (base ? lb : cb); };
    if (is(CB_ADDSTRING, LB_ADDSTRING)) {
        // Items are appended, never sorted; a null string adds an empty item, and the answer is
        // the new index.
        s.items.push_back({l ? reinterpret_cast<const char*>(l) : "", 0});
        r = LRESULT(s.items.size() - 1);
    } else if (is(CB_DELETESTRING, LB_DELETESTRING)) {
        if (!valid(w)) r = -1;
        else {
            s.items.erase(s.items.begin() + ptrdiff_t(w));
            // The selection is dropped only when it now points past the end: with 3 items and item
            // 2 selected, deleting item 0 leaves 2 items and current 2, which becomes -1; with
            // item 1 selected it stays 1, now naming the item that followed.
            if (s.current >= int(s.items.size())) s.current = -1;
            r = LRESULT(s.items.size());
        }
    } else if (is(CB_GETCOUNT, LB_GETCOUNT)) {
        r = LRESULT(s.items.size());
    } else if (is(CB_GETCURSEL, LB_GETCURSEL)) {
        r = s.current;
    } else if (is(CB_SETCURSEL, LB_SETCURSEL)) {
        // An index out of range clears the selection and answers -1.
        s.current = valid(w) ? int(w) : -1;
        r = valid(w) ? LRESULT(w) : -1;
    } else if (is(CB_RESETCONTENT, LB_RESETCONTENT)) {
        s.items.clear();
        s.current = -1;
        r = 0;
    } else if (is(CB_GETLBTEXTLEN, LB_GETTEXTLEN)) {
        r = valid(w) ? LRESULT(text(w).size()) : -1;
    } else if (is(CB_GETLBTEXT, LB_GETTEXT)) {
        if (!valid(w) || !l) r = -1;
        else {
            // Copies the text with its terminating null; the caller's buffer must hold the text
            // length + 1 bytes.
            std::memcpy(reinterpret_cast<char*>(l), text(w).c_str(), text(w).size() + 1);
            r = LRESULT(text(w).size());
        }
    } else if (is(CB_GETITEMDATA, LB_GETITEMDATA)) {
        r = valid(w) ? s.items[w].second : -1;
    } else if (is(CB_SETITEMDATA, LB_SETITEMDATA)) {
        if (valid(w)) s.items[w].second = l;
        r = valid(w) ? 0 : -1;
    } else {
        return false;
    }
    // Every handled list message repaints, queries included.
    InvalidateRect(hwnd, nullptr, false);
    return true;
}

// Rows start at the top of r, offset by first; drawing stops at the first row that begins at or
// below r.bottom. The selected row is highlighted, and text starts 2 pixels in.
void drawItems(HDC dc, const ListState& s, RECT r, int first) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = size_t(std::max(0, first)); i < s.items.size(); ++i) {
        RECT row{r.left, r.top + int(i - size_t(first)) * kItemHeight, r.right, r.top + int(i + 1 - size_t(first)) * kItemHeight};
        if (row.top >= r.bottom) break;
        bool sel = int(i) == s.current;
        if (sel) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT t = row;
        t.left += 2;
        DrawText(dc, s.items[i].first.c_str(), int(s.items[i].first.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

LRESULT listBoxProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    ListState* s = stateOf<ListState>(hwnd);
    LRESULT r;
    // List messages are answered first; anything else falls through to the switch.
    if (s && listMessage(*s, hwnd, m, w, l, false, r)) return r;
    switch (m) {
        case os::WM_ERASEBKGND: return 1;
        case os::WM_PAINT: return paint(hwnd, [&](HDC dc, RECT rc) { drawItems(dc, *s, rc, 0); });
        case os::WM_LBUTTONDOWN: {
            // Item under the pointer: y = 35 hits item 2. Clicking outside the items or on the
            // selected one changes nothing; LBN_SELCHANGE is sent only with LBS_NOTIFY.
            int i = GET_Y_LPARAM(l) / kItemHeight;
            if (s && i >= 0 && i < int(s->items.size()) && i != s->current) {
                s->current = i;
                InvalidateRect(hwnd, nullptr, false);
                if (styleOf(hwnd) & LONG(LBS_NOTIFY)) notifyParent(hwnd, LBN_SELCHANGE);
            }
            return 0;
        }
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

// The drop-down list of a ComboBox: a popup window whose GWLP_USERDATA names the combo.
LRESULT dropDownProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    // The combo handle is written just after the popup is made, so until then s is null and a
    // paint draws only the frame.
    HWND combo = reinterpret_cast<HWND>(os::GetWindowLongPtr(hwnd, os::GWLP_USERDATA));
    ListState* s = combo ? stateOf<ListState>(combo) : nullptr;
    switch (m) {
        case os::WM_ERASEBKGND: return 1;
        case os::WM_PAINT:
            return paint(hwnd, [&](HDC dc, RECT r) {
                if (s) drawItems(dc, *s, r, 0);
                FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            });
        case os::WM_LBUTTONUP: {
            int i = GET_Y_LPARAM(l) / kItemHeight;
            // A release outside the items still closes the list, without changing the selection.
            bool picked = s && i >= 0 && i < int(s->items.size());
            bool changed = picked && i != s->current;
            if (picked) s->current = i;
            // The list is closed first, so the parent gets CBN_CLOSEUP before CBN_SELCHANGE and
            // sees the list closed when it handles the change; this destroys the popup itself, and
            // only locals are used afterwards.
            os::SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
            if (changed) notifyParent(combo, CBN_SELCHANGE);
            return 0;
        }
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

LRESULT comboProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    ListState* s = stateOf<ListState>(hwnd);
    LRESULT r;
    if (s && listMessage(*s, hwnd, m, w, l, true, r)) return r;
    switch (m) {
        case os::WM_ERASEBKGND: return 1;
        case os::WM_PAINT:
            return paint(hwnd, [&](HDC dc, RECT rc) {
                RECT box = rc;
                // The box part is one row plus 6 pixels tall, 22 pixels, however tall the window
                // is.
                box.bottom = std::min<LONG>(box.bottom, box.top + kItemHeight + 6);
                FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
                RECT e = box;
                DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
                // The arrow takes the width of a vertical scroll bar, 2 pixels in from the right
                // edge.
                RECT arrow{box.right - 2 - GetSystemMetrics(SM_CXVSCROLL), box.top + 2, box.right - 2, box.bottom - 2};
                DrawFrameControl(dc, &arrow, DFC_SCROLL, DFCS_SCROLLDOWN);
                // Shows the selected item's text; with no selection the box stays empty.
                if (s && s->current >= 0) {
                    RECT t{box.left + 4, box.top, arrow.left, box.bottom};
                    SetBkMode(dc, TRANSPARENT);
                    const std::string& text = s->items[size_t(s->current)].first;
                    DrawText(dc, text.c_str(), int(text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
                }
            });
        // A click toggles: it opens a closed list and closes an open one.
        case os::WM_LBUTTONDOWN: os::SendMessage(hwnd, CB_SHOWDROPDOWN, !(s && s->dropDown), 0); return 0;
        case CB_GETDROPPEDSTATE: return s && s->dropDown;
        case CB_SHOWDROPDOWN: {
            if (!s) return 0;
            if (w && !s->dropDown) {
                RECT wr;
                GetWindowRect(hwnd, &wr);
                // The popup shows 1 to 8 rows: 3 items give 3 * 16 + 2 = 50 pixels, 20 items give
                // 8 rows, 130 pixels. It sits in screen coordinates 22 pixels below the combo's
                // top, as wide as the combo.
                int rows = std::clamp(int(s->items.size()), 1, 8);
                // CBN_DROPDOWN is sent before the popup exists.
                notifyParent(hwnd, CBN_DROPDOWN);
                s->dropDown = gui::CreateWindowEx(WS_EX_TOOLWINDOW, "ComboLBox", "", os::WS_POPUP, wr.left,
                                                  wr.top + kItemHeight + 6, wr.right - wr.left, rows * kItemHeight + 2,
                                                  nullptr, nullptr, nullptr, nullptr);
                // Links the popup back to its combo for dropDownProc.
                os::SetWindowLongPtr(s->dropDown, os::GWLP_USERDATA, reinterpret_cast<os::LONG_PTR>(hwnd));
                ShowWindow(s->dropDown, SW_SHOWNA);
            } else if (!w && s->dropDown) {
                HWND d = s->dropDown;
                // Cleared before the popup is destroyed, so CB_GETDROPPEDSTATE and ComboDropDownOf
                // already answer closed while it goes and when CBN_CLOSEUP is handled.
                s->dropDown = nullptr;
                os::DestroyWindow(d);
                notifyParent(hwnd, CBN_CLOSEUP);
                InvalidateRect(hwnd, nullptr, false);
            }
            // Answers 1 even when the list was already in the asked state.
            return 1;
        }
        case os::WM_DESTROY:
            // An open popup is destroyed with its combo.
            if (s && s->dropDown) os::DestroyWindow(std::exchange(s->dropDown, nullptr));
            return 0;
        default: return os::DefWindowProc(hwnd, m, w, l);
    }
}

void registerClass(const char* name, os::WNDPROC proc, uintptr_t background) {
    os::WNDCLASS wc;
    wc.style = os::CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    // The background is a system colour index plus 1, the form Windows uses for class brushes.
    wc.hbrBackground = background;
    os::RegisterClass(&wc);
}

}  // namespace

HWND ComboDropDownOf(HWND combo) {
    // Makes an empty ListState if the window had none; a window whose state is another type
    // answers null.
    ListState* s = stateOf<ListState>(combo);
    return s ? s->dropDown : nullptr;
}

void RegisterControlClasses() {
    // call_once registers the classes a single time, whichever thread calls first, together with
    // the dialog and tooltip classes.
    static std::once_flag once;
    std::call_once(once, [] {
        registerClass("Static", staticProc, COLOR_BTNFACE + 1);
        registerClass("Button", buttonProc, COLOR_BTNFACE + 1);
        registerClass("msctls_progress32", progressProc, COLOR_BTNFACE + 1);
        registerClass("ListBox", listBoxProc, COLOR_WINDOW + 1);
        registerClass("ComboBox", comboProc, COLOR_WINDOW + 1);
        registerClass("ComboLBox", dropDownProc, COLOR_WINDOW + 1);
        registerDialogClass();
        registerToolTipClass();
    });
}

}  // namespace gui
