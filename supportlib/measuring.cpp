// Text extents in a window's or a font's DC, and the size of a BMP file's picture.
#include <cstring>
#include <string>

#include "platform/gui/class_library.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/file_handles.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

// The 14-byte file header, then the information header's width and height fields.
constexpr int64_t kWidthOffset = 18;
// The end of the width and height fields, 18 + 8 bytes; a file shorter than this answers 0 and 0
// without reading.
constexpr size_t kSizeFieldsEnd = 26;

// Converts the text, borrows the window's DC for one measurement and gives it back. The function
// name only labels the conversion error that textArg may raise.
gui::SIZE extentIn(HWND hwnd, const Usual& text, std::string_view function) {
    gui::SIZE size;
    answer([&] {
        std::string t(textArg(text, function));
        HDC dc = gui::GetDC(hwnd);
        if (!dc) return Usual();
        // A failed measurement gives 0 by 0 rather than whatever the call left in size.
        if (!gui::GetTextExtentPoint32(dc, t.c_str(), int(t.size()), &size)) size = {};
        // Reached on every path after a successful GetDC, whether the measurement worked or not.
        gui::ReleaseDC(hwnd, dc);
        return Usual();
    });
    return size;
}

// Four bytes, lowest first, read as a signed value: 0x20 0x03 0 0 gives 800, and a field with the
// top bit set comes out negative.
int32_t littleEndian32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

int GetTextWidth(HWND hwnd, const Usual& text) { return extentIn(hwnd, text, "GETTEXTWIDTH").cx; }

int GetTextHeight(HWND hwnd, const Usual& text) { return extentIn(hwnd, text, "GETTEXTHEIGHT").cy; }

int GetTextWidthFont(const Usual& font, const Usual& text) {
    int width = 0;
    answer([&] {
        std::string t(textArg(text, "GETTEXTWIDTHFONT"));
        HDC dc = gui::GetDC(nullptr);
        // A failed selection (null previous object) skips the measurement, so width stays 0.
        gui::HGDIOBJ old = gui::SelectObject(dc, gui::fontHandle(font));
        gui::SIZE size;
        if (old && gui::GetTextExtentPoint32(dc, t.c_str(), int(t.size()), &size)) width = size.cx;
        // The DC gets its previous font back before it is released, only when the selection
        // worked.
        if (old) gui::SelectObject(dc, old);
        gui::ReleaseDC(nullptr, dc);
        return Usual();
    });
    return width;
}

void GetBitMapSize(const Usual& file, Usual& width, Usual& height) {
    // Zeroed, with read recording whether both fields arrived; a failed open, a short file or a
    // short read all answer 0 and 0.
    unsigned char fields[8] = {};
    bool read = false;
    answer([&] {
        int h = os::FOpen(textArg(file, "GETBITMAPSIZE"), os::FO_READ);
        if (h == os::F_ERROR) return Usual();
        read = os::FSize(h) >= int64_t(kSizeFieldsEnd) &&
               os::FReadAt(h, kWidthOffset, fields, sizeof fields) == sizeof fields;
        // Closed on every path after a successful open.
        os::FClose(h);
        return Usual();
    });
    width = Usual(read ? littleEndian32(fields) : 0);
    height = Usual(read ? littleEndian32(fields + 4) : 0);
}

}  // namespace supportlib
