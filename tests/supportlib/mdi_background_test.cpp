// The MDI background procedure on a real MDI client window, checked by its pixels,
// and the previous procedure that SubClassWindow records per window. The
// background is one per process, so one test walks the whole message table.
#include <string>
#include <vector>

#include "platform/gui/mdi_client.h"
#include "platform/gui/sys_colors.h"
#include "tests/supportlib/gui_fixture.h"

namespace supporttest {
namespace {

using namespace supportlib;
using gui::COLORREF;
using gui::RGB;

constexpr UINT kAsk = 0x500;  // a message only the test procedures answer

std::vector<UINT>& paneLog() {
    static std::vector<UINT> log;
    return log;
}

LRESULT paneProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    paneLog().push_back(m);
    if (m == kAsk) return 77;
    return os::DefWindowProc(h, m, w, l);
}

LRESULT middleProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kAsk) return 88;
    return os::CallWindowProc(paneProc, h, m, w, l);
}

const char* paneClass() {
    static bool done = [] {
        os::WNDCLASS wc;
        wc.lpfnWndProc = paneProc;
        wc.lpszClassName = "SupportTestPane";
        os::RegisterClass(&wc);
        return true;
    }();
    (void)done;
    return "SupportTestPane";
}

class MdiBackground : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame_ = window(kW, kH);
        client_ = window(kW, kH, frame_, gui::kMdiClientClass);
    }
    // Fills the client area with red, then has it erased and painted again.
    void repaint() {
        fill(kRed);
        gui::InvalidateRect(client_, nullptr, 1);
        os::UpdateWindow(client_);
    }
    void fill(COLORREF c) {
        gui::HDC dc = gui::GetDC(client_);
        gui::HBRUSH b = gui::CreateSolidBrush(c);
        gui::RECT r;
        gui::GetClientRect(client_, &r);
        gui::FillRect(dc, &r, b);
        gui::DeleteObject(b);
        gui::ReleaseDC(client_, dc);
    }
    COLORREF at(int x, int y) {
        gui::HDC dc = gui::GetDC(client_);
        COLORREF c = gui::GetPixel(dc, x, y);
        gui::ReleaseDC(client_, dc);
        return c;
    }
    // Pixels of the client area that differ from what `expected` says.
    template <class F>
    int mismatches(F expected, int top = 0) {
        int bad = 0;
        gui::HDC dc = gui::GetDC(client_);
        gui::RECT r;
        gui::GetClientRect(client_, &r);
        for (int y = top; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) bad += gui::GetPixel(dc, x, y) != expected(x, y);
        gui::ReleaseDC(client_, dc);
        return bad;
    }
    LRESULT send(UINT m, LPARAM l = 0, WPARAM w = 0) { return os::SendMessage(client_, m, w, l); }
    LRESULT erase() {
        gui::HDC dc = gui::GetDC(client_);
        LRESULT r = send(os::WM_ERASEBKGND, 0, reinterpret_cast<WPARAM>(dc));
        gui::ReleaseDC(client_, dc);
        return r;
    }

    static constexpr int kW = 160, kH = 90;
    HWND frame_ = nullptr, client_ = nullptr;
};

COLORREF gradient(int y, int h) {
    int v = std::max((y + 1) * 255 / h, 1);
    return RGB(0, 255 - v, 255 - v);
}

TEST_F(MdiBackground, MessageTableByPixels) {
    const COLORREF workspace = gui::GetSysColor(gui::COLOR_APPWORKSPACE);
    auto plainGradient = [&](int, int y) { return gradient(y, kH); };
    auto tiles = [](int x, int y) { return patternAt(x % 3, y % 2); };
    gui::HBITMAP tile = pattern3x2(), block = solidBitmap(20, 10, kBlue);

    EXPECT_EQ(reinterpret_cast<void*>(SubClassWindow(client_, MdiClientWinProc)),
              reinterpret_cast<void*>(gui::MdiClientProc)) << "the class procedure was the window's";

    // No background chosen yet: nothing painted, the erase goes to the previous procedure.
    repaint();
    EXPECT_EQ(mismatches([&](int, int) { return workspace; }), 0);

    // 0x401: the gradient and the caption, which the procedure keeps a copy of.
    {
        std::string caption = "Prova stampa";
        EXPECT_EQ(send(kMdiSetCaption, reinterpret_cast<LPARAM>(caption.c_str())), 0);
        caption.assign(caption.size(), 'X');
    }
    repaint();
    for (int y = 0; y < kH; ++y) EXPECT_EQ(at(0, y), gradient(y, kH)) << y;
    EXPECT_GT(mismatches(plainGradient), 30) << "the caption shows";
    EXPECT_EQ(mismatches(plainGradient, 40), 0) << "below the caption only the gradient";
    fill(kRed);
    EXPECT_EQ(erase(), 0);
    EXPECT_EQ(at(5, 5), kRed) << "mode 1 erases nothing";

    // 0x401 with an empty caption: the gradient alone.
    EXPECT_EQ(send(kMdiSetCaption, reinterpret_cast<LPARAM>("")), 0);
    repaint();
    EXPECT_EQ(mismatches(plainGradient), 0);

    // 0x402: tiles (with the empty caption); 0x403: a caption over them.
    EXPECT_EQ(send(kMdiSetBitmap, reinterpret_cast<LPARAM>(tile)), 0);
    repaint();
    EXPECT_EQ(mismatches(tiles), 0);
    EXPECT_EQ(send(kMdiSetTiledCaption, reinterpret_cast<LPARAM>("Prova")), 0);
    repaint();
    EXPECT_GT(mismatches(tiles), 30);
    EXPECT_EQ(mismatches(tiles, 40), 0);
    fill(kRed);
    EXPECT_EQ(erase(), 0);
    EXPECT_EQ(at(5, 5), kRed) << "mode 2 erases nothing";

    // 0x404: the bitmap centred over the erased background.
    EXPECT_EQ(send(kMdiSetCentredBitmap, reinterpret_cast<LPARAM>(block)), 0);
    repaint();
    auto centred = [&](int w, int h) {
        return [=](int x, int y) {
            int l = (w - 20) / 2, t = (h - 10) / 2;
            return x >= l && x < l + 20 && y >= t && y < t + 10 ? kBlue : workspace;
        };
    };
    EXPECT_EQ(mismatches(centred(kW, kH)), 0);
    fill(kRed);
    EXPECT_EQ(erase(), 1) << "mode 3 erases through the previous procedure";
    EXPECT_EQ(at(5, 5), workspace);

    // WM_SIZE: the whole new client area is painted again around the new centre.
    gui::MoveWindow(client_, 0, 0, 100, 50, 1);
    os::UpdateWindow(client_);
    gui::RECT r;
    gui::GetClientRect(client_, &r);
    ASSERT_EQ(r.right, 100);
    EXPECT_EQ(mismatches(centred(100, 50)), 0);

    // Messages it does not handle reach the MDI client's own procedure.
    gui::MDICREATESTRUCT doc;
    doc.szClass = guitest::testClass();
    doc.szTitle = "Documento";
    auto made = reinterpret_cast<HWND>(send(gui::WM_MDICREATE, reinterpret_cast<LPARAM>(&doc)));
    ASSERT_TRUE(made);
    EXPECT_EQ(reinterpret_cast<HWND>(send(gui::WM_MDIGETACTIVE)), made);

    // By name: a text caption, a procedure named for callers that cannot take its address.
    Usual numbered[4] = {Usual::pointer(client_), Usual(int32_t(kMdiSetCaption)), Usual(0), Usual(12345)};
    EXPECT_EQ(rt::CallFunction(rt::Symbol("MDICLIENTWINPROC"), numbered).asInt(), 0) << "a number is no caption";
    Usual args[4] = {Usual::pointer(client_), Usual(int32_t(kMdiSetCaption)), Usual(0), Usual("Titolo")};
    EXPECT_EQ(rt::CallFunction(rt::Symbol("MDICLIENTWINPROC"), args).asInt(), 0);
    os::DestroyWindow(made);
    gui::MoveWindow(client_, 0, 0, kW, kH, 1);
    repaint();
    EXPECT_GT(mismatches(plainGradient), 30);
    EXPECT_EQ(mismatches(plainGradient, 40), 0);
    Usual sub[2] = {Usual::pointer(client_), Usual("MdiClientWinProc")};
    EXPECT_EQ(rt::CallFunction(rt::Symbol("SUBCLASSWINDOW"), sub).asPointer(),
              reinterpret_cast<void*>(MdiClientWinProc));

    gui::DeleteObject(tile);
    gui::DeleteObject(block);
}

TEST_F(MdiBackground, EachWindowPassesOnToItsOwnPreviousProcedure) {
    HWND pane = window(40, 30, frame_, paneClass());
    HWND other = window(40, 30, frame_, paneClass());
    EXPECT_EQ(SubClassWindow(pane, middleProc), paneProc);
    EXPECT_EQ(SubClassWindow(pane, MdiClientWinProc), middleProc);
    EXPECT_EQ(SubClassWindow(other, MdiClientWinProc), paneProc);
    EXPECT_EQ(os::SendMessage(pane, kAsk, 0, 0), 88) << "the procedure it replaced, not the class's";
    EXPECT_EQ(os::SendMessage(other, kAsk, 0, 0), 77);
    EXPECT_EQ(SubClassWindow(pane, MdiClientWinProc), MdiClientWinProc);
    EXPECT_EQ(os::SendMessage(pane, kAsk, 0, 0), 88) << "installing it again keeps the first record";

    paneLog().clear();
    gui::MoveWindow(other, 0, 0, 50, 30, 1);
    EXPECT_NE(std::find(paneLog().begin(), paneLog().end(), os::WM_SIZE), paneLog().end())
        << "WM_SIZE goes on after the repaint is asked for";
    EXPECT_TRUE(os::IsPaintPending(other));

    EXPECT_EQ(SubClassWindow(nullptr, MdiClientWinProc), nullptr);
    EXPECT_EQ(SubClassWindow(pane, nullptr), nullptr) << "no procedure: the window keeps its own";
    EXPECT_EQ(os::SendMessage(pane, kAsk, 0, 0), 88);
}

}  // namespace
}  // namespace supporttest
