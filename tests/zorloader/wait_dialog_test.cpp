// The wait dialog: its texts and colours, the icon drawn over the dialog's
// brush, its terminal copy, and its picture after a whole loader run.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/window.h"
#include "zorloader/wait_dialog.h"

using namespace zorloader;

namespace {

// A decoded PNG stored as RGBA rows of width pixels. at reads red, green and blue at byte (y *
// width + x) * 4 and ignores alpha; callers must keep x and y inside the picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    gui::COLORREF at(int x, int y) const {
        const uint8_t* p = &rgba[size_t((y * width + x) * 4)];
        return gui::RGB(p[0], p[1], p[2]);
    }
};

// Uses libpng's simplified API. The begin call reads the header, and the format is set to RGBA
// before the finish call decodes into a buffer sized by PNG_IMAGE_SIZE. A row stride of 0 means
// the rows are packed one after another. Returns false if either call fails.
bool readPng(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// A control's rectangle in its dialog's client area.
gui::RECT itemRect(const rt::Usual& dialog, int id) {
    // GetWindowRect gives screen coordinates, so both corners are moved into the dialog's client
    // coordinates, which are the coordinates used to read the snapshot's pixels.
    gui::HWND dlg = gui::windowHandleOf(dialog);
    gui::HWND item = gui::GetDlgItem(dlg, id);
    gui::RECT r;
    gui::GetWindowRect(item, &r);
    gui::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    gui::ScreenToClient(dlg, &tl);
    gui::ScreenToClient(dlg, &br);
    return {tl.x, tl.y, br.x, br.y};
}

// Counts the pixels of exactly colour c inside r. The loops are clipped to the picture, so a
// rectangle that reaches outside it reads nothing beyond the buffer.
int countColour(const Picture& p, gui::RECT r, gui::COLORREF c) {
    int n = 0;
    for (int y = r.top; y < r.bottom && y < p.height; ++y)
        for (int x = r.left; x < r.right && x < p.width; ++x) n += p.at(x, y) == c;
    return n;
}

// The colours that pixels are compared with: the dialog brush, the filled bar, white and red.
constexpr gui::COLORREF kBrush = gui::RGB(94, 146, 253), kBar = gui::RGB(0, 128, 192), kWhite = gui::RGB(255, 255, 255),
                        kRed = gui::RGB(255, 0, 0);

}  // namespace

// The control ids as these tests use them: 100 is the progress bar, 101 the status line set by
// SetProg and SetError, 102 the icon, and 103 the text set by SetTxt.
TEST(WaitDialog, ShowsItsTextsAndColoursAndIgnoresCallsOnceClosed) {
    loadertest::TempFolder dir;
    WaitDialog dialog(nullptr);
    ASSERT_TRUE(dialog.open());
    gui::HWND h = gui::windowHandleOf(dialog.object());
    dialog.SetTit("Aggiornamento");
    dialog.Show();
    dialog.SetProg("Verifica Aggiornamenti");
    dialog.SetProg2(40);
    dialog.SetTxt("CONNESSO...");
    EXPECT_EQ(os::GetWindowTextString(h), "Aggiornamento");
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 101)), "Verifica Aggiornamenti");
    EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 103)), "CONNESSO...");
    // The bar must hold the value given to SetProg2.
    EXPECT_EQ(os::SendMessage(gui::GetDlgItem(h, 100), 0x0408 /* PBM_GETPOS */, 0, 0), 40);

    std::string png = dir.path() + "/dialog.png";
    ASSERT_TRUE(dialog.Snapshot(png));
    Picture p;
    ASSERT_TRUE(readPng(png, p));
    gui::RECT bar = itemRect(dialog.object(), 100), icon = itemRect(dialog.object(), 102),
              status = itemRect(dialog.object(), 101);
    // At 40 %, a point a fifth of the way along lies in the filled part, and a point three pixels
    // from the right end lies in the empty part.
    EXPECT_EQ(p.at(bar.left + (bar.right - bar.left) / 5, (bar.top + bar.bottom) / 2), kBar) << "filled part";
    EXPECT_EQ(p.at(bar.right - 3, (bar.top + bar.bottom) / 2), kWhite) << "empty part";
    EXPECT_GT(countColour(p, status, kWhite), 20) << "white status text";
    EXPECT_EQ(p.at(icon.right - 1, icon.bottom - 1), kBrush) << "the dialog's brush shows around the icon";
    EXPECT_NE(p.at(icon.left + 12, icon.top + 12), kBrush) << "the icon is drawn";

    // After SetError the status line turns red, and the later SetProg changes its text without
    // turning the colour back to white.
    dialog.SetError("Uno o pi\xF9 files non sono stati aggiornati!");
    dialog.SetProg("Apertura Programma");
    ASSERT_TRUE(dialog.Snapshot(png));
    ASSERT_TRUE(readPng(png, p));
    EXPECT_GT(countColour(p, status, kRed), 20) << "the status line stays red";

    // Once the dialog is closed, the setters are ignored without error and Snapshot returns false.
    dialog.EndDialog();
    EXPECT_FALSE(dialog.open());
    dialog.SetTxt("dopo");
    dialog.SetProg2(90);
    EXPECT_FALSE(dialog.Snapshot(png));
}

TEST(WaitDialog, MakeRoundCutsCornersOfThirtyFiveByThirtyFive) {
    loadertest::TempFolder dir;
    std::string png = dir.path() + "/round.png";
    Picture square, round, six;
    // Each picture comes from a new dialog that is shown and shaped before its snapshot, all
    // written to the same PNG path; square is the unshaped reference.
    auto pictureAfter = [&](const std::function<void(const rt::Usual&)>& shape, Picture& out) {
        WaitDialog dialog(nullptr);
        dialog.Show();
        shape(dialog.object());
        ASSERT_TRUE(dialog.Snapshot(png));
        ASSERT_TRUE(readPng(png, out));
    };
    pictureAfter([](const rt::Usual&) {}, square);
    pictureAfter([](const rt::Usual& w) { MakeRound(w); }, round);
    pictureAfter([](const rt::Usual& w) { MakeRoundCnt(w, 6, 6); }, six);
    ASSERT_EQ(round.width, square.width);
    ASSERT_EQ(round.height, square.height);
    const int w = square.width, h = square.height;
    // Inside the rounded rectangle nothing changes; its corners are cut.
    for (auto [x, y] : {std::pair{w / 2, 1}, {1, h / 2}, {w / 2, h / 2}, {w - 2, h / 2}, {w / 2, h - 2}})
        EXPECT_EQ(round.at(x, y), square.at(x, y)) << x << "," << y;
    // The four outermost pixels are cut by both shapes and must match each other, whatever shows
    // outside the window.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
        EXPECT_NE(round.at(x, y), square.at(x, y)) << x << "," << y;
        EXPECT_EQ(round.at(x, y), six.at(x, y)) << "cut by both: " << x << "," << y;
    }
    // Four pixels in from a corner: outside an ellipse of 35, inside one of 6.
    EXPECT_NE(round.at(4, 4), square.at(4, 4));
    EXPECT_EQ(six.at(4, 4), square.at(4, 4));
    // An object without a window is left alone.
    MakeRound(rt::Usual());
}

TEST(WaitDialog, CopiesItsStatusToTheTerminal) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        WaitDialog dialog(out);
        dialog.SetTxt("CONNESSIONE A localhost...");
        dialog.SetProg("Verifica Aggiornamenti");
        // The terminal bar is 30 characters wide: at 50 % it draws 15 '#' and 15 '.', then the
        // percentage and the SetProg text.
        dialog.SetProg2(50);
        dialog.SetError("Uno o pi\xF9 files non sono stati aggiornati!");
    }
    // The dialog went out of scope above, so it has finished writing before the file is rewound
    // and read back.
    std::rewind(out);
    std::string text;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    std::fclose(out);
    EXPECT_NE(text.find("CONNESSIONE A localhost...\n"), std::string::npos);
    EXPECT_NE(text.find("[###############...............] 50% Verifica Aggiornamenti"), std::string::npos);
    EXPECT_NE(text.find("Uno o pi\xC3\xB9 files"), std::string::npos) << "UTF-8 for the terminal";
}

TEST(WaitDialog, ShowsControlCharactersAsEscapesInTheDialogAndOnTheTerminal) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The input mixes CR, LF, ESC, BEL, a byte from 0x80 to 0x9F, and DEL. Each of these must come
    // back as a backslash-x escape with two lower-case hex digits, in the title, in both text
    // controls and on the terminal.
    const std::string hostile = "a\r\nb\x1b]0;titolo\x07" "c\x9d\x7f";
    const std::string shown = "a\\x0d\\x0ab\\x1b]0;titolo\\x07c\\x9d\\x7f";
    {
        WaitDialog dialog(out);
        gui::HWND h = gui::windowHandleOf(dialog.object());
        dialog.SetTit(hostile);
        dialog.SetTxt(hostile);
        EXPECT_EQ(os::GetWindowTextString(h), shown);
        EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 103)), shown);
        dialog.SetProg(hostile);
        EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 101)), shown);
        dialog.SetError(hostile);
        EXPECT_EQ(os::GetWindowTextString(gui::GetDlgItem(h, 101)), shown);
    }
    std::rewind(out);
    std::string text;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    std::fclose(out);
    // On the terminal, SetTxt's line starts with a carriage return and ESC [K, which clear the
    // current line, and ends with a newline. SetError's text is wrapped in the red and reset
    // colour codes.
    EXPECT_NE(text.find("\r\033[K" + shown + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\033[31m" + shown + "\033[0m"), std::string::npos) << text;
    // No raw ESC ] and no BEL may reach the terminal, and the byte 0x9D must not appear in its
    // UTF-8 form either.
    EXPECT_EQ(text.find("\033]"), std::string::npos);
    EXPECT_EQ(text.find('\a'), std::string::npos);
    EXPECT_EQ(text.find("\xC2\x9D"), std::string::npos) << "no C1 control once in UTF-8";
}

using LoaderPicture = loadertest::LoaderRun;

// After a whole run with the main program and a 1000-byte a.dll served, the saved picture must
// show a full bar, white status text, and the brush colour near the left of control 103.
TEST_F(LoaderPicture, AfterARunTheDialogShowsTheStatusAndAFullBar) {
    serveMainProgram();
    loadertest::writeFile(server("a.dll"), std::string(1000, 'a'));
    zorloader::LoaderOptions o = options();
    o.snapshotPath = logs_.path() + "/wwait.png";
    run(o);
    Picture p;
    ASSERT_TRUE(readPng(o.snapshotPath, p));
    WaitDialog same(nullptr);  // the same template, for the controls' places
    gui::RECT bar = itemRect(same.object(), 100), status = itemRect(same.object(), 101);
    // Three pixels from the right end is filled only once the bar has reached 100.
    EXPECT_EQ(p.at(bar.right - 3, (bar.top + bar.bottom) / 2), kBar) << "progress at 100";
    EXPECT_GT(countColour(p, status, kWhite), 20);
    gui::RECT text = itemRect(same.object(), 103);
    EXPECT_EQ(p.at(text.left + 2, (text.top + text.bottom) / 2), kBrush);
}
