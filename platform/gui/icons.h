// Icons, icon resources and image lists. An icon is a picture with transparency
// (32-bit ARGB); resources are named icons that a module registers when it loads
// ("APP_ICO", "ICO_AVANTI"), from pixels or a PNG file, and LoadIconResource finds
// by module and name. Icons and image lists are counted with the GDI objects; the
// caller frees what a Load/Create/Get call returns (DestroyIcon,
// ImageList_Destroy). Thread-safe across objects.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gdi_types.h"

namespace gui {

// argb: width x height pixels, 0xAARRGGBB, not premultiplied, rows top first.
HICON CreateIconFromPixels(int width, int height, const uint32_t* argb);
BOOL DestroyIcon(HICON icon);
BOOL GetIconSize(HICON icon, SIZE* size);
HICON CopyIcon(HICON icon);

// Resources. Registering a name again replaces it. FALSE for a PNG that cannot be read.
void RegisterIconResource(std::string_view module, std::string_view name, int width, int height,
                          std::vector<uint32_t> argb);
BOOL RegisterIconResourcePng(std::string_view module, std::string_view name, const std::string& pngPath);
// A new icon of the resource scaled to cx x cy (0 keeps the resource's own size);
// null when the module has no such resource. Names compare without case.
HICON LoadIconResource(std::string_view module, std::string_view name, int cx = 0, int cy = 0);

BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
// DrawState for pictures: DST_ICON (data is an HICON) or DST_BITMAP (an HBITMAP), at
// their natural size when cx and cy are 0, greyed with DSS_DISABLED.
BOOL DrawState(HDC dc, HBRUSH brush, void* proc, intptr_t data, uintptr_t wdata, int x, int y, int cx, int cy,
               UINT flags);

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Appends the images of a bitmap strip (as many as its width holds); with a mask
// colour, pixels of that colour become transparent. Answers the first new index, -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// index -1 appends.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
// ILD_NORMAL, ILD_TRANSPARENT; ILD_BLEND50 and ILD_BLEND25 tint with the highlight colour.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

}  // namespace gui
