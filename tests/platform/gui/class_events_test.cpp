// The class library's root class, Window's event handlers with their defaults, the
// event objects they receive, DialogWindow:ListBoxSelect and WindowTimer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/runtime/runtime.h"
#include "window_fixture.h"

using namespace gui;
using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

namespace {

// Record of handler calls shared by the classes below; SetUp clears it and each test compares it
// with the expected sequence.
std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
}

Usual get(const Usual& o, const char* name) { return rt::IVarGet(o, Symbol(name)); }
Usual createEventWindow(const char* cls, std::vector<Usual> args) { return rt::CreateInstance(Symbol(cls), args); }

std::string where(const Usual& ev) {
    auto p = pointOf(get(ev, "POSITION"));
    return std::to_string(p->x) + "," + std::to_string(p->y);
}

// Handlers that log their event and then, as a subclass usually does, call their
// superclass's handler.
rt::MethodFn logged(const char* cls, const char* handler, std::string (*what)(const Usual&)) {
    // Logs the handler name and the described event, then forwards to the named superclass's
    // handler so the default behaviour still runs.
    return [cls, handler, what](Object& o, Args a) {
        log().push_back(std::string(handler) + " " + what(a[0]));
        return SendSuper(o, cls, Symbol(handler), a);
    };
}

void defineEventTestClasses() {
    // Classes and the dialog template are registered once per process; later SetUp calls return at
    // once.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterWindowClasses();
    auto position = [](const Usual& ev) { return where(ev); };
    rt::ClassBuilder("EVPANEL", "CUSTOMCONTROL")
        .method("MOUSEMOVE", logged("CUSTOMCONTROL", "MOUSEMOVE", position))
        .method("MOUSEDRAG", logged("CUSTOMCONTROL", "MOUSEDRAG", position))
        .method("MOUSEBUTTONDOWN", logged("CUSTOMCONTROL", "MOUSEBUTTONDOWN", [](const Usual& ev) {
                    return where(ev) + (get(ev, "ISRIGHTBUTTON").asLogic() ? " right" : " left");
                }))
        .method("MOUSEBUTTONUP", logged("CUSTOMCONTROL", "MOUSEBUTTONUP", position))
        .method("RESIZE", logged("CUSTOMCONTROL", "RESIZE", [](const Usual& ev) {
                    auto s = dimensionOf(get(ev, "SIZE"));
                    return std::to_string(s->cx) + "x" + std::to_string(s->cy);
                }))
        .method("FOCUSCHANGE", logged("CUSTOMCONTROL", "FOCUSCHANGE", [](const Usual& ev) {
                    return std::string(get(ev, "GOTFOCUS").asLogic() ? "got" : "lost");
                }))
        .method("EXPOSE", logged("CUSTOMCONTROL", "EXPOSE", [](const Usual& ev) {
                    return std::string(rt::IsInstanceOf(ev, Symbol("EXPOSEEVENT")) ? "event" : "?");
                }))
        .method("DESTROY", [](Object& o, Args a) {
            log().push_back("DESTROY");
            return SendSuper(o, "CUSTOMCONTROL", Symbol("DESTROY"), a);
        });
    // A push button whose press is taken over: no base behaviour, so no click.
    rt::ClassBuilder("DEAFBUTTON", "PUSHBUTTON").method("MOUSEBUTTONDOWN", [](Object&, Args) {
        log().push_back("swallowed");
        return Usual();
    });
    // EVOWNER logs button clicks by control id. Of the messages passing through DISPATCH, it logs
    // only timer messages, with their timer id.
    rt::ClassBuilder("EVOWNER", "WINDOW")
        .method("BUTTONCLICK",
                [](Object&, Args a) {
                    log().push_back("click " + std::to_string(get(a[0], "CONTROLID").toInt64()));
                    return Usual();
                })
        .method("DISPATCH", [](Object& o, Args a) {
            if (get(a[0], "MESSAGE").toInt64() == os::WM_TIMER)
                log().push_back("timer " + std::to_string(get(a[0], "WPARAM").toInt64()));
            return SendSuper(o, "WINDOW", Symbol("DISPATCH"), a);
        });
    // Logs the value of the control carried by the event, then runs the dialog's own handling.
    rt::ClassBuilder("EVDIALOG", "DIALOGWINDOW").method("LISTBOXSELECT", [](Object& o, Args a) {
        Usual control = get(a[0], "CONTROL");
        log().push_back("select " + std::to_string(get(control, "VALUE").toInt64()));
        return SendSuper(o, "DIALOGWINDOW", Symbol("LISTBOXSELECT"), a);
    });
    // EVHOLDER is a window and EVCHILD a control. Each has a CHILD slot and an AXIT that logs its
    // class name, so the finalisation of each can be told apart.
    for (const char* cls : {"EVHOLDER", "EVCHILD"}) {
        rt::ClassBuilder(cls, std::string(cls) == "EVHOLDER" ? "WINDOW" : "CUSTOMCONTROL")
            .ivar("CHILD")
            .method("AXIT", [cls](Object&, Args) {
                log().push_back(std::string("gone ") + cls);
                return Usual();
            });
    }
    // A combo box with id 104 and a notifying static with id 103, whose commands the ListBoxSelect
    // test must tell apart.
    DialogTemplate t;
    t.style = os::WS_POPUP | DS_CENTER;
    t.cx = 200;
    t.cy = 60;
    t.items = {{"ComboBox", "", 104, 0, 0, 90, 72, os::WS_VISIBLE | CBS_DROPDOWNLIST},
               {"Static", "testo", 103, 100, 0, 40, 12, os::WS_VISIBLE | SS_NOTIFY}};
    RegisterDialogTemplate("EVDLG", t);
}

class ClassEvents : public guitest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        defineEventTestClasses();
        log().clear();
    }
    // Creates a 200 x 120 top-level window, records its handle in the fixture's made_ list, and
    // shows it so that mouse, focus and paint messages reach it.
    Usual topLevel(const char* cls = "WINDOW") {
        Usual w = createEventWindow(cls, {});
        HWND h = windowHandleOf(w);
        MoveWindow(h, 0, 0, 200, 120, false);
        made_.push_back(h);
        ShowWindow(h, SW_SHOW);
        return w;
    }
    // A panel of 100 x 50 at the owner's top left corner.
    Usual panel(const Usual& owner) {
        // The second argument is the control id. Pumping delivers the creation-time messages, and
        // clearing the log drops what they logged, so a test sees only the events it causes.
        Usual p = createEventWindow("EVPANEL", {owner, Usual(100), makePoint(0, 70), makeDimension(100, 50)});
        guitest::pump();
        log().clear();
        return p;
    }
};

// Windows and plain objects alike are VOBJECTs whose OCARGO starts nil and can hold any value,
// here a range read back through MAX. A bare VOBJECT answers AXIT, and its DESTROY returns nil.
TEST_F(ClassEvents, EveryClassOfTheLibraryDescendsFromVObjectAndCarriesACargo) {
    Usual owner = topLevel();
    Usual values[] = {owner, makePoint(1, 2), makeBrush(RGB(1, 2, 3)), makeFont(8, "Arial"),
                      createEventWindow("SHAPEOBJECT", {}), createEventWindow("CLIPBOARD", {}), createEventWindow("WINDOWTIMER", {owner, Usual(10)})};
    for (const Usual& v : values) {
        SCOPED_TRACE(v.object()->className().str());
        EXPECT_TRUE(rt::IsInstanceOf(v, Symbol("VOBJECT")));
        EXPECT_TRUE(get(v, "OCARGO").isNil());
        rt::IVarPut(v, Symbol("OCARGO"), makeRange(Usual(1), Usual(4)));
        EXPECT_EQ(get(get(v, "OCARGO"), "MAX").toInt64(), 4);
    }
    Usual plain = createEventWindow("VOBJECT", {});
    EXPECT_TRUE(rt::IsMethod(plain, Symbol("AXIT")));
    EXPECT_TRUE(rt::Send(plain, Symbol("DESTROY")).isNil());
}

TEST_F(ClassEvents, MouseHandlersReceiveClassLibraryPositionsAndDragsAreTold) {
    Usual owner = topLevel();
    panel(owner);
    HWND top = windowHandleOf(owner);
    // The owner point 10,20 is expected as 10,30 in the panel, and the move with the right button
    // held must arrive as MOUSEDRAG, not MOUSEMOVE.
    InjectMouse(top, os::WM_MOUSEMOVE, 10, 20, 0);
    InjectMouse(top, os::WM_RBUTTONDOWN, 10, 20, MK_RBUTTON);
    InjectMouse(top, os::WM_MOUSEMOVE, 12, 20, MK_RBUTTON);
    InjectMouse(top, os::WM_RBUTTONUP, 12, 20, 0);
    guitest::pump();
    // The press focuses the panel: the base behaviour that the defaults keep.
    std::vector<std::string> want = {"MOUSEMOVE 10,30", "FOCUSCHANGE got", "MOUSEBUTTONDOWN 10,30 right", "MOUSEDRAG 12,30",
                                     "MOUSEBUTTONUP 12,30"};
    EXPECT_EQ(log(), want);
}

TEST_F(ClassEvents, ResizeAndFocusHandlersReceiveTheirEvents) {
    Usual owner = topLevel();
    Usual p = panel(owner);
    // Setting SIZE resizes the panel. Focusing the panel and then the owner gives a got and then a
    // lost FOCUSCHANGE. Expose entries are dropped so that only these three are compared.
    rt::IVarPut(p, Symbol("SIZE"), makeDimension(80, 40));
    SetFocus(windowHandleOf(p));
    SetFocus(windowHandleOf(owner));
    std::vector<std::string> want = {"RESIZE 80x40", "FOCUSCHANGE got", "FOCUSCHANGE lost"};
    guitest::pump();
    std::erase_if(log(), [](const std::string& s) { return s.starts_with("EXPOSE"); });
    EXPECT_EQ(log(), want);
}

TEST_F(ClassEvents, TheDefaultExposePaintsOnceAndAStaticStillDrawsItsText) {
    Usual owner = topLevel();
    Usual p = panel(owner);
    HWND h = windowHandleOf(p);
    // Two pumps leave room for a repeated paint; exactly one more paint shows that the default
    // Expose validated the panel.
    int before = PaintCount(h);
    rt::Send(p, Symbol("REPAINT"));
    guitest::pump();
    guitest::pump();
    EXPECT_EQ(PaintCount(h), before + 1) << "the default validates: no endless repaint";
    EXPECT_EQ(log(), std::vector<std::string>{"EXPOSE event"});
    // A text control that overrides nothing shows its text through the default Expose.
    Usual text = createEventWindow("FIXEDTEXT", {owner, Usual(7), makePoint(110, 80), makeDimension(80, 20), Usual("MMMM")});
    guitest::pump();
    // Counts pixels with red below 100 in the static's 80 x 20 area as dark text; more than 20 of
    // them means the text was drawn.
    HDC dc = GetDC(windowHandleOf(text));
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x) ink += GetRValue(GetPixel(dc, x, y)) < 100;
    ReleaseDC(windowHandleOf(text), dc);
    EXPECT_GT(ink, 20);
}

TEST_F(ClassEvents, APushButtonClicksThroughTheDefaultsAndNotWhenItsPressIsSwallowed) {
    Usual owner = topLevel("EVOWNER");
    createEventWindow("PUSHBUTTON", {owner, Usual(11), makePoint(0, 0), makeDimension(60, 20), Usual("Ok")});
    createEventWindow("DEAFBUTTON", {owner, Usual(12), makePoint(100, 0), makeDimension(60, 20), Usual("No")});
    HWND top = windowHandleOf(owner);
    // Each pair clicks one button: the plain one (id 11) at x 10 and the DEAFBUTTON (id 12) at x
    // 110. Only the first reaches BUTTONCLICK.
    for (int x : {10, 110}) {
        InjectMouse(top, os::WM_LBUTTONDOWN, x, 110, MK_LBUTTON);
        InjectMouse(top, os::WM_LBUTTONUP, x, 110, 0);
    }
    guitest::pump();
    EXPECT_EQ(log(), (std::vector<std::string>{"click 11", "swallowed"}));
}

TEST_F(ClassEvents, DestroyRunsOnceWhetherCalledOrTheWindowGoesWithItsParent) {
    Usual owner = topLevel();
    Usual p = panel(owner);
    HWND h = windowHandleOf(p);
    // Calling DESTROY removes the window and logs once. The second panel goes when its owner's
    // handle is destroyed, and it also logs exactly once.
    rt::Send(p, Symbol("DESTROY"));
    EXPECT_FALSE(os::IsWindow(h));
    EXPECT_EQ(log(), std::vector<std::string>{"DESTROY"});
    log().clear();
    panel(owner);
    os::DestroyWindow(windowHandleOf(owner));
    EXPECT_EQ(log(), std::vector<std::string>{"DESTROY"});
}

TEST_F(ClassEvents, AnOwnerThatKeepsItsControlGoesWithItsWindow) {
    {
        // The owner keeps the child in CHILD and both are registered for AXIT. The window is
        // destroyed and both Usuals leave scope at the end of this block, so the forced collection
        // must finalise both. Sorting keeps the check free of their order.
        Usual owner = topLevel("EVHOLDER");
        Usual child = createEventWindow("EVCHILD", {owner, Usual(5), makePoint(0, 0), makeDimension(20, 20)});
        rt::IVarPut(owner, Symbol("CHILD"), child);
        rt::RegisterAxit(*owner.object());
        rt::RegisterAxit(*child.object());
        os::DestroyWindow(windowHandleOf(owner));
    }
    rt::CollectForced();
    std::sort(log().begin(), log().end());
    EXPECT_EQ(log(), (std::vector<std::string>{"gone EVCHILD", "gone EVHOLDER"}));
}

TEST_F(ClassEvents, ListBoxSelectComesFromListsOnlyWithTheControlEvent) {
    Usual dlg = createEventWindow("EVDIALOG", {Usual(), Usual("EVDLG"), Usual(false)});
    HWND h = windowHandleOf(dlg);
    made_.push_back(h);
    // Binds a COMBOBOX object to control 104 of the template and adds items with values -1 and 4;
    // with item 2 current, a CBN_SELCHANGE must log 4.
    Usual list = createEventWindow("COMBOBOX", {dlg, Usual(104)});
    for (auto [text, value] : {std::pair{"< Tutti >", -1}, std::pair{"4", 4}}) {
        Usual item[3] = {Usual(text), Usual(), Usual(value)};
        rt::Send(list, Symbol("ADDITEM"), item);
    }
    rt::IVarPut(list, Symbol("CURRENTITEMNO"), Usual(2));
    os::SendMessage(h, os::WM_COMMAND, os::MAKELONG(104, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(h, 104)));
    // A static text's double click carries the same code.
    os::SendMessage(h, os::WM_COMMAND, os::MAKELONG(103, 1), reinterpret_cast<LPARAM>(GetDlgItem(h, 103)));
    // Only the combo box's command reached LISTBOXSELECT; the static's command, with the same
    // notification code, did not.
    EXPECT_EQ(log(), std::vector<std::string>{"select 4"});
    rt::Send(dlg, Symbol("ENDDIALOG"));
}

TEST_F(ClassEvents, AWindowTimerTicksWithItsIdUntilStopped) {
    Usual owner = topLevel("EVOWNER");
    // Timers on the same owner get distinct ids, and a new timer is not running until START.
    Usual timer = createEventWindow("WINDOWTIMER", {owner, Usual(20)});
    Usual other = createEventWindow("WINDOWTIMER", {owner, Usual(20)});
    int id = int(get(timer, "ID").toInt64());
    EXPECT_NE(id, get(other, "ID").toInt64());
    EXPECT_FALSE(get(timer, "ISRUNNING").asLogic());
    EXPECT_TRUE(rt::Send(timer, Symbol("START")).asLogic());
    const std::string tick = "timer " + std::to_string(id);
    // Waits up to 200 rounds of at most 50 ms each, pumping messages between waits, until this
    // timer's id has ticked twice.
    for (int i = 0; i < 200 && std::count(log().begin(), log().end(), tick) < 2; ++i) {
        os::MsgWaitForMultipleObjects(0, nullptr, false, 50, os::QS_ALLINPUT);
        guitest::pump();
    }
    EXPECT_GE(std::count(log().begin(), log().end(), tick), 2) << "a periodic timer";
    // The other timer was never started, so its id never appears.
    EXPECT_EQ(std::count(log().begin(), log().end(), "timer " + std::to_string(get(other, "ID").toInt64())), 0);
    EXPECT_TRUE(rt::Send(timer, Symbol("STOP")).asLogic());
    // STOP succeeds only once. KillTimer then failing for the id shows that the system timer
    // itself was removed.
    EXPECT_FALSE(rt::Send(timer, Symbol("STOP")).asLogic());
    EXPECT_FALSE(os::KillTimer(windowHandleOf(owner), os::UINT_PTR(id))) << "nothing left running";
    // A timer without a window cannot start.
    Usual orphan = createEventWindow("WINDOWTIMER", {Usual(), Usual(20)});
    EXPECT_FALSE(rt::Send(orphan, Symbol("START")).asLogic());
}

TEST_F(ClassEvents, ATimerThatGoesStopsItself) {
    Usual owner = topLevel();
    HWND h = windowHandleOf(owner);
    os::UINT_PTR id;
    {
        // The only handle to the started timer leaves scope at the end of the block. KillTimer
        // then failing shows that the timer was stopped when the object went.
        Usual timer = createEventWindow("WINDOWTIMER", {owner, Usual(1000)});
        rt::Send(timer, Symbol("START"));
        id = os::UINT_PTR(get(timer, "ID").toInt64());
    }
    EXPECT_FALSE(os::KillTimer(h, id));
}

}  // namespace
