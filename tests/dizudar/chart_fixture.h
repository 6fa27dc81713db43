// The charts' test bench: the off-screen GUI, a host window, pictures of a window
// saved as PNG files and read back pixel by pixel, and checks of texts by the ink
// inside their box.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dizudar/dizudar.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"
#include "platform/runtime/runtime.h"

namespace charttest {

using gui::COLORREF;
using rt::Symbol;
using rt::Usual;

inline Usual create(const char* cls, std::vector<Usual> args) { return rt::CreateInstance(Symbol(cls), args); }
inline Usual send(const Usual& o, const char* m, std::vector<Usual> args = {}) { return rt::Send(o, Symbol(m), args); }
inline Usual get(const Usual& o, const char* name) { return rt::IVarGet(o, Symbol(name)); }
inline void put(const Usual& o, const char* name, const Usual& v) { rt::IVarPut(o, Symbol(name), v); }
inline Usual list(std::vector<Usual> items) {
    rt::Array a;
    for (Usual& i : items) a.push_back(i);
    return Usual(a);
}
inline Usual row(const char* label, std::vector<Usual> values) { return list({Usual(label), list(std::move(values))}); }

inline void pump() {
    while (os::DoEvents() > 0) {
    }
}

// A PNG file read back: 8-bit RGB(A) pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    static Picture load(const std::string& path) {
        Picture p;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return p;
        p.width = int(image.width);
        p.height = int(image.height);
        for (size_t i = 0; i + 2 < buffer.size(); i += 3) p.pixels.push_back(gui::RGB(buffer[i], buffer[i + 1], buffer[i + 2]));
        return p;
    }

    // Pixels in the box (left, top inclusive) that are ink: far from the background
    // colours given.
    int ink(gui::RECT box, std::vector<COLORREF> backgrounds) const {
        int n = 0;
        for (int y = std::max(0, int(box.top)); y < std::min(height, int(box.bottom)); ++y)
            for (int x = std::max(0, int(box.left)); x < std::min(width, int(box.right)); ++x) {
                bool plain = false;
                for (COLORREF b : backgrounds) plain = plain || near(at(x, y), b, 60);
                n += !plain;
            }
        return n;
    }

    static bool near(COLORREF a, COLORREF b, int tolerance) {
        return std::abs(gui::GetRValue(a) - gui::GetRValue(b)) <= tolerance &&
               std::abs(gui::GetGValue(a) - gui::GetGValue(b)) <= tolerance &&
               std::abs(gui::GetBValue(a) - gui::GetBValue(b)) <= tolerance;
    }
};

// A pixel of a horizontal gradient from c to its 1.3-lighter shade.
inline bool inGradient(COLORREF px, COLORREF c) {
    auto within = [](int v, int from) {
        int to = from + int((255 - from) * 0.3 + 0.5);
        return v >= from - 1 && v <= to + 1;
    };
    return within(gui::GetRValue(px), gui::GetRValue(c)) && within(gui::GetGValue(px), gui::GetGValue(c)) &&
           within(gui::GetBValue(px), gui::GetBValue(c));
}

inline constexpr COLORREF kChartBackground = gui::RGB(255, 255, 240);
inline constexpr COLORREF kGrid = gui::RGB(170, 170, 170);
inline constexpr COLORREF kRed = gui::RGB(200, 0, 0), kGreen = gui::RGB(0, 160, 0), kBlue = gui::RGB(0, 0, 200);

class ChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::StartGui(gui::GuiMode::OffScreen);
        dizudar::registerDizudar();
        // DIZUDAR_PICTURES names a folder that keeps the pictures for a person to look at.
        const char* keep = std::getenv("DIZUDAR_PICTURES");
        keep_ = keep && *keep;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = keep_ ? std::filesystem::path(keep) / name
                     : std::filesystem::temp_directory_path() / ("dizudar_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (os::IsWindow(*it)) os::DestroyWindow(*it);
        pump();
        std::error_code ec;
        if (!keep_) std::filesystem::remove_all(dir_, ec);
    }
    // A visible top-level window of the class library.
    Usual host(int width = 520, int height = 360) {
        Usual w = create("WINDOW", {});
        gui::HWND h = gui::windowHandleOf(w);
        gui::MoveWindow(h, 0, 0, width, height, false);
        gui::ShowWindow(h, gui::SW_SHOW);
        windows_.push_back(h);
        return w;
    }
    // A chart of the given size at the host's top left corner.
    Usual chart(const Usual& owner, int width, int height) {
        gui::RECT c;
        gui::GetClientRect(gui::windowHandleOf(owner), &c);
        return create("CCBARGRAPH", {owner, Usual(100), gui::makePoint(0, c.bottom - height), gui::makeDimension(width, height)});
    }
    // The window's picture, through a PNG file.
    Picture snapshot(gui::HWND hwnd, const std::string& name, bool handleMessages = true) {
        if (handleMessages) pump();
        std::string path = (dir_ / (name + ".png")).string();
        EXPECT_TRUE(gui::SaveWindowPng(hwnd, path));
        return Picture::load(path);
    }
    Picture snapshot(const Usual& window, const std::string& name, bool handleMessages = true) {
        return snapshot(gui::windowHandleOf(window), name, handleMessages);
    }

    std::filesystem::path dir_;
    bool keep_ = false;
    std::vector<gui::HWND> windows_;
};

}  // namespace charttest
