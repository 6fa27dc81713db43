// A button bar on an off-screen owner window for the IEBarLib tests: the owner
// records the notifications it gets, the bar is built from a small table of
// headers and items, mouse input goes through the window layer as a display
// would send it, and pictures are written to PNG files and read back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iebarlib/iebar.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/runtime/object.h"

namespace iebartest {

using rt::Symbol;
using rt::Usual;

// What the owner was told, in order: "OLBITEMCLICKED V1 (active V1)".
std::vector<std::string>& notifications();

// A picture read back from a PNG file: 0xRRGGBB per pixel.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    gui::COLORREF at(int x, int y) const;
    // Pixels of the box (right and bottom excluded) that differ clearly from the
    // colour of their own row at column refX: the ink of a caption.
    int inkIn(const gui::RECT& box, int refX) const;
};

inline Usual sym(const char* s) { return Usual(Symbol(s)); }
Usual send(const Usual& obj, const char* method, std::vector<Usual> args = {});
Usual get(const Usual& obj, const char* name);
void put(const Usual& obj, const char* name, const Usual& value);
Usual call(const char* function, std::vector<Usual> args = {});
Usual create(const char* cls, std::vector<Usual> args);
gui::RECT rectOf(const Usual& wrect);
Usual point(int x, int y);
// Colour channels differ by at most `tolerance` each.
bool near(gui::COLORREF a, gui::COLORREF b, int tolerance = 2);

// An image list of square images of one colour each.
Usual imageList(int size, const std::vector<gui::COLORREF>& colours);

class BarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The owner (of the class given, "IEBTESTOWNER" records notifications) and a bar
    // of the given client size at its top left.
    Usual makeBar(int width, int height, const char* ownerClass = "IEBTESTOWNER");
    // Headers named H1.. with captions, each with `items` items named <header>_I1..
    // captioned "Voce n" (image 1 when the bar has an image list).
    void addHeaders(const std::vector<std::string>& captions, int items, int headerImage = 0);
    Usual header(const char* name) const;
    Usual item(const char* name) const;
    gui::HWND hwnd() const;
    void paint();
    // Opens a header as a click would.
    void open(const char* name);
    // Mouse input at a point of the bar's client area.
    void mouse(gui::UINT message, int x, int y, gui::WPARAM keys = 0, int wheel = 0);
    void click(int x, int y);
    void pump();
    // The bar's window as a PNG file in the test's folder, read back.
    Picture snapshot(const std::string& name);
    int first(const char* headerName) const;

    Usual owner_, bar_;
    std::string dir_;
};

}  // namespace iebartest
