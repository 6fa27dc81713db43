// Paint time of the bar chart: a 600 x 400 control with 10, 100 and 1,000 rows of
// three series, painted whole (the window's paint message handled at once), as
// horizontal bars, vertical bars and lines.
#include <benchmark/benchmark.h>

#include <string>

#include "dizudar/dizudar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"
#include "platform/runtime/runtime.h"

namespace {

using rt::Symbol;
using rt::Usual;

// The owner window and the chart object are kept as runtime values for the whole benchmark; hwnd
// is the chart's own window, the one repainted in each timed iteration.
struct Chart {
    Usual owner, chart;
    gui::HWND hwnd = nullptr;
};

Chart makeChart(int rows, const char* type) {
    gui::StartGui(gui::GuiMode::OffScreen);
    dizudar::registerDizudar();
    Chart c;
    c.owner = rt::CreateInstance(Symbol("WINDOW"));
    gui::HWND top = gui::windowHandleOf(c.owner);
    gui::MoveWindow(top, 0, 0, 640, 440, false);
    gui::ShowWindow(top, gui::SW_SHOW);
    gui::RECT client;
    gui::GetClientRect(top, &client);
    // The chart's point puts its y at the owner's client bottom minus the chart's 400-pixel
    // height; with a client bottom of 420 it is 20.
    Usual args[4] = {c.owner, Usual(100), gui::makePoint(0, client.bottom - 400), gui::makeDimension(600, 400)};
    c.chart = rt::CreateInstance(Symbol("CCBARGRAPH"), args);
    c.hwnd = gui::windowHandleOf(c.chart);
    rt::Array data;
    // Each row is {caption, {three values}}, and the modulo keeps the second value between 500 and
    // 1399. The third is 0 on every fifth row, so row i = 5 gives {"Cliente 6", {1035, 565, 0}},
    // and i = 100 gives {"Cliente 101", {1700, 900, 0}}.
    for (int i = 0; i < rows; ++i)
        data.push_back(Usual(rt::Array{Usual("Cliente " + std::to_string(i + 1)),
                                       Usual(rt::Array{Usual(1000 + i * 7), Usual(500 + (i * 13) % 900), Usual(i % 5 == 0 ? 0 : 250 + i)})}));
    Usual kind[2] = {Usual(Symbol("GRAPH_TYPE")), Usual(Symbol(type))};
    rt::Send(c.chart, Symbol("SETPROPERTY"), kind);
    Usual legend[1] = {Usual(rt::Array{Usual("2022"), Usual("2023"), Usual("2024")})};
    rt::Send(c.chart, Symbol("SETLEGEND"), legend);
    Usual set[2] = {Usual("Fatturato per cliente"), Usual(data)};
    rt::Send(c.chart, Symbol("SETDATA"), set);
    // Draining the queue here handles the paints caused by setup before timing starts, so the
    // first timed iteration does not pay for them.
    while (os::DoEvents() > 0) {
    }
    return c;
}

// Passing a null rectangle invalidates the whole client area without erasing it, and UpdateWindow
// then handles the paint message at once, so each iteration is exactly one full paint of the
// chart.
void paint(benchmark::State& state, const char* type) {
    Chart c = makeChart(int(state.range(0)), type);
    for (auto _ : state) {
        gui::InvalidateRect(c.hwnd, nullptr, false);
        os::UpdateWindow(c.hwnd);
    }
    state.SetItemsProcessed(state.iterations());
    // The owner window is destroyed only after timing ends, so teardown is not counted.
    os::DestroyWindow(gui::windowHandleOf(c.owner));
}

void BM_PaintHorizontalBars(benchmark::State& state) { paint(state, "HORIZONTAL_BARS"); }
void BM_PaintVerticalBars(benchmark::State& state) { paint(state, "VERTICAL_BARS"); }
void BM_PaintLines(benchmark::State& state) { paint(state, "LINES_2D"); }

// Each variant runs with 10, 100 and 1,000 rows and is reported in milliseconds.
BENCHMARK(BM_PaintHorizontalBars)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintVerticalBars)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLines)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
