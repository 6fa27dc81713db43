// MemoLine and MLCount: a memo text cut into display lines of a width. CR LF (or
// a lone LF) ends a line; the soft break CHR(141) LF left by an editor is
// dropped; tabs expand to the next tab stop. With word wrap a line that would pass
// the width breaks after its last blank (a blank falling right at the break is
// dropped), a word longer than the width is cut; without it the text is cut at
// the width. A line break at the very end of the text starts no further line.
// Thread-safe; results belong to the caller.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/usual.h"

namespace rt {

std::vector<std::string> memoLines(std::string_view text, size_t width, size_t tabSize = 4, bool wrap = true);

// MemoLine(text, width 79, line 1, tab 4, wrap TRUE): the line padded to the
// width; "" past the last line.
Usual MemoLine(const Usual& text, const Usual& width = Usual(), const Usual& line = Usual(),
               const Usual& tabSize = Usual(), const Usual& wrap = Usual());
// MLCount(text, width 79, tab 4, wrap TRUE): the number of lines.
Usual MLCount(const Usual& text, const Usual& width = Usual(), const Usual& tabSize = Usual(),
              const Usual& wrap = Usual());

}  // namespace rt
