/*
 * Builds and drives the bar tests. SetUp starts the off-screen GUI, registers the library and the
 * two owner classes once per process, and empties the shared notification log. makeBar creates an
 * owner window and an IEBAR inside it, and addHeaders fills the bar. The owners' handlers append a
 * line to notifications() for each call, built from the element they get and that element's bar.
 * The input helpers inject mouse messages into the owner and then pump until the queue is empty,
 * so every notification and repaint has run when they return. snapshot saves the bar's window as a
 * PNG named after the test and decodes it into a Picture that at, inkIn and near compare.
 */
#include "tests/iebarlib/bar_fixture.h"

#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/icons.h"
#include "platform/os/clock.h"
#include "platform/os/message_queue.h"
#include "platform/os/window.h"
#include "platform/runtime/registry.h"

namespace iebartest {
namespace {

using rt::Args;
using rt::Object;

// Joins the element's NAMESYM with the bar's ACTIVEITEM, e.g. "H1_I2 (active H1_I2)". An empty
// active symbol gives "(active )", as after a header change.
std::string describe(const Usual& element, const Usual& bar) {
    std::string name(rt::IVarGet(element, Symbol("NAMESYM")).asSymbol().name());
    std::string active(rt::IVarGet(bar, Symbol("ACTIVEITEM")).asSymbol().name());
    return name + " (active " + active + ")";
}

void defineOwnerClasses() {
    // The static flag limits the registration and the class definitions to the first SetUp in the
    // process; later tests reuse the same classes.
    static bool done = false;
    if (done) return;
    done = true;
    iebar::registerIEBarLib();
    // Makes one handler per notification name. The handler keeps only the pointer, so each name
    // passed here is a string literal that outlives the classes. Each handler returns NIL.
    auto recorder = [](const char* what) {
        return [what](Object&, Args a) {
            // a[0] is the element the bar reports, and its CONTROL is the bar it belongs to.
            Usual bar = rt::IVarGet(a[0], Symbol("CONTROL"));
            notifications().push_back(std::string(what) + " " + describe(a[0], bar));
            return Usual();
        };
    };
    rt::ClassBuilder("IEBTESTOWNER", "WINDOW")
        .method("DISPATCH",
                [](Object& o, Args a) {
                    // Wheel input that a child passes on reaches its parent.
                    if (rt::IVarGet(a[0], Symbol("MESSAGE")).toInt64() == os::WM_MOUSEWHEEL)
                        notifications().push_back("WM_MOUSEWHEEL");
                    // After the message is logged it still goes to WINDOW's own DISPATCH, so the
                    // owner otherwise handles input like a plain window.
                    return gui::SendSuper(o, "WINDOW", Symbol("DISPATCH"), a);
                })
        .method("OLBHEADERCHANGED", recorder("OLBHEADERCHANGED"))
        .method("OLBITEMCLICKED", recorder("OLBITEMCLICKED"))
        .method("OLBITEMCHANGED", recorder("OLBITEMCHANGED"));
    // An owner that only wants to know about clicks.
    rt::ClassBuilder("IEBCLICKOWNER", "WINDOW").method("OLBITEMCLICKED", recorder("OLBITEMCLICKED"));
}

}  // namespace

// A single process-wide log. It is a function-local static, so it exists before any handler pushes
// to it, and each SetUp clears it.
std::vector<std::string>& notifications() {
    static std::vector<std::string> n;
    return n;
}

gui::COLORREF Picture::at(int x, int y) const {
    // Coordinates outside the picture give CLR_INVALID instead of reading past px. Rows are w
    // pixels long, so (x, y) is at index y * w + x.
    if (x < 0 || y < 0 || x >= w || y >= h) return gui::CLR_INVALID;
    uint32_t v = px[size_t(y) * size_t(w) + size_t(x)];
    // Unpacks 0xRRGGBB, e.g. 0x10C8FF gives RGB(16, 200, 255).
    return gui::RGB(int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF));
}

// Each row is compared with its own pixel at column refX, so a background that changes from row to
// row does not count as ink. A pixel is ink when the summed channel differences exceed 60, e.g.
// (100,100,100) against (120,120,130) sums to 70 and counts.
int Picture::inkIn(const gui::RECT& box, int refX) const {
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        gui::COLORREF ref = at(refX, y);
        for (int x = box.left; x < box.right; ++x) {
            gui::COLORREF c = at(x, y);
            int d = std::abs(gui::GetRValue(c) - gui::GetRValue(ref)) + std::abs(gui::GetGValue(c) - gui::GetGValue(ref)) +
                    std::abs(gui::GetBValue(c) - gui::GetBValue(ref));
            if (d > 60) ++ink;
        }
    }
    return ink;
}

Usual send(const Usual& obj, const char* method, std::vector<Usual> args) {
    // Args views the vector's storage, and the by-value args parameter lives until Send returns.
    return rt::Send(obj, Symbol(method), rt::Args(args.data(), args.size()));
}

Usual get(const Usual& obj, const char* name) { return rt::IVarGet(obj, Symbol(name)); }

void put(const Usual& obj, const char* name, const Usual& value) { rt::IVarPut(obj, Symbol(name), value); }

Usual call(const char* function, std::vector<Usual> args) {
    return rt::CallFunction(Symbol(function), rt::Args(args.data(), args.size()));
}

gui::RECT rectOf(const Usual& wrect) {
    auto edge = [&](const char* n) { return gui::LONG(get(wrect, n).toInt64()); };
    return {edge("LEFT"), edge("TOP"), edge("RIGHT"), edge("BOTTOM")};
}

Usual point(int x, int y) { return gui::makePoint(x, y); }

bool near(gui::COLORREF a, gui::COLORREF b, int tolerance) {
    return std::abs(gui::GetRValue(a) - gui::GetRValue(b)) <= tolerance &&
           std::abs(gui::GetGValue(a) - gui::GetGValue(b)) <= tolerance &&
           std::abs(gui::GetBValue(a) - gui::GetBValue(b)) <= tolerance;
}

Usual create(const char* cls, std::vector<Usual> args) {
    return rt::CreateInstance(Symbol(cls), rt::Args(args.data(), args.size()));
}

// Each image is size * size pixels of one opaque colour: 0xFF in the top byte, then red, green and
// blue. The list is created with room for as many images as there are colours.
Usual imageList(int size, const std::vector<gui::COLORREF>& colours) {
    Usual list = create("IMAGELIST", {Usual(int32_t(colours.size())), gui::makeDimension(size, size)});
    for (gui::COLORREF c : colours) {
        std::vector<uint32_t> px(size_t(size * size),
                                 0xFF000000u | uint32_t(gui::GetRValue(c)) << 16 | uint32_t(gui::GetGValue(c)) << 8 |
                                     gui::GetBValue(c));
        gui::HICON icon = gui::CreateIconFromPixels(size, size, px.data());
        send(list, "ADD", {gui::makeIcon(icon)});
    }
    return list;
}

void BarTest::SetUp() {
    gui::StartGui(gui::GuiMode::OffScreen);
    defineOwnerClasses();
    notifications().clear();
    // The test's name becomes the prefix of its snapshot files. It is a relative path, so the
    // files land in the current working directory.
    dir_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

void BarTest::TearDown() {
    // The owner window is destroyed first, and the pump lets the bar handle the destruction
    // messages before both references are dropped. The clock scale goes back to 1 because input
    // tests change it. Tests also call this between two builds, so it must leave the fixture ready
    // for another makeBar.
    if (gui::HWND h = gui::windowHandleOf(owner_)) os::DestroyWindow(h);
    pump();
    bar_ = owner_ = Usual();
    os::setClockScale(1);
}

Usual BarTest::makeBar(int width, int height, const char* ownerClass) {
    owner_ = create(ownerClass, {});
    gui::HWND oh = gui::windowHandleOf(owner_);
    // The owner is sized larger than the bar. Only the client rectangle read afterwards decides
    // where the bar goes.
    gui::MoveWindow(oh, 0, 0, width + 40, height + 60, false);
    gui::ShowWindow(oh, gui::SW_SHOW);
    gui::RECT c;
    gui::GetClientRect(oh, &c);
    // Class-library points count from the owner's bottom: the bar's top is at client y 0.
    bar_ = create("IEBAR", {owner_, Usual(100), gui::makePoint(0, c.bottom - height), gui::makeDimension(width, height)});
    // Lets creation and the first messages finish before the caller inspects the bar.
    pump();
    return bar_;
}

void BarTest::addHeaders(const std::vector<std::string>& captions, int items, int headerImage) {
    // Items get image 1 only if IMAGELIST is already set, so set the image list before calling
    // this. Example: captions {"A", "B"} with items 2 give headers H1 and H2, with items H1_I1,
    // H1_I2, H2_I1 and H2_I2.
    bool images = !get(bar_, "IMAGELIST").isNil();
    for (size_t h = 0; h < captions.size(); ++h) {
        std::string hn = "H" + std::to_string(h + 1);
        Usual hd = create("IEBARHEADER", {sym(hn.c_str()), Usual(captions[h]), Usual(), Usual(headerImage)});
        for (int i = 1; i <= items; ++i) {
            std::string in = hn + "_I" + std::to_string(i);
            send(hd, "ADDITEM",
                 {create("IEBARITEM", {sym(in.c_str()), Usual("Voce " + std::to_string(i)), Usual(images ? 1 : 0), Usual()})});
        }
        send(bar_, "ADDHEADER", {hd});
    }
}

Usual BarTest::header(const char* name) const { return send(bar_, "GETHEADERFROMSYMBOL", {sym(name)}); }

Usual BarTest::item(const char* name) const { return send(bar_, "GETITEMFROMSYMBOL", {sym(name)}); }

gui::HWND BarTest::hwnd() const { return gui::windowHandleOf(bar_); }

void BarTest::paint() {
    // Invalidates the whole client area without erasing it. The pump then runs the paint, and
    // several tests depend on the paint to lay the elements out.
    gui::InvalidateRect(hwnd(), nullptr, false);
    pump();
}

void BarTest::open(const char* name) {
    // Sets the layout mode and the active header directly and lets a paint lay the header out. No
    // click happens, so the owner is not notified.
    put(bar_, "LAYOUTMODE", Usual(1));
    put(bar_, "ACTIVEHEADER", sym(name));
    paint();
}

void BarTest::mouse(gui::UINT message, int x, int y, gui::WPARAM keys, int wheel) {
    // The points go to the owner window. makeBar puts the bar at the owner's client origin, so
    // owner points are used as bar points.
    gui::InjectMouse(gui::windowHandleOf(owner_), message, x, y, keys, wheel);
    pump();
}

void BarTest::click(int x, int y) {
    mouse(os::WM_LBUTTONDOWN, x, y, gui::MK_LBUTTON);
    mouse(os::WM_LBUTTONUP, x, y, 0);
}

void BarTest::pump() {
    // Repeats until DoEvents no longer reports a positive result, i.e. until the queue is drained.
    while (os::DoEvents() > 0) {
    }
}

Picture BarTest::snapshot(const std::string& name) {
    std::string path = dir_ + "-" + name + ".png";
    EXPECT_TRUE(gui::SaveWindowPng(hwnd(), path)) << path;
    Picture p;
    int channels = 0;
    // Asking for 3 channels makes stbi_load return RGB bytes whatever the PNG stores. If the read
    // fails, a failure is recorded and the returned Picture has no pixels.
    unsigned char* data = stbi_load(path.c_str(), &p.w, &p.h, &channels, 3);
    if (!data) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    p.px.resize(size_t(p.w) * size_t(p.h));
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    stbi_image_free(data);
    return p;
}

// FIRSTVISIBLEITEM counts from 1. A header with no items reports -1.
int BarTest::first(const char* headerName) const { return int(get(header(headerName), "FIRSTVISIBLEITEM").toInt64()); }

}  // namespace iebartest
