// The chart data dialog: the row-count list, the choice that draws the chart
// again, the clipboard's text and picture, the buttons and the dialog's size.
#include "chart_fixture.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"

using namespace charttest;

namespace {

class DataDialog : public ChartTest {
protected:
    // Creates the dialog with two nil arguments, keeps its window handle in the fixture's windows_
    // list and shows it, so that messages and painting reach it like a window the user sees.
    Usual open() {
        Usual dlg = create("DTABARGRAPH_VO", {Usual(), Usual()});
        gui::HWND h = gui::windowHandleOf(dlg);
        windows_.push_back(h);
        gui::ShowWindow(h, gui::SW_SHOW);
        return dlg;
    }
    // Builds n rows labelled "Zona 1" to "Zona n". Row i holds the two values 10*i and i, so
    // rows(3) ends with "Zona 3", 30 and 3.
    static Usual rows(int n) {
        rt::Array a;
        for (int i = 1; i <= n; ++i) a.push_back(row(("Zona " + std::to_string(i)).c_str(), {Usual(10 * i), Usual(i)}));
        return Usual(a);
    }
    // Reads every item of a list control. It sets CURRENTITEMNO from 1 to ITEMCOUNT and collects
    // each item's text and value. At the end it puts the earlier current item back, so the walk
    // leaves the selection as it found it; the check that item 1 is still current depends on this.
    static std::vector<std::pair<std::string, int>> entries(const Usual& list) {
        std::vector<std::pair<std::string, int>> out;
        Usual keep = get(list, "CURRENTITEMNO");
        for (int i = 1; i <= get(list, "ITEMCOUNT").toInt64(); ++i) {
            put(list, "CURRENTITEMNO", Usual(i));
            out.emplace_back(get(list, "CURRENTITEM").string(), int(get(list, "VALUE").toInt64()));
        }
        put(list, "CURRENTITEMNO", keep);
        return out;
    }
};

TEST_F(DataDialog, TheListOffersEveryRowOrACountAndTheChoiceDrawsTheChartAgain) {
    Usual dlg = open();
    send(dlg, "SetData", {Usual("Vendite"), rows(5)});
    Usual list = get(dlg, "ODCCBVISUALIZZA"), chart = get(dlg, "ODCCUS1");
    // With five rows the list holds "< Tutti >" with value -1, then the counts from one fewer than
    // the row count down to 2.
    std::vector<std::pair<std::string, int>> want = {{"< Tutti >", -1}, {"4", 4}, {"3", 3}, {"2", 2}};
    EXPECT_EQ(entries(list), want);
    EXPECT_EQ(get(list, "CURRENTITEMNO").toInt64(), 1);
    // Pumping lets any queued notification run. NMAXLIMIT staying at -1 shows that filling the
    // list and selecting its first item did not run the selection handler.
    pump();
    EXPECT_EQ(get(chart, "NMAXLIMIT").toInt64(), -1) << "setting the selection picks nothing";
    EXPECT_EQ(get(chart, "NROWCOUNT").toInt64(), 5);
    // The user picks "3": two rows one by one and the rest row.
    gui::HWND h = gui::windowHandleOf(dlg), combo = gui::GetDlgItem(h, 104);
    // CB_SETCURSEL sends no notification by itself, so the next line sends the CBN_SELCHANGE that
    // a user's pick would send. Index 2, counted from zero, is the entry "3".
    os::SendMessage(combo, gui::CB_SETCURSEL, 2, 0);
    os::SendMessage(h, os::WM_COMMAND, os::MAKELONG(104, gui::CBN_SELCHANGE), reinterpret_cast<gui::LPARAM>(combo));
    pump();
    EXPECT_EQ(get(chart, "NMAXLIMIT").toInt64(), 3);
    // A limit of 3 leaves NROWCOUNT at 2. The third slot, checked below, holds the rest row.
    EXPECT_EQ(get(chart, "NROWCOUNT").toInt64(), 2);
    Picture pic = snapshot(chart, "limit3");
    int slot = int(get(chart, "NSLOTSIZE").toInt64());
    int left = int(send(chart, "GetProperty", {Usual(Symbol("LEFT_AREA_WIDTH"))}).toInt64());
    // The band of the third slot starts at 27 + 2 * slot. In the label area left of the plot it
    // must hold more than 10 pixels that are neither background nor grid colour, which means a
    // label is drawn there.
    EXPECT_GT(pic.ink({2, 27 + 2 * slot + 2, left - 4, 27 + 3 * slot}, {kChartBackground, kGrid}), 10) << "Altri";
}

TEST_F(DataDialog, FewOrNoRowsLeaveTheListShort) {
    Usual dlg = open();
    Usual combo = get(dlg, "ODCCBVISUALIZZA");
    // SetData with an empty array still answers an object, and the list gets no items.
    EXPECT_TRUE(send(dlg, "SetData", {Usual("x"), list({})}).isObject()) << "nothing to show";
    EXPECT_EQ(get(combo, "ITEMCOUNT").toInt64(), 0);
    // One or two rows leave only "< Tutti >", because the counts would run from n-1 down to 2 and
    // that range is empty.
    for (int n : {1, 2}) {
        send(dlg, "SetData", {Usual("x"), rows(n)});
        EXPECT_EQ(entries(combo), (std::vector<std::pair<std::string, int>>{{"< Tutti >", -1}}));
    }
    // After data has been set, an empty array changes nothing: the list keeps its one item and the
    // chart keeps the 2 rows from the loop.
    send(dlg, "SetData", {Usual("x"), list({})});
    EXPECT_EQ(get(combo, "ITEMCOUNT").toInt64(), 1) << "an empty array leaves chart and list as they were";
    EXPECT_EQ(get(get(dlg, "ODCCUS1"), "NROWCOUNT").toInt64(), 2);
}

TEST_F(DataDialog, CopyDatiPutsTheRowsOnTheClipboardAsTabSeparatedText) {
    Usual dlg = open();
    send(dlg, "SetData", {Usual("t"), list({row("A", {Usual(1), Usual(2)}), row("B", {Usual(3)})})});
    // Emptying the clipboard first means the text checked below can only come from the button's
    // copy.
    gui::EmptyClipboard();
    // Through the button, as the user clicks it.
    os::PostMessage(gui::GetDlgItem(gui::windowHandleOf(dlg), 101), gui::BM_CLICK, 0, 0);
    pump();
    // Each row becomes its label and values joined by tabs, ending in CR LF. A row with fewer
    // values gives a shorter line.
    EXPECT_EQ(gui::GetClipboardText().value_or("none"), "A\t1\t2\r\nB\t3\r\n");
    send(dlg, "SetData", {Usual("t"), list({row(" C ", {Usual::flt(1.5, 0, 1), Usual(-2)})})});
    // Called directly this time. The spaces around the label are kept, and the float with one
    // decimal is written as 1.5.
    send(dlg, "pbCalcCopy");
    EXPECT_EQ(gui::GetClipboardText().value_or("none"), " C \t1.5\t-2\r\n") << "labels as stored";
}

TEST_F(DataDialog, CopyGraficoPutsExactlyWhatTheChartShowsOnTheClipboard) {
    Usual dlg = open();
    send(dlg, "SetLegend", {list({Usual("Fatturato"), Usual("Pezzi")})});
    // Sixty rows are more than the chart shows at once, so it gets a vertical scroll bar to page
    // through.
    send(dlg, "SetData", {Usual("Vendite"), rows(60)});
    Usual chart = get(dlg, "ODCCUS1");
    gui::HWND h = gui::windowHandleOf(chart);
    pump();
    // The clipboard picture is compared with the screen only after these two mouse moves, so
    // whatever they change must show up in both.
    os::SendMessage(h, os::WM_MOUSEMOVE, 0, gui::MAKELPARAM(0, 0));
    gui::RECT r;
    gui::GetWindowRect(h, &r);
    os::SendMessage(h, os::WM_MOUSEMOVE, 0, gui::MAKELPARAM(r.right - r.left - 50, 10));
    os::SendMessage(h, os::WM_VSCROLL, gui::SB_PAGEDOWN, 0);
    pump();
    // The scroll position must be past zero, so the copy is taken of a scrolled view rather than
    // of the top.
    ASSERT_GT(gui::GetScrollPos(h, gui::SB_VERT), 0);
    send(dlg, "pbClipCopy");
    gui::HBITMAP copied = gui::GetClipboardBitmap();
    ASSERT_NE(copied, nullptr);
    std::string path = (dir_ / "clipboard.png").string();
    ASSERT_TRUE(gui::SaveBitmapPng(copied, path));
    gui::DeleteObject(copied);
    Picture fromClipboard = Picture::load(path), onScreen = snapshot(chart, "screen");
    // The copied picture has the size of the whole window rectangle, while the pixel loop below
    // compares only the client area.
    EXPECT_EQ(fromClipboard.width, r.right - r.left);
    EXPECT_EQ(fromClipboard.height, r.bottom - r.top);
    gui::RECT client;
    gui::GetClientRect(h, &client);
    int same = 0, total = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            ++total;
            same += fromClipboard.at(x, y) == onScreen.at(x, y);
        }
    EXPECT_EQ(same, total);
    // Checks the pixel at 12 from the client's right edge, next to the scroll bar, against the
    // legend colour.
    EXPECT_EQ(fromClipboard.at(client.right - 12, 27 + 15 + 10), gui::RGB(1, 0, 0)) << "the legend shows, left of the scroll bar";
}

TEST_F(DataDialog, TheChartFollowsTheDialogsSizeAndChiudiEndsTheModalDialog) {
    // Created without open(), so the dialog is not shown yet. Show runs it as a modal dialog at
    // the end.
    Usual dlg = create("DTABARGRAPH_VO", {Usual(), Usual()});
    gui::HWND h = gui::windowHandleOf(dlg), chart = gui::windowHandleOf(get(dlg, "ODCCUS1"));
    // The chart is the dialog's control with id 100.
    ASSERT_TRUE(gui::GetDlgItem(h, 100) == chart);
    EXPECT_EQ(os::GetWindowTextString(h), "");
    EXPECT_EQ(get(get(dlg, "HYPERLABEL"), "NAMESYM").asSymbol(), Symbol("DTABARGRAPH_VO"));
    gui::RECT before, after, client;
    gui::GetWindowRect(chart, &before);
    gui::RECT frame;
    gui::GetWindowRect(h, &frame);
    // Grows the dialog by 100 pixels in width and 50 in height, keeping its top left corner.
    gui::MoveWindow(h, frame.left, frame.top, frame.right - frame.left + 100, frame.bottom - frame.top + 50, true);
    gui::GetWindowRect(chart, &after);
    gui::GetClientRect(h, &client);
    gui::POINT corner{after.right, after.bottom};
    gui::ScreenToClient(h, &corner);
    EXPECT_EQ(corner.x, client.right) << "the chart takes the width";
    EXPECT_EQ(corner.y, client.bottom) << "and the height";
    EXPECT_GT(after.right - after.left, before.right - before.left + 90);
    EXPECT_EQ(after.top, before.top) << "under the buttons";
    // The click on button 105 is posted, not sent, so it waits in the queue. The modal loop inside
    // Show then delivers it and closes the dialog. A sent click would run before the dialog became
    // modal, and Show would never return.
    os::PostMessage(gui::GetDlgItem(h, 105), gui::BM_CLICK, 0, 0);
    send(dlg, "Show");  // modal, until Chiudi ends it
    EXPECT_FALSE(os::IsWindow(h));
}

}  // namespace
