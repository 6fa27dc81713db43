// SupportLib: the main program's utility functions, registered by name in the
// runtime's registry (module "SupportLib") when the library loads, and their typed
// forms for C++ callers: texts split into token lists and tables and joined back,
// substring counts, parentheses trimmed, a binary search of sorted tables, left
// fills, values as text; two reversible text scramblers (a columnar transposition
// and an additive byte cipher: they hide texts from a casual look, they are not
// encryption); painting helpers for a window's client area and the MDI client
// background procedure; window, message-box, measuring, pause and path helpers.
//
// The xBase rules hold: a text argument may be NIL (read as ""), anything else
// that is not a string raises the conversion error (EG_DATATYPE). Text lengths,
// positions and counts are 16-bit where the functions say so; beyond 65535 they
// raise the numeric overflow error (EG_NUMOVERFLOW). A function whose error is
// raised answers the raise's result. Results belong to the caller.
//
// Thread-safety: the string and cipher functions keep no state and run on any
// thread. The drawing, window and message-box functions belong on the GUI thread
// of the windows they touch. The MDI background (caption, bitmap, mode) is one per
// process. MakeDir and CurPath read the process's working folder, which MakeDir
// never changes.
#pragma once
#include <string>
#include <string_view>

#include "platform/gui/gdi_types.h"
#include "platform/gui/window_types.h"
#include "platform/runtime/usual.h"

namespace supportlib {

inline constexpr std::string_view kModule = "SupportLib";

// Registers every export; running it again changes nothing.
void registerSupportLib();

using rt::Usual;
using gui::HBITMAP;
using gui::HDC;
using gui::HWND;
using gui::LPARAM;
using gui::LRESULT;
using gui::UINT;
using gui::WPARAM;

// ---- string and array utilities
// Non-overlapping occurrences of the substring, counted from the left; 0 for "".
Usual Occurrence(const Usual& sub, const Usual& text);
// Appends the tokens of the text to `list` (a new array when it holds none, given
// back through the reference): Occurrence + 1 tokens, each trimmed, no quoting.
void StringParse(const Usual& text, const Usual& separator, Usual& list);
Usual AStringParse(const Usual& text, const Usual& separator);
// `separators` is {row separator, column separator}.
Usual A2StringParse(const Usual& text, const Usual& separators);
// Joins the trimmed tokens with the separator into `text`; an empty list raises
// the numeric overflow error and leaves `text` as it was.
void StringBuild(const Usual& list, const Usual& separator, Usual& text);
Usual CStringBuild(const Usual& list, const Usual& separator);
Usual C2StringBuild(const Usual& table, const Usual& separators);
Usual ParenBalance(const Usual& text);
// The row (1-based) of a table sorted ascending by the column whose column holds
// exactly the text, or 0.
Usual BinarySearch(const Usual& table, const Usual& text, const Usual& column);
Usual LeftFill(const Usual& text, const Usual& fill);
Usual LeftFillZero(const Usual& text);
Usual Usual2String(const Usual& value, const Usual& width);

// ---- text scramblers
// A length that is not a multiple of the key, and the key 0, leave the text as it is.
Usual Transpose(const Usual& text, const Usual& key, const Usual& encrypt);
Usual TransposeEncrypt(const Usual& text, const Usual& key);
Usual TransposeDecrypt(const Usual& text, const Usual& key);
// The empty key leaves the text as it is.
Usual Vigenere(const Usual& text, const Usual& key, const Usual& encrypt);
Usual VigenereEncrypt(const Usual& text, const Usual& key);
Usual VigenereDecrypt(const Usual& text, const Usual& key);
// The byte forms (texts up to 65535 bytes; callers check the limits).
std::string transposeBytes(std::string_view text, unsigned key, bool encrypt);
std::string vigenereBytes(std::string_view text, std::string_view key, bool encrypt);

// ---- drawing on a window's client area
// A vertical band gradient from almost cyan at the top to black at the bottom.
void GradientFill(HWND hwnd, HDC dc);
// Tiles the bitmap; answers whether its memory DC was deleted.
gui::BOOL DrawShellBitMap(HWND hwnd, HDC dc, HBITMAP bitmap);
// Centres the bitmap, or stretches it over the client area when it is larger.
void CentreBitMap(HWND hwnd, HDC dc, HBITMAP bitmap);
// The caption in 12-point bold italic Arial, centred 5 pixels below the top, over
// a (183, 183, 240) shadow one pixel right and down; answers whether its font was deleted.
gui::BOOL PEDrawText(HWND hwnd, HDC dc, const char* text);

// ---- the MDI client background
// The procedure that SubClassWindow installs on an MDI client window. 0x401
// (caption = lParam, a zero-terminated text that is copied; mode 1, gradient and
// caption), 0x402 (bitmap = lParam; mode 2, tiled bitmap and caption), 0x403
// (caption = lParam; mode 2), 0x404 (bitmap = lParam; mode 3, centred bitmap)
// answer 0. The bitmap is not owned. WM_PAINT paints the mode; WM_ERASEBKGND
// erases nothing in modes 1 and 2; WM_SIZE repaints the whole client area. Other
// messages, and the erase in modes 0 and 3, go to the window's previous procedure.
inline constexpr UINT kMdiSetCaption = 0x401, kMdiSetBitmap = 0x402, kMdiSetTiledCaption = 0x403,
                      kMdiSetCentredBitmap = 0x404;
LRESULT MdiClientWinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Installs the procedure on the window and answers the previous one, which it
// records for the window (MdiClientWinProc passes messages on to it).
os::WNDPROC SubClassWindow(HWND hwnd, os::WNDPROC procedure);

// ---- windows and messages (window objects of the GUI class library)
bool StayOnTop(const Usual& window);
void WinCenter(const Usual& window);
// A beep and a stop box titled "Error"; an information box titled "Debugging...".
Usual ShowMyError(const Usual& text);
Usual DebugMsg(const Usual& text);
// One line to the debugger output channel (the trace).
void OutputDebugStr(const Usual& text);
// Waits the seconds (fractions too) on the platform clock, processing nothing.
void PauseDisplay(const Usual& seconds);

// ---- measuring
// Extents of the text in the window's DC (the screen's for null); 0 on failure.
int GetTextWidth(HWND hwnd, const Usual& text);
int GetTextHeight(HWND hwnd, const Usual& text);
// Width of the text in a Font object of the class library; 0 on failure.
int GetTextWidthFont(const Usual& font, const Usual& text);
// Width and height from a BMP file's information header; 0 and 0 for a missing
// file or one shorter than 26 bytes.
void GetBitMapSize(const Usual& file, Usual& width, Usual& height);

// ---- paths
// The working folder in Windows form through the drive mapping ("C:\DATA", "D:\").
std::string CurPath();
// Creates every missing folder of the path; 0, or the Windows error code of the
// first folder that can be neither entered nor created: the code of creating it
// (183 when a file holds the name, 5 when its folder may not change), or of
// entering it when it exists as a folder. The working folder stays.
int MakeDir(const Usual& path);
// The file name without folder and extension ("C:\A\report.final.txt" gives "report").
Usual RootFileName(const Usual& path);
// Do nothing and answer TRUE.
bool LHAArchive();
bool LHARetrieve();

}  // namespace supportlib
