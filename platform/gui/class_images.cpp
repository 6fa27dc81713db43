// Bitmap, Icon and ImageList: class-library owners of bitmap, icon and image-list
// handles.
#include "platform/gui/class_library.h"
#include "platform/gui/class_natives.h"
#include "platform/gui/gdi.h"
#include "platform/gui/icons.h"
#include "platform/runtime/registry.h"

namespace gui {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;


template <class T>
void handleClass(const char* name, void (*freeFn)(void*), bool (*valid)(void*)) {
    rt::ClassBuilder b(name, "VOBJECT");
    b.native<T>().method("INIT",
                [freeFn, valid](Object& o, Args a) {
                    auto& h = static_cast<T&>(o);
                    h.freeHandle = freeFn;
                    const Usual& first = arg(a, 0);
                    // Anything else (a non-pointer, or a handle failing the check) leaves the
                    // object without a handle.
                    if (first.isPointer() && valid(first.asPointer())) h.handle = first.asPointer();
                    return selfOf(o);
                });
    addHandleMethods<T>(b, [](T&) -> void* { return nullptr; });
}

}  // namespace

void defineImageClasses() {
    handleClass<BitmapObjectRt>(
        "BITMAP", [](void* h) { DeleteObject(h); }, [](void* h) { return GetObjectType(h) == OBJ_BITMAP; });
    handleClass<IconObjectRt>(
        "ICON", [](void* h) { DestroyIcon(static_cast<HICON>(h)); },
        [](void* h) {
            SIZE s;
            return bool(GetIconSize(static_cast<HICON>(h), &s));
        });
    rt::ClassBuilder list("IMAGELIST");
    addHandleMethods<ImageListObjectRt>(list, [](ImageListObjectRt&) -> void* { return nullptr; });
    list.native<ImageListObjectRt>()
        .method("INIT",
                [](Object& o, Args a) {
                    auto& l = static_cast<ImageListObjectRt&>(o);
                    // Image lists are freed with ImageList_Destroy rather than DeleteObject.
                    l.freeHandle = [](void* h) { ImageList_Destroy(static_cast<HIMAGELIST>(h)); };
                    // The first argument (count) is not read. The size defaults to 16 by 16, with
                    // an initial capacity of 0 growing by 4.
                    SIZE size{16, 16};
                    if (auto d = dimensionOf(arg(a, 1))) size = *d;
                    l.handle = ImageList_Create(size.cx, size.cy, ILC_COLOR32 | ILC_MASK, 0, 4);
                    return selfOf(o);
                })
        .method("ADD",
                [](Object& o, Args a) {
                    auto& l = static_cast<ImageListObjectRt&>(o);
                    int index = -1;
                    // An Icon is tried before a Bitmap. Anything else, or a failed add (which
                    // returns -1), gives 0 from the line below.
                    if (HICON icon = iconHandle(arg(a, 0))) index = ImageList_AddIcon(static_cast<HIMAGELIST>(l.handle), icon);
                    else if (HBITMAP bm = bitmapHandle(arg(a, 0)))
                        index = ImageList_Add(static_cast<HIMAGELIST>(l.handle), bm, nullptr);
                    return Usual(int32_t(index + 1));  // positions count from 1
                })
        .access("IMAGECOUNT",
                [](Object& o, Args) {
                    return Usual(int32_t(ImageList_GetImageCount(static_cast<HIMAGELIST>(static_cast<ImageListObjectRt&>(o).handle))));
                })
        .access("IMAGESIZE",
                [](Object& o, Args) {
                    int cx = 0, cy = 0;
                    ImageList_GetIconSize(static_cast<HIMAGELIST>(static_cast<ImageListObjectRt&>(o).handle), &cx, &cy);
                    return makeDimension(cx, cy);
                });
}

Usual makeBitmap(HBITMAP bitmap) {
    RegisterClassLibrary();
    // INIT reads only the first argument; the empty resource name is unused.
    Usual args[2] = {Usual::pointer(bitmap), Usual("")};
    return rt::CreateInstance(rt::Symbol("BITMAP"), args);
}

HBITMAP bitmapHandle(const Usual& bitmap) {
    auto* b = dynamic_cast<BitmapObjectRt*>(bitmap.object());
    // The Bitmap keeps ownership; callers borrow the handle.
    return b ? static_cast<HBITMAP>(b->handle) : nullptr;
}

Usual makeIcon(HICON icon) {
    RegisterClassLibrary();
    Usual args[1] = {Usual::pointer(icon)};
    return rt::CreateInstance(rt::Symbol("ICON"), args);
}

HICON iconHandle(const Usual& icon) {
    auto* i = dynamic_cast<IconObjectRt*>(icon.object());
    return i ? static_cast<HICON>(i->handle) : nullptr;
}

HIMAGELIST imageListHandle(const Usual& list) {
    auto* l = dynamic_cast<ImageListObjectRt*>(list.object());
    return l ? static_cast<HIMAGELIST>(l->handle) : nullptr;
}

}  // namespace gui
