/*
 * Runs dialog templates through the gui layer's dialog calls. waitTemplate gives the layout in
 * dialog units, and recordingDialog logs each message into the Seen record that the fixture points
 * g_seen at and answers colour, init and command messages. The tests check the layout worked out
 * from the dialog font, what each control paints, how a modal dialog ends from a button click, and
 * the selection notices of combo and list boxes. g_seen must be set before a dialog is made,
 * because the procedure records nothing while it is null.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"
#include "platform/gui/sys_colors.h"
#include "window_fixture.h"

using namespace gui;
using guitest::pump;

namespace {

// The wait dialog's layout: progress bar, status text, icon, lower text.
DialogTemplate waitTemplate() {
    // Each item lists class, text, id, then x, y, width and height in dialog units, then a style.
    // The bar's 0, 27, 270, 13 becomes the rect 0, 27, 270, 40 checked in the layout test.
    DialogTemplate t;
    t.style = os::WS_POPUP | DS_CENTER | DS_3DLOOK | DS_SETFONT;
    t.x = 102;
    t.y = 94;
    t.cx = 271;
    t.cy = 54;
    t.caption = "KARNEX LOADER";
    t.items = {
        {"msctls_progress32", "", 100, 0, 27, 270, 13, os::WS_VISIBLE | PBS_SMOOTH},
        {"Static", "", 101, 24, 0, 240, 26, os::WS_VISIBLE | SS_CENTER},
        {"Static", "", 102, 3, 0, 19, 16, os::WS_VISIBLE | SS_ICON},
        {"Static", "#", 103, 1, 41, 264, 12, os::WS_VISIBLE | SS_CENTER},
        {"Button", "Chiudi", 105, 200, 0, 67, 19, os::WS_VISIBLE | WS_TABSTOP},
    };
    return t;
}

// Shared between the fixture and the dialog procedure: the message log, the brush handed out for
// static controls, and whether to click the button at init.
struct Seen {
    std::vector<std::pair<UINT, WPARAM>> messages;
    HBRUSH blue = nullptr;
    bool endOnClick = false;
};
// A global, because recordingDialog is a plain function with no pointer to the fixture; SetUp sets
// it and TearDown clears it.
Seen* g_seen = nullptr;

intptr_t recordingDialog(HWND h, UINT m, WPARAM w, LPARAM l) {
    // While g_seen is null, messages get the default answer 0 and are not recorded.
    if (!g_seen) return 0;
    g_seen->messages.push_back({m, w});
    // Returning the brush makes static controls paint their background with it, and the white text
    // colour goes on the DC passed in wParam.
    if (m == WM_CTLCOLORSTATIC) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        return reinterpret_cast<intptr_t>(g_seen->blue);
    }
    // Runs only when a test sets endOnClick, so it can end a modal dialog that would otherwise
    // block the test.
    if (m == WM_INITDIALOG && g_seen->endOnClick) {
        // Click the button once the dialog runs: down and up over its middle.
        RECT r;
        GetWindowRect(GetDlgItem(h, 105), &r);
        // GetWindowRect gives screen coordinates, so the centre is converted to the dialog's
        // client coordinates before the mouse is injected at the dialog.
        POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(h, &c);
        InjectMouse(h, os::WM_LBUTTONDOWN, c.x, c.y, MK_LBUTTON);
        InjectMouse(h, os::WM_LBUTTONUP, c.x, c.y, 0);
        return 1;
    }
    // The click arrives as WM_COMMAND with id 105 in the low word and BN_CLICKED in the high word;
    // the 105 passed to EndDialog becomes the modal call's result.
    if (m == os::WM_COMMAND && os::LOWORD(w) == 105 && os::HIWORD(w) == BN_CLICKED) {
        EndDialog(h, 105);
        return 1;
    }
    (void)l;
    return 0;
}

// A window's picture taken once, read pixel by pixel.
struct Shot {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    // Members are initialised in declaration order, so the DC exists before the captured bitmap is
    // selected into it.
    explicit Shot(HWND hwnd) : dc(CreateCompatibleDC(nullptr)), bm(CaptureWindow(hwnd)), old(SelectObject(dc, bm)) {}
    // The old bitmap goes back in first, so the captured bitmap is no longer selected in the DC
    // when it is deleted.
    ~Shot() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

}  // namespace

class Dialogs : public guitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // static controls get this brush through WM_CTLCOLORSTATIC, and the paint test looks for
        // its colour.
        seen_.blue = CreateSolidBrush(RGB(94, 146, 253));
        g_seen = &seen_;
    }
    void TearDown() override {
        // Cleared before the brush is deleted, so no later message can hand out the freed brush.
        g_seen = nullptr;
        DeleteObject(seen_.blue);
        WindowTest::TearDown();
    }
    Seen seen_;
};

TEST_F(Dialogs, TheTemplateIsLaidOutInDialogUnitsOfItsFont) {
    HWND dlg = CreateDialogIndirectParam(waitTemplate(), nullptr, recordingDialog, 7);
    ASSERT_NE(dlg, nullptr);
    made_.push_back(dlg);
    HFONT font = reinterpret_cast<HFONT>(os::SendMessage(dlg, WM_GETFONT, 0, 0));
    LOGFONT lf;
    ASSERT_EQ(GetObject(font, sizeof lf, &lf), 60);
    EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
    EXPECT_EQ(lf.lfHeight, -11);
    // The base units depend on the measured characters of the font, so only a range is checked.
    SIZE base = DialogBaseUnits(font);
    EXPECT_GE(base.cx, 5);
    EXPECT_LE(base.cx, 7);
    EXPECT_GE(base.cy, 12);
    EXPECT_LE(base.cy, 14);
    // The bar item is at 0, 27 with size 270 by 13 dialog units, giving 0, 27, 270, 40;
    // MapDialogRect turns that into pixels with the dialog's base units.
    RECT want{0, 27, 270, 40};
    MapDialogRect(dlg, &want);
    RECT bar;
    GetWindowRect(GetDlgItem(dlg, 100), &bar);
    // Control rectangles are in screen coordinates, so the client origin is subtracted before
    // comparing them with the mapped rect.
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    EXPECT_EQ(bar.left - o.x, want.left);
    EXPECT_EQ(bar.top - o.y, want.top);
    EXPECT_EQ(bar.right - o.x, want.right);
    RECT dr;
    GetWindowRect(dlg, &dr);
    EXPECT_NEAR((dr.left + dr.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1) << "centred";
    ASSERT_FALSE(seen_.messages.empty());
    EXPECT_EQ(seen_.messages.front().first, WM_INITDIALOG) << "the first message the procedure sees";
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, 103)), 103);
    EXPECT_EQ(os::GetWindowTextString(GetDlgItem(dlg, 103)), "#");
    EXPECT_FALSE(IsWindowVisible(dlg)) << "a template without WS_VISIBLE stays hidden";
}

TEST_F(Dialogs, ControlsPaintWhatTheyAreTold) {
    HWND dlg = CreateDialogIndirectParam(waitTemplate(), nullptr, recordingDialog, 0);
    made_.push_back(dlg);
    HWND bar = GetDlgItem(dlg, 100);
    os::SendMessage(bar, PBM_SETBARCOLOR, 0, LPARAM(RGB(0, 128, 192)));
    os::SendMessage(bar, PBM_SETBKCOLOR, 0, LPARAM(RGB(255, 255, 255)));
    // PBM_SETPOS returns the previous position, 0 the first time and then 50; the request for 500
    // is clamped to the maximum of 100.
    EXPECT_EQ(os::SendMessage(bar, PBM_SETPOS, 50, 0), 0);
    EXPECT_EQ(os::SendMessage(bar, PBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(os::SendMessage(bar, PBM_SETPOS, 500, 0), 50);
    EXPECT_EQ(os::SendMessage(bar, PBM_GETPOS, 0, 0), 100) << "kept within the range";
    // At 25 out of 100 the filled part covers the bar's first quarter: one eighth of its width is
    // inside the fill, and three quarters is in the background.
    os::SendMessage(bar, PBM_SETPOS, 25, 0);
    SetDlgItemText(dlg, 101, "CONNESSIONE A localhost...");
    std::vector<uint32_t> px(16 * 16, 0xFFFF8000);
    HICON icon = CreateIconFromPixels(16, 16, px.data());
    os::SendMessage(GetDlgItem(dlg, 102), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    ShowWindow(dlg, SW_SHOW);
    pump();
    RECT r;
    GetWindowRect(bar, &r);
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    // Taken once after pumping, so every pixel read below comes from the same picture.
    Shot shot(dlg);
    // Ignores its window argument and reads from the single shot.
    auto pixelAt = [&](HWND, int x, int y) { return shot.at(x, y); };
    int bx = r.left - o.x, by = r.top - o.y, bw = r.right - r.left;
    EXPECT_EQ(pixelAt(dlg, bx + bw / 8, by + 3), RGB(0, 128, 192));
    EXPECT_EQ(pixelAt(dlg, bx + bw * 3 / 4, by + 3), RGB(255, 255, 255));
    // The status text: white ink on the brush the dialog chose.
    GetWindowRect(GetDlgItem(dlg, 101), &r);
    int tx = r.left - o.x, ty = r.top - o.y;
    // The corner of the status control shows the brush returned for WM_CTLCOLORSTATIC, and the
    // white pixels inside are the text drawn in the colour set there.
    EXPECT_EQ(pixelAt(dlg, tx + 1, ty + 1), RGB(94, 146, 253));
    int white = 0;
    for (int y = ty; y < r.bottom - o.y; ++y)
        for (int x = tx; x < r.right - o.x; ++x) white += pixelAt(dlg, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 20);
    GetWindowRect(GetDlgItem(dlg, 102), &r);
    // The SS_ICON static draws the icon given by STM_SETICON, and its pixel value reads back as
    // RGB(255, 128, 0).
    EXPECT_EQ(pixelAt(dlg, r.left - o.x + 2, r.top - o.y + 2), RGB(255, 128, 0));
    DestroyIcon(icon);
}

TEST_F(Dialogs, AModalDialogEndsWithItsButton) {
    seen_.endOnClick = true;
    // endOnClick makes the procedure inject a click at WM_INITDIALOG; the button's WM_COMMAND
    // calls EndDialog(h, 105), and that 105 is returned here.
    intptr_t r = DialogBoxIndirectParam(waitTemplate(), nullptr, recordingDialog, 0);
    EXPECT_EQ(r, 105);
    bool clicked = false;
    for (auto& [m, w] : seen_.messages) clicked |= m == os::WM_COMMAND && os::LOWORD(w) == 105;
    EXPECT_TRUE(clicked);
}

TEST_F(Dialogs, ListsTellTheirParentOfANewSelection) {
    HWND top = make(nullptr, 0, 0, 300, 200, guitest::kWhite);
    // The control id 104 travels in the menu argument and comes back in the low word of the
    // WM_COMMAND notices.
    HWND combo = gui::CreateWindowEx(0, "ComboBox", "", os::WS_CHILD | os::WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 120,
                                     100, top, reinterpret_cast<void*>(104), nullptr, nullptr);
    for (const char* t : {"< Tutti >", "4", "3", "2"}) os::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    os::SendMessage(combo, CB_SETITEMDATA, 0, LPARAM(-1));
    os::SendMessage(combo, CB_SETITEMDATA, 2, 3);
    // CB_SETCURSEL returns the index it selected, here 0.
    EXPECT_EQ(os::SendMessage(combo, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(os::SendMessage(combo, CB_GETCOUNT, 0, 0), 4);
    char text[16];
    os::SendMessage(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "3");
    // The log is cleared so that only messages caused by the clicks below are counted.
    guitest::messageLog().clear();
    InjectMouse(top, os::WM_LBUTTONDOWN, 20, 15, MK_LBUTTON);
    pump();
    HWND drop = ComboDropDownOf(combo);
    ASSERT_NE(drop, nullptr) << "a click opens the list";
    // Drop-down rows are taken as 16 pixels tall, so y 37 lies in the third row (32 to 48), which
    // is index 2.
    InjectMouse(drop, os::WM_LBUTTONUP, 10, 2 * 16 + 5, 0);  // the third entry
    pump();
    EXPECT_EQ(ComboDropDownOf(combo), nullptr);
    EXPECT_EQ(os::SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(os::SendMessage(combo, CB_GETITEMDATA, 2, 0), 3);
    bool changed = false;
    // The notice must carry id 104, CBN_SELCHANGE and the combo's own handle.
    for (const auto& l : guitest::received(top, os::WM_COMMAND))
        changed |= os::LOWORD(l.wParam) == 104 && os::HIWORD(l.wParam) == CBN_SELCHANGE && l.lParam == reinterpret_cast<LPARAM>(combo);
    EXPECT_TRUE(changed);
    os::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    // After a reset nothing is selected, which reads as CB_ERR.
    EXPECT_EQ(os::SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    HWND list = gui::CreateWindowEx(0, "ListBox", "", os::WS_CHILD | os::WS_VISIBLE | LBS_NOTIFY, 150, 10, 100, 100,
                                    top, reinterpret_cast<void*>(106), nullptr, nullptr);
    os::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("uno"));
    os::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("due"));
    guitest::messageLog().clear();
    // Owner y 30 is 20 pixels into the list, which starts at y 10; with 16-pixel rows that is the
    // second item, index 1.
    InjectMouse(top, os::WM_LBUTTONDOWN, 160, 10 + 16 + 4, MK_LBUTTON);
    pump();
    EXPECT_EQ(os::SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    // With LBS_NOTIFY the click produces exactly one WM_COMMAND, carrying LBN_SELCHANGE.
    ASSERT_EQ(guitest::received(top, os::WM_COMMAND).size(), 1u);
    EXPECT_EQ(os::HIWORD(guitest::received(top, os::WM_COMMAND)[0].wParam), LBN_SELCHANGE);
}
