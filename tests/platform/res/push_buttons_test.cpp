/*
 * Tests the resource push-button classes on an off-screen GUI. A dialog is built from a registered
 * template, and its class defines the PBEXCEL and PBCOPIA methods. Three buttons are bound to the
 * dialog's items by their ids. The test checks their default captions, the captions and tooltips
 * set by hyper labels, and that a click calls the dialog method named by the button's label. Each
 * method call is recorded in a static list, which the test clears first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/tooltips.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/runtime.h"

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

namespace {

std::vector<std::string>& clicks() {
    // The list lives for the whole process and survives between tests, so a test must clear it
    // before it counts clicks.
    static std::vector<std::string> c;
    return c;
}

void setUpClasses() {
    gui::StartGui(gui::GuiMode::OffScreen);
    res::registerPushButtonClasses();
    // The class and the template are registered only once per process, while StartGui and the
    // button classes run on every call.
    static bool done = [] {
        // The chart data dialog's shape: a dialog whose methods the buttons name.
        rt::ClassBuilder("RESTESTDIALOG", "DIALOGWINDOW")
            .method("PBEXCEL", [](Object&, Args) { clicks().push_back("excel"); return Usual(); })
            .method("PBCOPIA", [](Object&, Args) { clicks().push_back("copia"); return Usual(); });
        gui::DialogTemplate t;
        t.style = os::WS_POPUP;
        t.cx = 200;
        t.cy = 60;
        // Items 201 and 202 have empty text, so the button classes supply their default captions;
        // item 203 keeps its own "Esci".
        t.items = {{"Button", "", 201, 0, 40, 50, 14, os::WS_VISIBLE},
                   {"Button", "", 202, 60, 40, 50, 14, os::WS_VISIBLE},
                   {"Button", "Esci", 203, 120, 40, 50, 14, os::WS_VISIBLE}};
        gui::RegisterDialogTemplate("RESTESTDLG", t);
        return true;
    }();
    (void)done;
}

void pump() {
    // Handles events until DoEvents returns zero or less, so anything the clicks left pending is
    // done before the list is checked.
    while (os::DoEvents() > 0) {
    }
}

Usual create(const char* cls, std::vector<Usual> args) { return rt::CreateInstance(Symbol(cls), args); }

}  // namespace

TEST(ResourcePushButtons, ShowCaptionAndTooltipAndCallTheDialogMethodOnClick) {
    setUpClasses();
    clicks().clear();
    Usual dlg = create("RESTESTDIALOG", {Usual(), Usual("RESTESTDLG"), Usual(false)});
    gui::HWND h = gui::windowHandleOf(dlg);
    ASSERT_NE(h, nullptr);
    Usual excel = create("HPBEXCEL", {dlg, Usual(201)});
    Usual copy = create("HPBCOPY", {dlg, Usual(202)});
    Usual close = create("HPBCLOSE", {dlg, Usual(203)});
    EXPECT_EQ(gui::windowHandleOf(excel), gui::GetDlgItem(h, 201));
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 201)), "Excel") << "default caption of an empty item";
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 202)), "Copia");
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 203)), "Esci") << "the item's own text stays";

    // Assigning a hyper label sets the button's caption and tooltip. Its first value names the
    // dialog method that a click calls.
    rt::IVarPut(excel, Symbol("HYPERLABEL"), gui::makeHyperLabel(Usual("PBEXCEL"), Usual("Excel"), Usual("Esporta in Excel")));
    rt::IVarPut(copy, Symbol("HYPERLABEL"),
                gui::makeHyperLabel(Usual("PBCOPIA"), Usual("Copia Dati"), Usual("Copia dati per foglio di calcolo")));
    // With an empty description the tooltip falls back to the caption, "Chiudi".
    rt::IVarPut(close, Symbol("HYPERLABEL"), gui::makeHyperLabel(Usual("PBNONE"), Usual("Chiudi"), Usual("")));
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 202)), "Copia Dati");
    EXPECT_EQ(gui::GetToolTipText(gui::GetDlgItem(h, 202)), "Copia dati per foglio di calcolo");
    EXPECT_EQ(gui::GetToolTipText(gui::GetDlgItem(h, 203)), "Chiudi") << "no description: the caption";

    os::SendMessage(gui::GetDlgItem(h, 202), gui::BM_CLICK, 0, 0);
    os::SendMessage(gui::GetDlgItem(h, 201), gui::BM_CLICK, 0, 0);
    os::SendMessage(gui::GetDlgItem(h, 203), gui::BM_CLICK, 0, 0);  // the dialog has no PBNONE: nothing happens
    pump();
    // Only the clicks on 202 and 201 called a method, and they are recorded in the order they were
    // sent.
    EXPECT_EQ(clicks(), (std::vector<std::string>{"copia", "excel"}));
    // Closes the dialog so no window stays open for the next test.
    rt::Send(dlg, Symbol("ENDDIALOG"), {});
}
