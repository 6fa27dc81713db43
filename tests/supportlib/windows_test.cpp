// Window helpers on class-library window objects (StayOnTop, WinCenter), the
// message boxes and the debugger output line.
#include <string>
#include <vector>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/os/message_box.h"
#include "tests/supportlib/gui_fixture.h"

namespace supporttest {
namespace {

using namespace supportlib;
using rt::Symbol;

// Fixture that adds the window classes to what GuiTest sets up and keeps every window made through
// create(), so TearDown can destroy each one.
class Windows : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        gui::RegisterWindowClasses();
    }
    void TearDown() override {
        // DESTROY goes to each window before GuiTest::TearDown runs, so no window outlives the GUI
        // fixture, even when a test stops at a failed assertion.
        for (Usual& w : objects_) rt::Send(w, Symbol("DESTROY"));
        objects_.clear();
        GuiTest::TearDown();
    }
    // Makes an instance of the named class with the given constructor arguments and records it for
    // TearDown before returning it.
    Usual create(const char* cls, std::vector<Usual> args) {
        Usual w = rt::CreateInstance(Symbol(cls), args);
        objects_.push_back(w);
        return w;
    }
    // The window's rectangle as the platform reports it for the object's handle.
    static gui::RECT rectOf(const Usual& w) {
        gui::RECT r;
        gui::GetWindowRect(gui::windowHandleOf(w), &r);
        return r;
    }
    std::vector<Usual> objects_;
};

// The window is first placed at (30,40) with size 200x100. After StayOnTop its rectangle must
// still be {30,40,230,140}, so only the topmost style may change. NIL answers FALSE, and the same
// function is also reached by name through CallFunction.
TEST_F(Windows, StayOnTopSetsTheTopmostFlagWithoutMovingTheWindow) {
    Usual w = create("WINDOW", {Usual()});
    HWND h = gui::windowHandleOf(w);
    gui::SetWindowPos(h, nullptr, 30, 40, 200, 100, gui::SWP_NOZORDER);
    EXPECT_TRUE(StayOnTop(w));
    EXPECT_TRUE(os::GetWindowLong(h, os::GWL_EXSTYLE) & gui::WS_EX_TOPMOST);
    gui::RECT r = rectOf(w);
    EXPECT_EQ(r, (gui::RECT{30, 40, 230, 140}));
    EXPECT_FALSE(StayOnTop(Usual())) << "no window";
    Usual byName[1] = {w};
    EXPECT_TRUE(rt::CallFunction(Symbol("STAYONTOP"), byName).asLogic());
}

TEST_F(Windows, WinCenterUsesTheScreenOrTheOwner) {
    // Screen size, read once so every expectation below can be written in terms of it.
    const int sw = gui::GetSystemMetrics(gui::SM_CXSCREEN), sh = gui::GetSystemMetrics(gui::SM_CYSCREEN);
    // No owner: the screen's centre.
    Usual lone = create("WINDOW", {Usual()});
    // SIZE is set on the object rather than on the handle, so WinCenter has to take the size from
    // the object.
    rt::IVarPut(lone, Symbol("SIZE"), gui::makeDimension(300, 201));
    WinCenter(lone);
    gui::RECT r = rectOf(lone);
    EXPECT_EQ(r.left, sw / 2 - 150);
    // The odd height 201 shows that the half is taken by integer division, 201 / 2 = 100, before
    // it is subtracted from the screen's half.
    EXPECT_EQ(r.top, sh - (sh / 2 - 100) - 201) << "origins count upwards from the bottom";

    // The application object as owner (a subclass of App counts too): the screen again.
    static bool appClass = [] {
        // The static initialiser runs ClassBuilder only the first time this test body runs, so the
        // subclass is defined once per process.
        rt::ClassBuilder("SUPPORTTESTAPP", "APP");
        return true;
    }();
    (void)appClass;
    Usual app = rt::CreateInstance(Symbol("SUPPORTTESTAPP"));
    Usual owned = create("WINDOW", {app});
    rt::IVarPut(owned, Symbol("SIZE"), gui::makeDimension(100, 60));
    WinCenter(owned);
    EXPECT_EQ(rectOf(owned).left, sw / 2 - 50);

    // A control: centred in its owner window.
    Usual owner = create("WINDOW", {Usual()});
    rt::IVarPut(owner, Symbol("SIZE"), gui::makeDimension(400, 300));
    // Arguments are the owner, id 1, origin (0,0) and size 100x61. Centred in a 400x300 owner,
    // left is (400 - 100) / 2 = 150. Vertically the bottom-up rule gives 300 - (300/2 - 61/2) -
    // 61, with 61/2 = 30.
    Usual child = create("CUSTOMCONTROL", {owner, Usual(1), gui::makePoint(0, 0), gui::makeDimension(100, 61)});
    WinCenter(child);
    gui::RECT c = rectOf(child), o = rectOf(owner);
    EXPECT_EQ(c.left - o.left, 150);
    EXPECT_EQ(c.top - o.top, 300 - (150 - 30) - 61);
}

TEST_F(Windows, MessageBoxesAndDebugOutput) {
    std::vector<os::MessageBoxRequest> seen;
    // The hook stands in for the real box. It records each request and answers IDCANCEL, so each
    // return value shows that the helper passes the box's answer through.
    auto previous = os::setMessageBoxHook([&](const os::MessageBoxRequest& r) {
        seen.push_back(r);
        return int(os::IDCANCEL);
    });
    EXPECT_EQ(ShowMyError(Usual("Archivio non trovato")).asInt(), os::IDCANCEL);
    EXPECT_EQ(DebugMsg(Usual("nRec = 12")).asInt(), os::IDCANCEL);
    EXPECT_EQ(rt::MacroEval("ShowMyError('per nome')").asInt(), os::IDCANCEL);
    // The previous hook is restored before the ASSERT below, so a failed size check cannot leave
    // the recorder installed.
    os::setMessageBoxHook(previous);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].caption, "Error");
    EXPECT_EQ(seen[0].text, "Archivio non trovato");
    EXPECT_EQ(seen[0].style, 16u) << "the stop icon";
    EXPECT_EQ(seen[0].owner, 0u);
    EXPECT_EQ(seen[1].caption, "Debugging...");
    EXPECT_EQ(seen[1].text, "nRec = 12");
    EXPECT_EQ(seen[1].style, unsigned(os::MB_OK | os::MB_ICONINFORMATION));
    EXPECT_EQ(seen[2].text, "per nome");

    std::vector<std::string> lines;
    // Each debugger line goes to the sink. The old sink is put back straight after the two calls.
    auto sink = rt::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    OutputDebugStr(Usual("passo 1"));
    rt::MacroEval("OutputDebugStr('passo 2')");
    rt::setTraceSink(sink);
    EXPECT_EQ(lines, (std::vector<std::string>{"passo 1", "passo 2"}));
}

}  // namespace
}  // namespace supporttest
