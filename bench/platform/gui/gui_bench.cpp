// Painting an 800 x 600 picture of 1,000 filled shapes and 200 texts into a memory
// bitmap and copying it to a target bitmap in one transfer, as the controls paint.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/gdi.h"

using namespace gui;

// Only the per-frame work is timed. The target DC, its 800 x 600 bitmap and the font are made
// once, outside the loop. Each iteration makes, paints, copies and frees its own memory DC and
// bitmap.
static void BM_PaintShapesAndTexts(benchmark::State& state) {
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(screen, 800, 600);
    HGDIOBJ oldTarget = SelectObject(screen, target);
    // The negative height asks for the font by character height, 11 units. It is selected into
    // each frame's memory DC and deleted only after the loop.
    HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    for (auto _ : state) {
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bm = CreateCompatibleBitmap(screen, 800, 600);
        HGDIOBJ oldBm = SelectObject(mem, bm);
        HBRUSH back = CreateSolidBrush(RGB(255, 255, 240));
        RECT all{0, 0, 800, 600};
        FillRect(mem, &all, back);
        DeleteObject(back);
        for (int i = 0; i < 1000; ++i) {
            // Colours and places come from i, so every run paints the same picture. For i = 5 the
            // brush is RGB(185, 199, 65) and the shape is an ellipse at (265, 145).
            HBRUSH b = CreateSolidBrush(RGB(i * 37 % 256, i * 91 % 256, i * 13 % 256));
            HGDIOBJ old = SelectObject(mem, b);
            int x = i * 53 % 760, y = i * 29 % 560;
            switch (i % 4) {
                case 0: Rectangle(mem, x, y, x + 40, y + 30); break;
                case 1: Ellipse(mem, x, y, x + 36, y + 36); break;
                case 2: RoundRect(mem, x, y, x + 40, y + 24, 8, 8); break;
                default: Pie(mem, x, y, x + 40, y + 40, x + 40, y + 20, x + 20, y); break;
            }
            // The previous brush goes back in before the new one is deleted, so the DC never holds
            // a deleted object.
            SelectObject(mem, old);
            DeleteObject(b);
        }
        HGDIOBJ oldFont = SelectObject(mem, font);
        // Transparent mode leaves the pixels around each glyph as painted, so texts drawn over
        // shapes do not clear a box behind them.
        SetBkMode(mem, TRANSPARENT);
        for (int i = 0; i < 200; ++i) {
            std::string text = "Cliente " + std::to_string(i) + ": 1.234.567";
            RECT r{i * 97 % 700, i * 41 % 580, i * 97 % 700 + 100, i * 41 % 580 + 16};
            DrawText(mem, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_LEFT);
        }
        SelectObject(mem, oldFont);
        // One transfer copies the finished picture to the target.
        BitBlt(screen, 0, 0, 800, 600, mem, 0, 0, SRCCOPY);
        // The bitmap the DC started with is selected back before bm is deleted and the DC is
        // freed.
        SelectObject(mem, oldBm);
        DeleteObject(bm);
        DeleteDC(mem);
    }
    DeleteObject(font);
    SelectObject(screen, oldTarget);
    DeleteObject(target);
    DeleteDC(screen);
}
BENCHMARK(BM_PaintShapesAndTexts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
