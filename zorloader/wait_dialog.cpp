/*
 * Defines, a single time per process, the wait dialog's runtime classes, its dialog template and
 * the icon pictures, and wraps one dialog instance in WaitDialog. WaitDialog forwards each call to
 * a method of the WWAIT object only while that object has a window, and mirrors the status text
 * and the progress position on one terminal line that it redraws in place with a carriage return
 * and an erase-line. WWAIT's INIT makes the four controls from the template ids and keeps them in
 * instance variables that its other methods read; its ENDDIALOG clears them. Every text passes
 * through shownText before it reaches the dialog or the terminal, and the terminal copy is
 * converted from Windows-1252 to UTF-8.
 */
#include "zorloader/wait_dialog.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"
#include "platform/os/code_page.h"
#include "platform/os/message_queue.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "zorloader/shown_text.h"

namespace zorloader {
namespace {

using rt::Args;
using rt::Object;
using rt::Symbol;
using rt::Usual;

// These ids must match the items of the WWAIT template, since wwaitInit binds each control to its
// item by id.
constexpr int kIdProgress = 100, kIdStatus = 101, kIdIcon = 102, kIdText = 103;
// Window message numbers, compared with the MESSAGE field of the event in transparentIconDispatch.
constexpr gui::UINT kPaint = 0x000F, kEraseBackground = 0x0014, kPrintClient = 0x0317;
// The longest terminal line that drawTerminalLine writes, in bytes; longer lines are cut to this
// length.
constexpr int kTerminalWidth = 100;

Usual self(Object& o) { return Usual(rt::ObjectRef(&o)); }
// Reads the instance variable straight from the object's slot, without sending a message.
Usual field(Object& o, const char* name) { return *o.ivarSlot(Symbol(name)); }

// Controls are gone once the dialog ended: what is sent to them then has no effect.
void setField(const Usual& control, const char* name, const Usual& value) {
    if (control.isObject()) rt::IVarPut(control, Symbol(name), value);
}
void setText(const Usual& control, std::string_view text) { setField(control, "VALUE", Usual(text)); }

// A picture of `size` pixels: a rounded square of `fill` with a white mark.
std::vector<uint32_t> iconPixels(int size, uint32_t fill, bool arrow) {
    // Every pixel starts at 0, so pixels outside the rounded square keep that value.
    std::vector<uint32_t> px(size_t(size * size), 0);
    // The corner radius is a fifth of the side, which gives 6 for a side of 32.
    int r = size / 5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // dx and dy are the distances from the centre of the nearest corner circle, and 0
            // along the straight edges; with size 32 and r 6, x 0 gives 6 and x 31 gives 31 - 25 =
            // 6.
            int dx = x < r ? r - x : x >= size - r ? x - (size - r - 1) : 0;
            int dy = y < r ? r - y : y >= size - r ? y - (size - r - 1) : 0;
            // A pixel beyond the radius of its corner circle stays 0, which is what rounds the
            // corners.
            if (dx * dx + dy * dy > r * r) continue;
            uint32_t c = fill;
            int mid = size / 2;
            if (arrow) {
                // A downward arrow: a stem and a head.
                bool stem = x >= mid - size / 10 && x <= mid + size / 10 && y >= size / 5 && y < size * 3 / 5;
                int headY = y - size * 3 / 5;
                // For size 32 the head covers rows 19 to 26, and its half width narrows from 8 to
                // 1.
                bool head = headY >= 0 && headY < size / 4 && std::abs(x - mid) <= size / 4 - headY;
                if (stem || head) c = 0xFFFFFFFF;
            } else if (y >= size / 3 && y < size / 3 + 2 && x > r && x < size - r) {
                c = 0xFFFFFFFF;
            }
            px[size_t(y * size + x)] = c;
        }
    }
    return px;
}

void registerIcons() {
    constexpr int s = 32;
    // Each picture is registered at 32 by 32, while POSTINIT asks for APP_ICO at 24 by 24.
    gui::RegisterIconResource(kIconModule, "APP_ICO", s, s, iconPixels(s, 0xFF1F4FB0, true));
    const struct {
        const char* name;
        uint32_t fill;
    } files[] = {{"FILE_EXE", 0xFF2E7D32}, {"FILE_RPT", 0xFF6A1B9A}, {"FILE_DLL", 0xFF00838F},
                 {"FILE_UNK", 0xFF757575}, {"FILE_ERR", 0xFFC62828}};
    for (const auto& f : files) gui::RegisterIconResource(kIconModule, f.name, s, s, iconPixels(s, f.fill, false));
}

void registerTemplate() {
    gui::DialogTemplate t;
    t.style = os::WS_POPUP | gui::DS_CENTER | gui::DS_3DLOOK | gui::DS_SETFONT;
    t.x = 102;
    t.y = 94;
    t.cx = 271;
    t.cy = 54;
    t.caption = "KARNEX LOADER";
    t.fontFace = "MS Shell Dlg";
    t.pointSize = 8;
    // Each item gives class, text, id, x, y, width, height and style; the icon (x 3) sits left of
    // the status text (x 24), with the progress bar at y 27 and the lower text at y 41 under both.
    t.items = {{"msctls_progress32", "", kIdProgress, 0, 27, 270, 13, os::WS_VISIBLE | gui::PBS_SMOOTH},
               {"Static", "", kIdStatus, 24, 0, 240, 26, os::WS_VISIBLE | gui::SS_CENTER | gui::SS_NOPREFIX},
               {"Static", "", kIdIcon, 3, 0, 19, 16, os::WS_VISIBLE | gui::SS_ICON},
               {"Static", "#", kIdText, 1, 41, 264, 12, os::WS_VISIBLE | gui::SS_CENTER | gui::SS_NOPREFIX}};
    // The template is registered under the name that wwaitInit passes to DIALOGWINDOW's INIT.
    gui::RegisterDialogTemplate("WWAIT", t);
}

Usual transparentIconDispatch(Object& o, Args a) {
    Usual me = self(o);
    Usual ev = rt::arg(a, 0);
    auto message = gui::UINT(rt::IVarGet(ev, Symbol("MESSAGE")).toInt64());
    gui::HWND h = gui::windowHandleOf(me);
    // Paint and print-client messages are drawn here in full, so the base FIXEDICON dispatch never
    // paints them.
    if (h && (message == kPaint || message == kPrintClient)) {
        gui::PAINTSTRUCT ps;
        gui::HDC dc = gui::BeginPaint(h, &ps);
        // Each window paints its own surface here, so what shows around the
        // icon is the brush the dialog gives its static controls.
        auto brush = reinterpret_cast<gui::HBRUSH>(os::SendMessage(
            os::GetParent(h), gui::WM_CTLCOLORSTATIC, reinterpret_cast<gui::WPARAM>(dc), reinterpret_cast<gui::LPARAM>(h)));
        // When the parent gives no brush, the background is not filled.
        if (brush) {
            gui::RECT client;
            gui::GetClientRect(h, &client);
            gui::FillRect(dc, &client, brush);
        }
        auto icon = reinterpret_cast<gui::HICON>(os::SendMessage(h, gui::STM_GETICON, 0, 0));
        gui::SIZE size{0, 0};
        // The icon is drawn at its own size at the top-left corner; an icon without a handle or
        // without a known size is not drawn.
        if (icon && gui::GetIconSize(icon, &size)) gui::DrawIconEx(dc, 0, 0, icon, size.cx, size.cy, 0, nullptr, 3);
        gui::EndPaint(h, &ps);
        // A painted message gets 0 as the event's answer.
        rt::IVarPut(me, Symbol("EVENTRETURNVALUE"), Usual(0));
        return Usual(1);
    }
    if (h && message == kEraseBackground) {
        // Nothing is erased: the dialog's brush shows around the icon.
        rt::IVarPut(me, Symbol("EVENTRETURNVALUE"), Usual(1));
        return Usual(1);
    }
    // Every other message, and any message that arrives while there is no window handle, goes to
    // the base class.
    return gui::SendSuper(o, "FIXEDICON", Symbol("DISPATCH"), a);
}

// Makes a control of class cls tied to the template item id on the owner dialog.
Usual control(const char* cls, const Usual& owner, int id) {
    std::vector<Usual> args{owner, Usual(id)};
    return rt::CreateInstance(Symbol(cls), rt::Args(args.data(), args.size()));
}

Usual wwaitInit(Object& o, Args a) {
    // The arguments to DIALOGWINDOW's INIT are the owner given to WWAIT, the template name and
    // false.
    std::vector<Usual> args{rt::arg(a, 0), Usual("WWAIT"), Usual(false)};
    // The base INIT runs before any control is made on the dialog.
    gui::SendSuper(o, "DIALOGWINDOW", Symbol("INIT"), rt::Args(args.data(), args.size()));
    Usual me = self(o);
    Usual progress = control("PROGRESSBAR", me, kIdProgress);
    Usual status = control("FIXEDTEXT", me, kIdStatus);
    Usual icon = control("TRANSPARENTFIXEDICON", me, kIdIcon);
    Usual text = control("FIXEDTEXT", me, kIdText);
    *o.ivarSlot(Symbol("OPROGRESS")) = progress;
    *o.ivarSlot(Symbol("OSTATUS")) = status;
    *o.ivarSlot(Symbol("OICON")) = icon;
    *o.ivarSlot(Symbol("OTEXT")) = text;
    rt::IVarPut(me, Symbol("CAPTION"), Usual("KARNEX LOADER"));
    rt::IVarPut(me, Symbol("BACKGROUND"), gui::makeBrush(gui::RGB(94, 146, 253)));
    rt::IVarPut(progress, Symbol("BARCOLOR"), gui::makeColor(0, 128, 192));
    rt::IVarPut(progress, Symbol("BACKCOLOR"), gui::makeColor(255, 255, 255));
    rt::IVarPut(status, Symbol("FOREGROUND"), gui::makeColor(255, 255, 255));
    rt::IVarPut(status, Symbol("FONT"), gui::makeFont(12, "Arial", true));
    rt::IVarPut(text, Symbol("FOREGROUND"), gui::makeColor(255, 255, 255));
    // POSTINIT is sent last, once OICON holds the control that it fills.
    rt::Send(me, Symbol("POSTINIT"));
    return me;
}

void defineClasses() {
    gui::RegisterWindowClasses();
    registerIcons();
    registerTemplate();
    // TRANSPARENTFIXEDICON overrides DISPATCH and nothing else.
    rt::ClassBuilder("TRANSPARENTFIXEDICON", "FIXEDICON").method("DISPATCH", transparentIconDispatch);
    rt::ClassBuilder("WWAIT", "DIALOGWINDOW")
        .ivars({"OPROGRESS", "OSTATUS", "OICON", "OTEXT"})
        .method("INIT", wwaitInit)
        .method("POSTINIT",
                [](Object& o, Args) {
                    gui::HICON icon = gui::LoadIconResource(kIconModule, "APP_ICO", 24, 24);
                    setField(field(o, "OICON"), "ICON", gui::makeIcon(icon));
                    return Usual();
                })
        .method("SETTIT",
                [](Object& o, Args a) {
                    // A caption that is not a string becomes an empty caption.
                    rt::IVarPut(self(o), Symbol("CAPTION"), rt::arg(a, 0).isString() ? rt::arg(a, 0) : Usual(""));
                    return Usual();
                })
        .method("SETPROG",
                [](Object& o, Args a) {
                    // SETPROG reads its text from the second argument; WaitDialog::SetProg passes
                    // an empty first argument.
                    setText(field(o, "OSTATUS"), rt::arg(a, 1).str());
                    // Handles pending messages so that the new text shows while the caller keeps
                    // working.
                    DoEvents();
                    return Usual();
                })
        .method("SETPROG2",
                [](Object& o, Args a) {
                    // The position is set as a 32-bit integer and is not clamped here, unlike the
                    // terminal bar.
                    setField(field(o, "OPROGRESS"), "POSITION", Usual(int32_t(rt::arg(a, 0).toInt64())));
                    return Usual();
                })
        .method("SETTXT",
                [](Object& o, Args a) {
                    setText(field(o, "OTEXT"), rt::arg(a, 0).str());
                    DoEvents();
                    return Usual();
                })
        .method("SETERROR",
                [](Object& o, Args a) {
                    Usual status = field(o, "OSTATUS");
                    // Nothing sets the colour back, so after this call later SETPROG texts also
                    // show in red.
                    setField(status, "FOREGROUND", gui::makeColor(255, 0, 0));
                    setText(status, rt::arg(a, 0).str());
                    DoEvents();
                    return Usual();
                })
        .method("ENDDIALOG",
                [](Object& o, Args a) {
                    // The base ENDDIALOG runs before the controls are dropped.
                    Usual r = gui::SendSuper(o, "DIALOGWINDOW", Symbol("ENDDIALOG"), a);
                    // The controls hold the dialog as their owner: dropping them
                    // here breaks the cycle once the windows are gone.
                    for (const char* name : {"OPROGRESS", "OSTATUS", "OICON", "OTEXT"}) *o.ivarSlot(Symbol(name)) = Usual();
                    return r;
                })
        .method("SETICO", [](Object&, Args) { return Usual(); })
        .method("PBDETAILS", [](Object&, Args) { return Usual(); });
}

std::string utf8(std::string_view text) {
    // A text that the conversion cannot handle is written unchanged.
    return os::convertCodePage(text, 1252, os::CP_UTF8).value_or(std::string(text));
}

}  // namespace

void registerWaitDialogClasses() {
    // call_once makes repeated and concurrent calls define everything a single time.
    static std::once_flag once;
    std::call_once(once, defineClasses);
}

void DoEvents() { os::DoEvents(); }

void MakeRoundCnt(const rt::Usual& window, int width, int height) {
    gui::HWND h = gui::windowHandleOf(window);
    if (!h) return;
    gui::RECT outer, client;
    gui::GetWindowRect(h, &outer);
    gui::GetClientRect(h, &client);
    // In client coordinates the window's top-left corner is negative when the window has a frame.
    gui::POINT tl{outer.left, outer.top}, br{outer.right, outer.bottom};
    gui::ScreenToClient(h, &tl);
    gui::ScreenToClient(h, &br);
    // Both rectangles shifted so that the outer one starts at (0, 0).
    int dx = -tl.x, dy = -tl.y;
    // For a 200 by 100 window with a 192 by 72 client area at (4, 24), tl is (-4, -24) and br is
    // (196, 76), so shape covers 200 by 100 and round ends at 196 by 96.
    gui::HRGN shape = gui::CreateRectRgn(0, 0, br.x + dx, br.y + dy);
    gui::HRGN round = gui::CreateRoundRectRgn(0, 0, client.right + dx, client.bottom + dy, width, height);
    // Only the part inside the rounded rectangle is kept, because round lies within shape.
    gui::CombineRgn(shape, shape, round, gui::RGN_AND);
    // round is not needed after the combine, and shape is handed to the window.
    gui::DeleteObject(round);
    gui::SetWindowRgn(h, shape, true);
}

void MakeRound(const rt::Usual& window) { MakeRoundCnt(window, kRoundCorner, kRoundCorner); }

std::FILE* terminalFor() {
    const char* setting = std::getenv("ZOR_LOADER_TERMINAL");
    if (setting && std::string_view(setting) == "0") return nullptr;
    if (setting && std::string_view(setting) == "1") return stderr;
    // Any other value, or no value, falls back to whether stderr is a terminal.
    return ::isatty(STDERR_FILENO) ? stderr : nullptr;
}

WaitDialog::WaitDialog(std::FILE* terminal) : terminal_(terminal) {
    // Registering first means the first WaitDialog defines the classes that CreateInstance needs.
    registerWaitDialogClasses();
    dialog_ = rt::CreateInstance(Symbol("WWAIT"));
}

WaitDialog::~WaitDialog() {
    // Ends the progress line that drawTerminalLine leaves open, but only when a status text is
    // held.
    if (terminal_ && !status_.empty()) std::fputc('\n', terminal_);
    EndDialog();
}

// This is the test that every method below uses to do nothing once the dialog has no window.
bool WaitDialog::open() const { return gui::windowHandleOf(dialog_) != nullptr; }

void WaitDialog::send(const char* method, rt::Usual a, rt::Usual b) {
    if (!open()) return;
    // Two arguments are always passed, and the unused ones are empty.
    rt::Usual args[2] = {std::move(a), std::move(b)};
    rt::Send(dialog_, Symbol(method), args);
}

void WaitDialog::Show() {
    if (open()) rt::Send(dialog_, Symbol("SHOW"));
}

void WaitDialog::SetTit(std::string_view text) { send("SETTIT", Usual(shownText(text))); }

void WaitDialog::SetProg(std::string_view text) {
    if (!open()) return;
    std::string shown = shownText(text);
    send("SETPROG", Usual(), Usual(shown));
    // The status is kept so that SetProg2 can redraw the terminal line when only the position
    // changes.
    status_ = std::move(shown);
    drawTerminalLine();
}

void WaitDialog::SetProg2(int position) {
    if (!open()) return;
    send("SETPROG2", Usual(int32_t(position)));
    // The unclamped position is stored; drawTerminalLine clamps its own copy.
    position_ = position;
    drawTerminalLine();
}

void WaitDialog::SetTxt(std::string_view text) {
    if (!open()) return;
    std::string shown = shownText(text);
    send("SETTXT", Usual(shown));
    if (terminal_) {
        // Clears the progress line, writes the text as a line of its own, and then redraws the
        // progress line below it.
        std::fprintf(terminal_, "\r\033[K%s\n", utf8(shown).c_str());
        drawTerminalLine();
    }
}

void WaitDialog::SetError(std::string_view text) {
    if (!open()) return;
    std::string shown = shownText(text);
    send("SETERROR", Usual(shown));
    if (terminal_) {
        // Works as SetTxt does, but writes the text in red and resets the attributes afterwards.
        std::fprintf(terminal_, "\r\033[K\033[31m%s\033[0m\n", utf8(shown).c_str());
        drawTerminalLine();
    }
}

// SETICO ignores the code.
void WaitDialog::SetIco(int code) { send("SETICO", Usual(int32_t(code))); }

bool WaitDialog::Snapshot(const std::string& path) {
    gui::HWND h = gui::windowHandleOf(dialog_);
    if (!h) return false;
    // Pending messages are handled first, so the picture shows the latest texts.
    DoEvents();
    return gui::SaveWindowPng(h, path);
}

void WaitDialog::EndDialog() {
    if (open()) rt::Send(dialog_, Symbol("ENDDIALOG"));
}

void WaitDialog::BreakTerminalLine() {
    // Only clears the line; the next drawTerminalLine redraws it.
    if (terminal_) std::fputs("\r\033[K", terminal_);
}

void WaitDialog::drawTerminalLine() {
    if (!terminal_) return;
    constexpr int bar = 30;
    // The value is clamped to 0..100 for the bar, while the dialog got it as given.
    int pos = position_ < 0 ? 0 : position_ > 100 ? 100 : position_;
    // For example, 45 gives 45 * 30 / 100 = 13 marks and 17 dots.
    int filled = pos * bar / 100;
    std::string line = "[" + std::string(size_t(filled), '#') + std::string(size_t(bar - filled), '.') + "] ";
    line += std::to_string(pos) + "% " + utf8(status_);
    if (line.size() > size_t(kTerminalWidth)) line.resize(size_t(kTerminalWidth));
    std::fprintf(terminal_, "\r\033[K%s", line.c_str());
    std::fflush(terminal_);
}

}  // namespace zorloader
