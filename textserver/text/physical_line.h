// Physical lines of a text file read through a FileWindow: where a line's bytes
// end and where the next line starts. Three kinds of line end: CR LF only (a bare
// LF or CR is part of the line), LF with an optional CR before it, or CR with an
// optional LF after it (classic Mac files). The text is read in its own units:
// bytes, or the 2-byte units of UTF-16 in either byte order, so that only a whole
// unit CR or LF ends a line and a line's content is whole units (a stray last
// byte of the file excepted). A line longer than `maxContent` bytes is cut there
// and the rest is the next line. A caller that knows where the line's end lies
// (a row read again from its index) gives `stop`: no byte from there on is looked
// at. Plain functions; the view is valid until the window is used again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "textserver/text/file_window.h"

namespace textserver {

enum class LineEnd { CrLf, Lf, Cr };
enum class TextUnits { Bytes, Utf16Le, Utf16Be };

inline size_t unitWidth(TextUnits units) { return units == TextUnits::Bytes ? 1 : 2; }

struct PhysicalLine {
    std::string_view content;  // without the line end, in the file's units
    bool terminated = false;   // a line end followed (FALSE at the end of the file or at a cut)
    int64_t next = 0;          // offset of the next line
};

PhysicalLine readPhysicalLine(FileWindow& window, int64_t offset, LineEnd end,
                              size_t maxContent = std::numeric_limits<size_t>::max(),
                              TextUnits units = TextUnits::Bytes, int64_t stop = -1);

// The line end that the first line from `offset` ends with: LF alone, CR alone,
// or CR LF (also when that line has no end at all).
LineEnd firstLineEnd(FileWindow& window, int64_t offset, TextUnits units = TextUnits::Bytes);

}  // namespace textserver
