// The MDI client window class: documents made, activated, cycled, destroyed and
// arranged; its background.
#include <gtest/gtest.h>

#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/mdi_client.h"
#include "platform/gui/sys_colors.h"
#include "canvas.h"
#include "window_fixture.h"

using namespace gui;
using guitest::Logged;
using guitest::received;

namespace {

class MdiClient : public guitest::WindowTest {
protected:
    // Builds a 300x200 frame and an "mdiclient" child filling it, with idFirstChild 100, so each
    // test starts with an empty client whose documents are numbered from 100 and sized against a
    // 300x200 area.
    void SetUp() override {
        WindowTest::SetUp();
        frame_ = make(nullptr, 0, 0, 300, 200, guitest::kWhite);
        CLIENTCREATESTRUCT ccs;
        ccs.idFirstChild = 100;
        client_ = gui::CreateWindowEx(0, "mdiclient", "", os::WS_CHILD | os::WS_VISIBLE, 0, 0, 300, 200, frame_,
                                      nullptr, nullptr, &ccs);
    }
    // Sends WM_MDICREATE with the test window class and returns the message result as the new
    // document's handle; a position or size left at CW_USEDEFAULT lets the client choose it.
    HWND create(const char* title, int x = os::CW_USEDEFAULT, int y = os::CW_USEDEFAULT, int cx = os::CW_USEDEFAULT,
                int cy = os::CW_USEDEFAULT) {
        MDICREATESTRUCT mcs;
        mcs.szClass = guitest::testClass();
        mcs.szTitle = title;
        mcs.x = x;
        mcs.y = y;
        mcs.cx = cx;
        mcs.cy = cy;
        return reinterpret_cast<HWND>(os::SendMessage(client_, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    }
    HWND active() { return reinterpret_cast<HWND>(os::SendMessage(client_, WM_MDIGETACTIVE, 0, 0)); }
    // Turns the document's screen rectangle into the client's coordinates by moving only the
    // top-left corner and keeping the width and height, so results compare directly with the
    // 300x200 client area.
    RECT rectIn(HWND doc) {
        RECT r;
        GetWindowRect(doc, &r);
        POINT tl{r.left, r.top};
        ScreenToClient(client_, &tl);
        return {tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
    }
    HWND frame_ = nullptr, client_ = nullptr;
};

TEST_F(MdiClient, DocumentsAreMadeActivatedAndDestroyed) {
    ASSERT_TRUE(client_);
    EXPECT_EQ(active(), nullptr);
    HWND a = create("uno", 10, 20, 100, 50);
    ASSERT_TRUE(a);
    EXPECT_EQ(os::GetParent(a), client_);
    EXPECT_EQ(os::GetWindowTextString(a), "uno");
    EXPECT_EQ(os::GetWindowLongPtr(a, os::GWLP_ID), 100) << "ids start at idFirstChild";
    EXPECT_EQ(rectIn(a), (RECT{10, 20, 110, 70}));
    EXPECT_EQ(active(), a);
    HWND b = create("due");
    EXPECT_EQ(os::GetWindowLongPtr(b, os::GWLP_ID), 101);
    // A default width of 225 is three quarters of the 300-pixel client width.
    EXPECT_EQ(rectIn(b).right - rectIn(b).left, 225) << "a default size of three quarters of the client";
    EXPECT_EQ(active(), b);
    // The deactivated document gets WM_MDIACTIVATE with its own handle in wParam and the newly
    // active one in lParam.
    auto changes = received(a, WM_MDIACTIVATE);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().wParam, reinterpret_cast<WPARAM>(a)) << "a loses";
    EXPECT_EQ(changes.back().lParam, reinterpret_cast<LPARAM>(b)) << "b gains";

    // With two documents, stepping to the next one from b brings a back.
    os::SendMessage(client_, WM_MDINEXT, 0, 0);
    EXPECT_EQ(active(), a);
    os::SendMessage(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(b), 0);
    EXPECT_EQ(active(), b);
    os::SendMessage(client_, WM_MDIDESTROY, reinterpret_cast<WPARAM>(b), 0);
    EXPECT_FALSE(os::IsWindow(b));
    EXPECT_EQ(active(), a) << "the one left takes over";
    os::DestroyWindow(a);
    EXPECT_EQ(active(), nullptr) << "a document gone another way is not active";
    MDICREATESTRUCT bad;
    EXPECT_EQ(os::SendMessage(client_, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&bad)), 0) << "no class";
    // A null create structure is refused with a zero result rather than a window.
    EXPECT_EQ(os::SendMessage(client_, WM_MDICREATE, 0, 0), 0);
}

TEST_F(MdiClient, CascadeAndTileArrangeTheVisibleDocuments) {
    HWND d[3] = {create("a", 0, 0, 10, 10), create("b", 0, 0, 10, 10), create("c", 0, 0, 10, 10)};
    // Vertical tiling of three documents in 300x200 gives two columns and two rows of 150x100
    // cells, filled row by row, so the third document starts the second row.
    EXPECT_TRUE(os::SendMessage(client_, WM_MDITILE, MDITILE_VERTICAL, 0));
    EXPECT_EQ(rectIn(d[0]), (RECT{0, 0, 150, 100}));
    EXPECT_EQ(rectIn(d[1]), (RECT{150, 0, 300, 100}));
    EXPECT_EQ(rectIn(d[2]), (RECT{0, 100, 150, 200}));
    // Horizontal tiling fills the same cells column by column, so the second document goes below
    // the first and the third starts the second column.
    EXPECT_TRUE(os::SendMessage(client_, WM_MDITILE, MDITILE_HORIZONTAL, 0));
    EXPECT_EQ(rectIn(d[0]), (RECT{0, 0, 150, 100}));
    EXPECT_EQ(rectIn(d[1]), (RECT{0, 100, 150, 200}));
    EXPECT_EQ(rectIn(d[2]), (RECT{150, 0, 300, 100}));
    ShowWindow(d[1], SW_HIDE);
    // With b hidden only two documents are tiled, and each takes a full-width half of the client.
    EXPECT_TRUE(os::SendMessage(client_, WM_MDITILE, MDITILE_HORIZONTAL, 0));
    EXPECT_EQ(rectIn(d[2]), (RECT{0, 100, 300, 200})) << "hidden documents take no place";
    EXPECT_TRUE(os::SendMessage(client_, WM_MDICASCADE, 0, 0));
    // Cascade gives each visible document three quarters of the client (225x150). Each one is
    // moved down and right by one caption plus frame height more than the previous one. Hidden
    // d[1] is skipped, so d[2] is offset by one step, not two.
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(rectIn(d[0]), (RECT{0, 0, 225, 150}));
    EXPECT_EQ(rectIn(d[2]), (RECT{step, step, step + 225, step + 150}));
}

TEST_F(MdiClient, ErasesWithTheWorkspaceColour) {
    // Processes pending messages so the client has erased its background before the pixel is read.
    guitest::pump();
    HDC dc = GetDC(client_);
    EXPECT_EQ(GetPixel(dc, 150, 100), GetSysColor(COLOR_APPWORKSPACE));
    ReleaseDC(client_, dc);
}

}  // namespace
