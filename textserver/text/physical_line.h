// Physical lines of a text file read through a FileWindow: where a line's bytes
// end and where the next line starts. Two kinds of line end: CR LF only (a bare LF
// is part of the line), or LF with an optional CR before it. A line longer than
// `maxContent` bytes is cut there and the rest is the next line. Plain function;
// the view is valid until the window is used again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "textserver/text/file_window.h"

namespace textserver {

enum class LineEnd { CrLf, Lf };

struct PhysicalLine {
    std::string_view content;  // without the line end
    bool terminated = false;   // a line end followed (FALSE at the end of the file or at a cut)
    int64_t next = 0;          // offset of the next line
};

PhysicalLine readPhysicalLine(FileWindow& window, int64_t offset, LineEnd end,
                              size_t maxContent = std::numeric_limits<size_t>::max());

}  // namespace textserver
