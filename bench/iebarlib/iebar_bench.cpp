// The button bar's speed: one paint of a bar with 20 headers of 100 captioned
// items, as a header list and with a header open, beside the paint of an empty
// bar (background only); and one hover move from an item to the next, which
// redraws both on the window.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "iebarlib/iebar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gui_windows.h"
#include "platform/gui/icons.h"
#include "platform/os/message_queue.h"
#include "platform/runtime/runtime.h"

using rt::Symbol;
using rt::Usual;

namespace {

// The vector is taken by value, so the argument array that Args points into stays alive for the
// whole call.
Usual create(const char* cls, std::vector<Usual> args) {
    return rt::CreateInstance(Symbol(cls), rt::Args(args.data(), args.size()));
}

// The arguments are passed the same way as in create; with no arguments the method gets an empty
// list.
Usual send(const Usual& obj, const char* method, std::vector<Usual> args = {}) {
    return rt::Send(obj, Symbol(method), rt::Args(args.data(), args.size()));
}

// DoEvents is called until it reports nothing handled, so every queued message, paints included,
// is done on return.
void pump() {
    while (os::DoEvents() > 0) {
    }
}

// An owner window with a 200 x 600 bar: 20 headers of 100 items with images and captions.
struct Bar {
    Usual owner, bar;
    // The bar is placed at the owner's client bottom minus its 600-pixel height. The style is set
    // only after every header is added, and the final pump finishes the resulting layout and
    // painting before any benchmark times anything.
    explicit Bar(int headers, int items, const char* style) {
        gui::StartGui(gui::GuiMode::OffScreen);
        iebar::registerIEBarLib();
        owner = create("WINDOW", {});
        gui::HWND oh = gui::windowHandleOf(owner);
        gui::MoveWindow(oh, 0, 0, 240, 660, false);
        gui::ShowWindow(oh, gui::SW_SHOW);
        gui::RECT c;
        gui::GetClientRect(oh, &c);
        bar = create("IEBAR", {owner, Usual(1), gui::makePoint(0, c.bottom - 600), gui::makeDimension(200, 600)});
        // The image list holds one 32 x 32 icon made from a buffer filled with a single pixel
        // value, and every item below refers to image 1.
        Usual list = create("IMAGELIST", {Usual(1), gui::makeDimension(32, 32)});
        std::vector<uint32_t> px(32 * 32, 0xFFC83232u);
        send(list, "ADD", {gui::makeIcon(gui::CreateIconFromPixels(32, 32, px.data()))});
        rt::IVarPut(bar, Symbol("IMAGELIST"), list);
        for (int h = 1; h <= headers; ++h) {
            std::string hn = "H" + std::to_string(h);
            // Header symbols are H1, H2 and so on, and item symbols join the header's with the
            // item number, so item 2 of header 10 is H10_2.
            Usual hd = create("IEBARHEADER", {Usual(Symbol(hn)), Usual("Gruppo " + std::to_string(h)), Usual(), Usual(0)});
            for (int i = 1; i <= items; ++i)
                send(hd, "ADDITEM", {create("IEBARITEM", {Usual(Symbol(hn + "_" + std::to_string(i))),
                                                          Usual("Voce numero " + std::to_string(i) + " del gruppo"),
                                                          Usual(1), Usual()})});
            send(bar, "ADDHEADER", {hd});
        }
        rt::IVarPut(bar, Symbol("STYLE"), Usual(Symbol(style)));
        pump();
    }
    // Pumping after the destroy lets its messages be handled before the next benchmark builds a
    // new bar.
    ~Bar() {
        os::DestroyWindow(gui::windowHandleOf(owner));
        pump();
    }
    // The bar is switched to layout mode 1 and the named header is made active. The pump then
    // completes the resulting redraw outside the timed loop.
    void open(const char* header) {
        rt::IVarPut(bar, Symbol("LAYOUTMODE"), Usual(1));
        rt::IVarPut(bar, Symbol("ACTIVEHEADER"), Usual(Symbol(header)));
        pump();
    }
    // EXPOSE is sent straight to the bar with a nil argument, so one call is one paint, without
    // going through the message queue.
    void paint() { send(bar, "EXPOSE", {Usual()}); }
};

void BM_PaintHeaderList(benchmark::State& state) {
    Bar b(20, 100, "VEMSTYLE");
    for (auto _ : state) b.paint();
}
BENCHMARK(BM_PaintHeaderList)->Unit(benchmark::kMicrosecond);

void BM_PaintOpenHeader(benchmark::State& state) {
    static const char* styles[] = {"VEMSTYLE", "SKYPESTYLE", "MODERNSTYLE"};
    // DenseRange(0, 2) makes the argument an index into styles, and the same index labels the
    // result.
    Bar b(20, 100, styles[state.range(0)]);
    b.open("H10");
    for (auto _ : state) b.paint();
    state.SetLabel(styles[state.range(0)]);
}
BENCHMARK(BM_PaintOpenHeader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_PaintEmptyBar(benchmark::State& state) {
    // With no headers and no items, the construction loops add nothing, so this paint covers only
    // the background.
    Bar b(0, 0, "VEMSTYLE");
    for (auto _ : state) b.paint();
}
BENCHMARK(BM_PaintEmptyBar)->Unit(benchmark::kMicrosecond);

void BM_HoverMove(benchmark::State& state) {
    Bar b(20, 100, "MODERNSTYLE");
    b.open("H10");
    gui::HWND top = gui::windowHandleOf(b.owner);
    int y[2] = {50, 90};  // the first and second item rows
    int i = 0;
    for (auto _ : state) {
        // The expression i ^= 1 makes i go 1, 0, 1, ..., so the pointer alternates between y = 90
        // and y = 50. Each move changes the hovered item, and the pump inside the timed loop
        // includes the redraw of both items.
        gui::InjectMouse(top, os::WM_MOUSEMOVE, 100, y[i ^= 1], 0);
        pump();
    }
}
BENCHMARK(BM_HoverMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
