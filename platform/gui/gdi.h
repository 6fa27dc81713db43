// The drawing layer: Windows-style device contexts that draw with Cairo into memory
// bitmaps and window surfaces, with the Windows pixel rules (no antialiasing except
// on glyphs; a rectangle holds its left and top edges, not its right and bottom ones).
// Every object a Create* call returns belongs to the caller, who frees it with
// DeleteObject (DeleteDC for memory DCs, ReleaseDC for window DCs); GdiObjectCount
// tells how many live. Bad handles make a call fail (FALSE, null, CLR_INVALID), never
// crash. Thread-safe across objects; one thread uses a given DC at a time.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/gui/gdi_types.h"

namespace gui {

// ---- objects
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char* face);
HGDIOBJ GetStockObject(int which);
BOOL DeleteObject(HGDIOBJ obj);
// Fills buf with a LOGPEN, LOGBRUSH, LOGFONT or BITMAP; answers the bytes written,
// or the size needed when buf is null; 0 for a bad handle.
int GetObject(HGDIOBJ obj, int size, void* buf);
DWORD GetObjectType(HGDIOBJ obj);
// Live objects made through this layer: pens, brushes, fonts, bitmaps, regions,
// DCs, icons and image lists (stock objects excluded).
size_t GdiObjectCount();

// ---- device contexts
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
int SetPolyFillMode(HDC dc, int mode);
int SetROP2(HDC dc, int rop2);
int SetArcDirection(HDC dc, int dir);
int SetStretchBltMode(HDC dc, int mode);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
// Logical pixels per inch (96) and sizes, as GetDeviceCaps answers them.
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88, LOGPIXELSY = 90 };
int GetDeviceCaps(HDC dc, int index);

// a * b / c rounded to the nearest, -1 when c is 0 (as Windows answers).
int MulDiv(int a, int b, int c);

// ---- clipping and regions (region coordinates are device pixels)
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* box);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
// A copy of the region goes into the DC; a null region removes the clip.
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int GetClipBox(HDC dc, RECT* box);
// 1 with a copy of the clip in rgn, 0 when the DC has none, -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
BOOL PtVisible(HDC dc, int x, int y);
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN rgn);
BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC dc, HRGN rgn);

// ---- rectangles (plain helpers, as USER has them)
BOOL SetRect(RECT* r, int l, int t, int rr, int b);
BOOL SetRectEmpty(RECT* r);
BOOL IsRectEmpty(const RECT* r);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL PtInRect(const RECT* r, POINT p);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL CopyRect(RECT* out, const RECT* in);

// ---- lines and shapes
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL PolylineTo(HDC dc, const POINT* pts, int count);
BOOL Polygon(HDC dc, const POINT* pts, int count);
BOOL Rectangle(HDC dc, int l, int t, int r, int b);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int ew, int eh);
BOOL Ellipse(HDC dc, int l, int t, int r, int b);
BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Arc(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
int FillRect(HDC dc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rc);
BOOL DrawFocusRect(HDC dc, const RECT* rc);
BOOL DrawEdge(HDC dc, RECT* rc, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* rc, UINT type, UINT state);

// ---- pixels, blits and gradients
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
// Copies the pixels of src except those of the transparent colour.
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, UINT transparent);
// Rectangle gradients (GRADIENT_FILL_RECT_H / _V): the first column (row) takes the
// first vertex's colour and the last column (row) the second's.
BOOL GradientFill(HDC dc, const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, UINT mode);

// ---- bitmaps
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bitsPixel, const void* bits);
// 32-bit DIB sections only; *bits receives the pixel memory (owned by the bitmap).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, UINT usage, void** bits, void* section, DWORD offset);
int GetDIBits(HDC dc, HBITMAP bm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage);
int SetDIBits(HDC dc, HBITMAP bm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage);
BOOL GetBitmapDimensionEx(HBITMAP bm, SIZE* size);
// A new bitmap with a copy of the pixels (CopyImage of a bitmap).
HBITMAP CopyBitmap(HBITMAP bm);

// ---- text
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int len, SIZE* size);
BOOL TextOut(HDC dc, int x, int y, const char* text, int len);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rc, const char* text, UINT len, const int* dx);
// Answers the height of the text drawn (or measured, with DT_CALCRECT); 0 on failure.
// len -1 takes the text up to its terminating zero. Texts are Windows-1252 bytes.
int DrawText(HDC dc, const char* text, int len, RECT* rc, UINT format);
int GetTextFace(HDC dc, int size, char* name);

// ---- snapshots
// Writes the bitmap's pixels to a PNG file; FALSE when it cannot.
BOOL SaveBitmapPng(HBITMAP bm, const std::string& path);

}  // namespace gui
