/*
 * Drives class-library window objects against the window handles of the gui layer. Test classes
 * registered once add painting, mouse, owner-callback and startup methods, and each test checks
 * that handles, positions and messages reach those methods. Class-library positions count y
 * upwards from the bottom of the owner, so expected rectangles and injected mouse points are
 * worked out from the 120-pixel-tall owner that topLevel makes. The calls log is shared by all
 * test classes and is cleared before each test. Further tests cover template dialogs, shapes, the
 * application loop, the clipboard, message boxes, tooltips and MulDiv rounding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/tooltips.h"
#include "platform/os/message_box.h"
#include "platform/runtime/runtime.h"
#include "window_fixture.h"

using namespace gui;
using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

namespace {

// A function-local static, so the log exists before any test class method runs; the method lambdas
// append to it and SetUp clears it.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

Usual selfValue(Object& o) { return Usual(rt::ObjectRef(&o)); }

// SetUp calls this before every test, but the static flag lets only the first call register the
// classes and the dialog template; later calls return at once.
void defineTestClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterWindowClasses();
    // A chart-like control: paints itself on WM_PAINT, passes the rest to its superclass.
    rt::ClassBuilder("TESTCHART", "CUSTOMCONTROL")
        .method("DISPATCH",
                [](Object& o, Args a) {
                    Usual ev = a[0];
                    if (rt::IVarGet(ev, Symbol("MESSAGE")).toInt64() == 15) {
                        HWND h = windowHandleOf(selfValue(o));
                        PAINTSTRUCT ps;
                        HDC dc = BeginPaint(h, &ps);
                        HBRUSH b = CreateSolidBrush(RGB(255, 255, 240));
                        RECT r;
                        GetClientRect(h, &r);
                        FillRect(dc, &r, b);
                        DeleteObject(b);
                        EndPaint(h, &ps);
                        // Sets EVENTRETURNVALUE as the reply and returns without calling the
                        // superclass, so only this fill paints the control.
                        rt::IVarPut(selfValue(o), Symbol("EVENTRETURNVALUE"), Usual(0));
                        return Usual(1);
                    }
                    return SendSuper(o, "CUSTOMCONTROL", Symbol("DISPATCH"), a);
                })
        .method("MOUSEBUTTONDOWN", [](Object&, Args a) {
            // The position arrives as a POINT object already in class-library coordinates, which
            // the tests compare with values worked out from the owner's height.
            auto p = pointOf(rt::IVarGet(a[0], Symbol("POSITION")));
            calls().push_back("down " + std::to_string(p->x) + "," + std::to_string(p->y) +
                              (rt::IVarGet(a[0], Symbol("ISLEFTBUTTON")).asLogic() ? " left" : ""));
            return Usual();
        })
        .method("MOUSEBUTTONUP", [](Object&, Args a) {
            // Only the button flag is logged on release, since the test checks that releasing the
            // left button still reports ISLEFTBUTTON.
            calls().push_back(std::string("up") + (rt::IVarGet(a[0], Symbol("ISLEFTBUTTON")).asLogic() ? " left" : ""));
            return Usual();
        });
    // Only TESTOWNER defines OLBITEMCLICKED, which gives the owner-callback test one owner with
    // the method and one without it.
    rt::ClassBuilder("TESTOWNER", "WINDOW").method("OLBITEMCLICKED", [](Object&, Args a) {
        calls().push_back("clicked " + a[0].string());
        return Usual();
    });
    rt::ClassBuilder("TESTTIP", "CONTROLWINDOW").method("MOUSEMOVE", [](Object&, Args a) {
        auto p = pointOf(rt::IVarGet(a[0], Symbol("POSITION")));
        calls().push_back("move " + std::to_string(p->x) + "," + std::to_string(p->y));
        return Usual();
    });
    // Posting quit before EXEC lets the message loop return at once. START then logs "started" and
    // returns 42, the value RunApplication passes back.
    rt::ClassBuilder("TESTAPP", "APP").method("START", [](Object& o, Args) {
        os::PostQuitMessage(0);
        Usual mode[1] = {Usual(EXECNORMAL)};
        rt::Send(o, Symbol("EXEC"), mode);
        calls().push_back("started");
        return Usual(42);
    });
    // Later tests refer to these items by id: 101 is the static text, 100 the progress bar and 105
    // the button.
    DialogTemplate t;
    t.style = os::WS_POPUP | DS_CENTER;
    t.cx = 200;
    t.cy = 60;
    t.items = {{"Static", "#", 101, 0, 0, 100, 12, os::WS_VISIBLE | SS_CENTER},
               {"msctls_progress32", "", 100, 0, 20, 100, 10, os::WS_VISIBLE},
               {"Button", "Chiudi", 105, 120, 20, 60, 14, os::WS_VISIBLE}};
    // The template is registered as TESTDLG, and one test opens it as TestDlg, so the lookup
    // ignores case.
    RegisterDialogTemplate("TESTDLG", t);
}

Usual createWindowObject(const char* cls, std::vector<Usual> args) { return rt::CreateInstance(Symbol(cls), args); }

}  // namespace

class ClassWindows : public guitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        defineTestClasses();
        calls().clear();
    }
    // Places the window at the screen origin, 200 by 120, so its bottom edge is y 120 in owner
    // coordinates. Each handle is recorded in the fixture's made_ list before the window is shown.
    Usual topLevel(const char* cls = "WINDOW") {
        Usual w = createWindowObject(cls, {});
        HWND h = windowHandleOf(w);
        MoveWindow(h, 0, 0, 200, 120, false);
        made_.push_back(h);
        ShowWindow(h, SW_SHOW);
        return w;
    }
};

TEST_F(ClassWindows, ACustomControlSitsAtItsClassLibraryOriginAndPaintsItself) {
    Usual owner = topLevel();
    // The arguments are owner, control id, class-library origin (10, 5) and size 100 by 50.
    Usual chart = createWindowObject("TESTCHART", {owner, Usual(100), makePoint(10, 5), makeDimension(100, 50)});
    HWND h = windowHandleOf(chart);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(windowObjectOf(h).object(), chart.object());
    RECT r;
    // With the owner at the screen origin and 120 tall, origin y 5 and height 50 put the bottom at
    // 120 - 5 = 115 and the top at 115 - 50 = 65; x runs from 10 to 110.
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{10, 120 - 5 - 50, 110, 120 - 5})) << "y counts upwards from the owner's bottom";
    auto origin = pointOf(rt::IVarGet(chart, Symbol("ORIGIN")));
    EXPECT_EQ(origin, (POINT{10, 5}));
    // Pumping delivers the pending paint, which the chart's DISPATCH handles with its fill; after
    // this exactly one paint has happened.
    guitest::pump();
    HDC dc = GetDC(h);
    EXPECT_EQ(GetPixel(dc, 50, 25), RGB(255, 255, 240));
    ReleaseDC(h, dc);
    EXPECT_EQ(PaintCount(h), 1);
    // Changing SIZE keeps the bottom at 115 and moves the top to 85, so the class-library origin
    // at the bottom-left corner does not move.
    rt::IVarPut(chart, Symbol("SIZE"), makeDimension(60, 30));
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{10, 120 - 5 - 30, 70, 120 - 5})) << "the origin stays";
}

TEST_F(ClassWindows, MouseEventsReachTheNamedHandlersWithClassLibraryPositions) {
    Usual owner = topLevel();
    // At origin (0, 0) with height 50, the chart covers owner y 70 to 120.
    Usual chart = createWindowObject("TESTCHART", {owner, Usual(100), makePoint(0, 0), makeDimension(100, 50)});
    HWND top = windowHandleOf(owner);
    InjectMouse(top, os::WM_LBUTTONDOWN, 10, 120 - 50 + 20, MK_LBUTTON);  // 20 pixels below the chart's top
    InjectMouse(top, os::WM_LBUTTONUP, 10, 120 - 50 + 20, 0);
    guitest::pump();
    ASSERT_EQ(calls().size(), 2u);
    // Owner y 90 is 20 pixels below the chart's top at 70; in the 50-pixel-tall chart that is 30
    // up from its bottom, so x stays 10 and y becomes 30.
    EXPECT_EQ(calls()[0], "down 10,30 left");
    EXPECT_EQ(calls()[1], "up left") << "a release of the left button is a left-button event";
}

TEST_F(ClassWindows, OwnerCallbacksGoOnlyToOwnersWithTheMethod) {
    Usual with = topLevel("TESTOWNER");
    Usual without = topLevel();
    Usual arg[1] = {Usual("item")};
    // Returns true only when the owner has the method and it was called; a window without it and
    // an empty owner both return false and log nothing.
    EXPECT_TRUE(CallOwnerMethod(with, Symbol("OLBITEMCLICKED"), arg));
    EXPECT_FALSE(CallOwnerMethod(without, Symbol("OLBITEMCLICKED"), arg));
    EXPECT_FALSE(CallOwnerMethod(Usual(), Symbol("OLBITEMCLICKED"), arg));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], "clicked item");
}

TEST_F(ClassWindows, AControlWindowTakesTheMessagesOfItsControl) {
    Usual owner = topLevel();
    Usual text = createWindowObject("TEXTCONTROL", {owner, Usual(3008), makePoint(0, 0), makeDimension(100, 50), Usual("Static"),
                                        Usual(int32_t(SS_NOTIFY))});
    // TESTTIP, made over the text control, takes the same window handle, and the handle now maps
    // to the new object, so the control's events go to TESTTIP's methods.
    Usual tip = createWindowObject("TESTTIP", {text});
    HWND h = windowHandleOf(tip);
    ASSERT_EQ(h, windowHandleOf(text));
    EXPECT_EQ(windowObjectOf(h).object(), tip.object());
    // The text control covers owner y 70 to 120; y 110 is 40 below its top, which is 50 - 40 = 10
    // up from its bottom, so the log reads 30,10.
    InjectMouse(windowHandleOf(owner), os::WM_MOUSEMOVE, 30, 120 - 10, 0);
    guitest::pump();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], "move 30,10");
    // The first object still drives the shared handle: setting VALUE on it changes the window
    // text.
    rt::IVarPut(text, Symbol("VALUE"), Usual("Fatturato"));
    EXPECT_EQ(os::GetWindowTextString(h), "Fatturato");
}

TEST_F(ClassWindows, ADialogWindowFromATemplateEndsWithEndDialog) {
    Usual dlg = createWindowObject("DIALOGWINDOW", {Usual(), Usual("TestDlg"), Usual(false)});
    HWND h = windowHandleOf(dlg);
    ASSERT_NE(h, nullptr);
    // Made with just an owner and a resource id, FIXEDTEXT binds to the template's item 101
    // instead of creating a new window.
    Usual text = createWindowObject("FIXEDTEXT", {dlg, Usual(101)});
    EXPECT_EQ(windowHandleOf(text), GetDlgItem(h, 101)) << "a control made from the resource id binds to the item";
    Usual bar = createWindowObject("PROGRESSBAR", {dlg, Usual(100)});
    // POSITION set on the PROGRESSBAR object reaches the control, which reports 40.
    rt::IVarPut(bar, Symbol("POSITION"), Usual(40));
    EXPECT_EQ(os::SendMessage(GetDlgItem(h, 100), PBM_GETPOS, 0, 0), 40);
    rt::Send(dlg, Symbol("SHOW"));
    EXPECT_TRUE(IsWindowVisible(h));
    // ENDDIALOG on a modeless dialog destroys its window at once.
    rt::Send(dlg, Symbol("ENDDIALOG"), {});
    EXPECT_FALSE(os::IsWindow(h));
    // Text sent to a closed dialog has no effect.
    rt::IVarPut(text, Symbol("VALUE"), Usual("dopo"));
    // Once the dialog's window is gone, the control object's handle reads as null.
    EXPECT_EQ(windowHandleOf(text), nullptr);
}

TEST_F(ClassWindows, AButtonNamedEndDialogEndsAModalDialog) {
    Usual dlg = createWindowObject("DIALOGWINDOW", {Usual(), Usual("TESTDLG"), Usual(true)});
    HWND h = windowHandleOf(dlg);
    Usual button = createWindowObject("PUSHBUTTON", {dlg, Usual(105)});
    // A hyper label named ENDDIALOG makes a click on this button end the dialog.
    rt::IVarPut(button, Symbol("HYPERLABEL"), makeHyperLabel(Usual("ENDDIALOG"), Usual("Chiudi"), Usual("")));
    // The click is posted before SHOW because SHOW does not return until the modal loop ends, and
    // that loop is what delivers the click.
    os::PostMessage(GetDlgItem(h, 105), BM_CLICK, 0, 0);
    rt::Send(dlg, Symbol("SHOW"));  // runs until the button ends it
    EXPECT_FALSE(os::IsWindow(h));
}

TEST_F(ClassWindows, ShapesDrawOnTheirOwnerAndAPieKnowsItsArea) {
    Usual owner = topLevel();
    Usual pen = makePen(RGB(0, 0, 255));
    Usual brush = makeBrush(RGB(255, 0, 0));
    // A quarter from 12 o'clock to 3 o'clock, in a 41 x 41 box at the owner's bottom left.
    Usual pie = createWindowObject("PIEOBJECT", {makePoint(0, 0), makeDimension(41, 41), pen, brush, Usual(0), Usual(90)});
    Usual arg[1] = {pie};
    // DRAW on the owner paints the shape straight into the owner's window, where the pixels are
    // read back below.
    rt::Send(owner, Symbol("DRAW"), arg);
    HWND h = windowHandleOf(owner);
    HDC dc = GetDC(h);
    // The 41-pixel box sits at the owner's bottom, so its top is 120 - 41 = 79 and its centre
    // about (20, 99). The three checks sample 8 pixels from the centre in different quarters.
    int top = 120 - 41;
    EXPECT_EQ(GetPixel(dc, 28, top + 12), RGB(255, 0, 0)) << "upper right";
    EXPECT_NE(GetPixel(dc, 12, top + 12), RGB(255, 0, 0)) << "upper left";
    EXPECT_NE(GetPixel(dc, 28, top + 28), RGB(255, 0, 0)) << "lower right";
    ReleaseDC(h, dc);
    Usual inside[1] = {makePoint(20, 20)}, corner[1] = {makePoint(1, 1)};
    // HITTEST takes a point relative to the shape: (20, 20) is the centre of the box and lies
    // inside the pie, while (1, 1) is a corner of the box and lies outside it.
    EXPECT_TRUE(rt::Send(pie, Symbol("HITTEST"), inside).asLogic());
    EXPECT_FALSE(rt::Send(pie, Symbol("HITTEST"), corner).asLogic());
    EXPECT_EQ(rt::IVarGet(pie, Symbol("ENDANGLE")).toInt64(), 90);
}

TEST_F(ClassWindows, TheApplicationObjectStartsAndRunsItsLoop) {
    // RunApplication creates TESTAPP, makes it the application object and returns the value that
    // START returned.
    Usual r = RunApplication("TESTAPP");
    EXPECT_EQ(r.toInt64(), 42);
    EXPECT_EQ(rt::GetAppObject().object()->className(), Symbol("TESTAPP"));
    ASSERT_EQ(calls().size(), 1u);
    Usual mode[1] = {Usual(EXECWHILEEVENT)};
    // In EXECWHILEEVENT mode APPLICATIONEXEC returns here, and its result only has to be
    // non-negative.
    EXPECT_GE(rt::CallFunction(Symbol("APPLICATIONEXEC"), mode).toInt64(), 0);
    // Clears the application object so later tests do not see TESTAPP.
    rt::SetAppObject(Usual());
}

TEST_F(ClassWindows, TheClipboardHoldsTextAndPictures) {
    Usual clip = createWindowObject("CLIPBOARD", {});
    // Clearing first leaves only what this test inserts on the clipboard.
    rt::Send(clip, Symbol("CLEAR"));
    Usual text[1] = {Usual("A\t1\t2\r\nB\t3\r\n")};
    // Text with tabs and CR LF pairs comes back byte for byte.
    rt::Send(clip, Symbol("INSERT"), text);
    EXPECT_EQ(GetClipboardText().value_or(""), "A\t1\t2\r\nB\t3\r\n");
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 3, 2);
    HGDIOBJ old = SelectObject(dc, bm);
    SetPixel(dc, 2, 1, RGB(1, 2, 3));
    SelectObject(dc, old);
    Usual picture[1] = {makeBitmap(bm)};
    // Inserting a picture adds a bitmap. The copy read back has the pixel set at (2, 1), and the
    // text format is still present afterwards.
    rt::Send(clip, Symbol("INSERT"), picture);
    HBITMAP back = GetClipboardBitmap();
    ASSERT_NE(back, nullptr);
    old = SelectObject(dc, back);
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(1, 2, 3));
    SelectObject(dc, old);
    DeleteObject(back);
    DeleteDC(dc);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    // CLEAR empties the clipboard, so the bitmap format is gone afterwards.
    rt::Send(clip, Symbol("CLEAR"));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
}

TEST_F(ClassWindows, MessageBoxesGoThroughTheHook) {
    std::vector<os::MessageBoxRequest> seen;
    // The hook receives every message box request and answers IDOK, so no box waits for input; the
    // hook in place before is kept in previous.
    auto previous = os::setMessageBoxHook([&](const os::MessageBoxRequest& r) {
        seen.push_back(r);
        return int(os::IDOK);
    });
    Usual box = createWindowObject("TEXTBOX", {Usual(), Usual("Loader"), Usual("Connessione a x\r\nNon Riuscita!")});
    // SHOW returns the hook's answer as the box's result.
    EXPECT_EQ(rt::Send(box, Symbol("SHOW")).toInt64(), os::IDOK);
    Usual err = createWindowObject("ERRORBOX", {Usual(), Usual("Error"), Usual("guasto")});
    rt::Send(err, Symbol("SHOW"));
    // The previous hook is put back before the assertions, so a failing ASSERT cannot leave
    // installed a hook that refers to the local vector.
    os::setMessageBoxHook(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Loader");
    EXPECT_EQ(seen[0].text, "Connessione a x\r\nNon Riuscita!");
    // Only the bits inside the 0xF0 mask are compared, so ERRORBOX must choose the error icon
    // whatever other style bits it sets.
    EXPECT_EQ(seen[1].style & 0xF0, unsigned(os::MB_ICONERROR));
}

TEST_F(ClassWindows, TooltipsShowTheHyperLabelDescriptionWhenThePointerRests) {
    Usual owner = topLevel();
    // With USEHLFORTOOLTIP on, a control's tooltip text comes from its hyper label description.
    rt::IVarPut(owner, Symbol("USEHLFORTOOLTIP"), Usual(true));
    Usual button = createWindowObject("PUSHBUTTON", {owner, Usual(101), makePoint(10, 10), makeDimension(60, 20), Usual("Copia Dati")});
    rt::IVarPut(button, Symbol("HYPERLABEL"),
                makeHyperLabel(Usual("PBCALCCOPY"), Usual("Copia Dati"), Usual("Copia dati per foglio di calcolo")));
    HWND b = windowHandleOf(button);
    EXPECT_EQ(GetToolTipText(b), "Copia dati per foglio di calcolo");
    SetToolTipDelay(20);
    HWND top = windowHandleOf(owner);
    InjectMouse(top, os::WM_MOUSEMOVE, 20, 120 - 20, 0);  // over the button
    // Waits up to 400 rounds of at most 50 ms each for the tooltip timer, pumping messages after
    // each wait.
    for (int i = 0; i < 400 && !VisibleToolTip(); ++i) {
        os::MsgWaitForMultipleObjects(0, nullptr, false, 50, os::QS_ALLINPUT);
        guitest::pump();
    }
    HWND tip = VisibleToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(os::GetWindowTextString(tip), "Copia dati per foglio di calcolo");
    InjectMouse(top, os::WM_MOUSEMOVE, 150, 10, 0);  // elsewhere
    guitest::pump();
    // Moving the pointer off the button hides the tooltip after a single pump.
    EXPECT_EQ(VisibleToolTip(), nullptr);
    os::DestroyWindow(tip);
}

TEST(GdiHelpers, MulDivRoundsHalfAwayFromZero) {
    // 10 times 96 / 72 is 13.33, which rounds to 13; 8 times 96 / 72 is 10.67, which rounds to 11.
    EXPECT_EQ(MulDiv(10, 96, 72), 13);
    EXPECT_EQ(MulDiv(8, 96, 72), 11);
    // Exact halves round away from zero: 2.5 gives 3 and -2.5 gives -3, and two negative signs
    // cancel out.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(5, -1, -2), 3);
    // A zero divisor and a result that does not fit in 32 bits both give -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, 4, 1), -1);
}

TEST_F(ClassWindows, AControlWithAStyleShowsOnlyWhenTheStyleSaysSo) {
    Usual owner = topLevel();
    // WS_CHILD | WS_BORDER | SS_CENTER: a display made hidden, shown later.
    Usual tip = createWindowObject("TEXTCONTROL", {owner, Usual(3008), makePoint(0, 0), makeDimension(50, 17), Usual("Static"),
                                       Usual(int32_t(0x40800001))});
    HWND h = windowHandleOf(tip);
    // The style has no WS_VISIBLE bit, so the control stays hidden until SHOW, and HIDE hides it
    // again.
    EXPECT_FALSE(IsWindowVisible(h));
    rt::Send(tip, Symbol("SHOW"));
    EXPECT_TRUE(IsWindowVisible(h));
    rt::Send(tip, Symbol("HIDE"));
    EXPECT_FALSE(IsWindowVisible(h));
    // Without a style argument the control is made visible.
    Usual plain = createWindowObject("FIXEDTEXT", {owner, Usual(7), makePoint(0, 30), makeDimension(50, 17), Usual("testo")});
    EXPECT_TRUE(IsWindowVisible(windowHandleOf(plain)));
}
