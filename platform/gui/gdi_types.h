// The drawing layer's Windows-style value types, handles and constants: what the
// controls and utilities were written against (RECT, POINT, COLORREF with red in the
// low byte, LOGFONT, the DrawText and raster-operation codes). Plain data; no state.
#pragma once
#include <cstdint>

namespace gui {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using COLORREF = uint32_t;
using COLOR16 = uint16_t;

// Handles are opaque and checked on every use: a stale or foreign handle makes the
// call fail, it never reaches freed memory.
using HGDIOBJ = void*;
// Each handle type points to its own struct, which is only declared here. That makes HPEN, HBRUSH
// and the other handle types distinct pointer types, so one cannot be passed where another is
// expected without a cast.
struct HDC__;
struct HPEN__;
struct HBRUSH__;
struct HFONT__;
struct HBITMAP__;
struct HRGN__;
struct HICON__;
struct HIMAGELIST__;
using HDC = HDC__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;
using HBITMAP = HBITMAP__*;
using HRGN = HRGN__*;
using HICON = HICON__*;
using HIMAGELIST = HIMAGELIST__*;

// Width is right - left and height is bottom - top, as backendMove and the resize handling compute
// them. The defaulted == compares all four fields member by member.
struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RECT&) const = default;
};
struct POINT {
    LONG x = 0, y = 0;
    bool operator==(const POINT&) const = default;
};
struct SIZE {
    LONG cx = 0, cy = 0;
    bool operator==(const SIZE&) const = default;
};

// Each argument is cut to its low byte before packing, so RGB(256, 0, 0) gives 0 instead of
// spilling into green. Red fills bits 0-7, green bits 8-15 and blue bits 16-23, and the top byte
// stays zero. For example, RGB(0x12, 0x34, 0x56) = 0x00563412.
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(BYTE(r)) | (COLORREF(BYTE(g)) << 8) | (COLORREF(BYTE(b)) << 16);
}
// The three extractors undo RGB by shifting and truncating: GetGValue(0x00563412) gives 0x34, and
// GetBValue gives 0x56.
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
// Both constants have all 32 bits set. RGB always leaves the top byte zero, so this value can
// never collide with a real colour and can mark "no colour".
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

// Object types (GetObjectType).
enum : DWORD { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_MEMDC = 10 };

// Stock objects.
enum : int {
    // Indices of stock objects. HOLLOW_BRUSH is an alias of NULL_BRUSH, so both select the same
    // object, and indices 9 and 15 are not listed.
    WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
    HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14,
    SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19,
};

// Pen styles.
enum : int {
    // Every listed style value fits in 0..6, so masking with PS_STYLE_MASK keeps exactly the style
    // field from a wider value.
    PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
    PS_INSIDEFRAME = 6, PS_STYLE_MASK = 0x0F,
};
// Brush styles and hatches.
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
// For BS_HATCHED, lbHatch holds one of the HS_ values above. The field is pointer-sized rather
// than int.
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};
struct LOGPEN {
    UINT lopnStyle = PS_SOLID;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

// Background modes, fill modes, arc directions, mapping modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
enum : int { MM_TEXT = 1 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };

// Fonts.
enum : int { LF_FACESIZE = 32 };
// Weights run in steps of hundreds from 100 to 900. FW_DONTCARE is 0, while a default LOGFONT asks
// for FW_NORMAL.
enum : LONG {
    FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
    FW_SEMIBOLD = 600, FW_BOLD = 700, FW_EXTRABOLD = 800, FW_HEAVY = 900,
};
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };
// The classic 60-byte layout (ANSI face name), which callers read with GetObject.
struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = ANSI_CHARSET;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    // The face name is a fixed 32-byte buffer, so a name must fit together with its terminator: at
    // most 31 characters.
    char lfFaceName[LF_FACESIZE] = {};
};
// The layout is five LONGs (20 bytes), eight BYTEs (offsets 20-27) and the 32-char name (offsets
// 28-59), with no padding. Adding a field or widening a type breaks the build here instead of
// breaking callers that read the struct through GetObject.
static_assert(sizeof(LOGFONT) == 60, "LOGFONT keeps its 60-byte layout");

// Several fields have non-zero defaults (aspect 96 by 96, first character 0x20, last 0xFF), so a
// default-constructed TEXTMETRIC is not all zeros.
struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 96;
    LONG tmDigitizedAspectY = 96;
    BYTE tmFirstChar = 0x20;
    BYTE tmLastChar = 0xFF;
    BYTE tmDefaultChar = 0x1F;
    BYTE tmBreakChar = 0x20;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = ANSI_CHARSET;
};

// DrawText flags.
enum : UINT {
    // These are single bits that callers OR together. DT_TOP and DT_LEFT are 0, so they are what
    // you get when no other vertical or horizontal flag is set. For example, DT_CENTER |
    // DT_VCENTER | DT_SINGLELINE = 0x25.
    DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80, DT_NOCLIP = 0x100,
    DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000,
    DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
    DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_HIDEPREFIX = 0x100000,
};
// Text alignment (SetTextAlign) and ExtTextOut options.
enum : UINT {
    // These are not independent bits. TA_CENTER (6) contains TA_RIGHT's bit 2, and TA_BASELINE
    // (24) contains TA_BOTTOM's bit 8. A bare `& TA_RIGHT` test therefore also matches centred
    // text.
    TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
    TA_BASELINE = 24,
};
enum : UINT { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };

// Ternary raster operations.
enum : DWORD {
    SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
    SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
    MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
    DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
};
// Binary raster operations of pens (SetROP2).
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOP = 11, R2_COPYPEN = 13, R2_WHITE = 16 };

// Regions.
enum : int { ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
// Region combine modes. In the result kinds just above, failure is 0, so a zero return from a
// region call means an error.
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// Bitmaps and DIBs.
enum : DWORD { BI_RGB = 0, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0 };
// Defaults describe one plane at 32 bits per pixel. bmWidthBytes is the byte length of one row,
// and bmBits stays null until something supplies pixel memory.
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    void* bmBits = nullptr;
};
// The default biSize of 40 equals the size of this struct: seven 4-byte fields plus two WORDs sum
// to 40. A reader can compare it to check which header it was given.
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 32;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
// Blue comes first in memory, the opposite of COLORREF, where red sits in the low byte. Converting
// between the two swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// Gradients.
struct TRIVERTEX {
    // Colour channels here are 16-bit COLOR16 values, not bytes.
    LONG x = 0;
    LONG y = 0;
    COLOR16 Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
// The corners are indices into a TRIVERTEX array. The defaults 0 and 1 name its first two entries.
struct GRADIENT_RECT {
    UINT UpperLeft = 0;
    UINT LowerRight = 1;
};
enum : UINT { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1 };

// Icons and image lists.
enum : UINT { ILD_NORMAL = 0, ILD_TRANSPARENT = 1, ILD_BLEND25 = 2, ILD_BLEND50 = 4, ILD_MASK = 0x10 };
enum : UINT { ILC_MASK = 1, ILC_COLOR32 = 0x20 };
enum : UINT { DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3 };
// DrawState.
enum : UINT { DST_ICON = 3, DST_BITMAP = 4, DSS_NORMAL = 0, DSS_DISABLED = 0x20 };
// DrawFrameControl, DrawEdge.
enum : UINT { DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : UINT {
    // The four scroll directions are an enumeration (0-3), while the state values are bit flags.
    // For example, a pressed down-arrow is DFCS_SCROLLDOWN | DFCS_PUSHED = 0x201.
    DFCS_SCROLLUP = 0, DFCS_SCROLLDOWN = 1, DFCS_SCROLLLEFT = 2, DFCS_SCROLLRIGHT = 3,
    DFCS_BUTTONPUSH = 0x10, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000,
};
enum : UINT { BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8 };
// Each edge is an OR of one outer and one inner border: EDGE_RAISED = 1|4 = 5, EDGE_SUNKEN = 2|8 =
// 10, EDGE_ETCHED = 2|4 = 6 and EDGE_BUMP = 1|8 = 9.
enum : UINT { EDGE_RAISED = 5, EDGE_SUNKEN = 10, EDGE_ETCHED = 6, EDGE_BUMP = 9 };
// BF_RECT is all four sides together: 1|2|4|8 = 15.
enum : UINT { BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15 };

}  // namespace gui
