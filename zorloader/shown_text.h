// How the loader writes a text that came from the server (a listed name, an
// error text): every control character becomes a "\xHH" escape, so that the
// text cannot start a line of its own in the log, move the cursor, clear the
// screen or set the title of the terminal that shows the progress, or break a
// line of the wait dialog. Control characters are C0 (0x00-0x1F), DEL, and the
// five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D),
// which become C1 controls once the text is shown as Unicode. Other bytes, the
// backslash included, stay as they are. Plain function; thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace zorloader {

std::string shownText(std::string_view text);

}  // namespace zorloader
