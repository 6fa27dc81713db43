// The clipboard of this process: text (Windows-1252) and a bitmap, as CF_TEXT and
// CF_BITMAP hold them. It lives in memory; nothing is exchanged with other
// programs on the display. Thread-safe.
#pragma once
#include <optional>
#include <string>

#include "platform/gui/gdi_types.h"

namespace gui {

inline constexpr UINT CF_TEXT = 1, CF_BITMAP = 2;

void EmptyClipboard();
void SetClipboardText(const std::string& text);
// Takes a copy of the bitmap's pixels (the caller keeps its bitmap).
BOOL SetClipboardBitmap(HBITMAP bitmap);
std::optional<std::string> GetClipboardText();
// A new bitmap with the clipboard's picture (the caller frees it); null when none.
HBITMAP GetClipboardBitmap();
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace gui
