// The C++ state behind the class library's drawing objects. Internal to platform/gui.
#pragma once
#include <string>

#include "platform/gui/gdi_types.h"
#include "platform/runtime/object.h"

namespace gui {

struct ColorObject : rt::Object {
    using rt::Object::Object;
    COLORREF value = 0;
};

// A class-library object that owns one GDI (or icon) handle and frees it when it
// is destroyed or goes.
struct HandleObject : rt::Object {
    using rt::Object::Object;
    ~HandleObject() override { release(); }
    void release() {
        if (handle && ownsHandle && freeHandle) freeHandle(handle);
        handle = nullptr;
    }
    void* handle = nullptr;
    bool ownsHandle = true;
    void (*freeHandle)(void*) = nullptr;
};

struct BrushObjectRt : HandleObject {
    using HandleObject::HandleObject;
    COLORREF color = 0;
    int hatch = -1;         // -1 solid
    void* patternBitmap = nullptr;  // a Bitmap's handle for a pattern brush (not owned)
};

struct PenObjectRt : HandleObject {
    using HandleObject::HandleObject;
    COLORREF color = 0;
    int style = 0;
    int width = 1;
};

struct FontObjectRt : HandleObject {
    using HandleObject::HandleObject;
    int height = -11;  // lfHeight
    std::string face = "Arial";
    bool bold = false, italic = false, underline = false, strikeOut = false;
    int family = 0;
};

struct BitmapObjectRt : HandleObject {
    using HandleObject::HandleObject;
};
struct IconObjectRt : HandleObject {
    using HandleObject::HandleObject;
};
struct ImageListObjectRt : HandleObject {
    using HandleObject::HandleObject;
};

inline rt::Symbol symOf(const char* name) { return rt::Symbol(name); }

// The object itself as a value, what Init answers.
inline rt::Usual selfOf(rt::Object& o) { return rt::Usual(rt::ObjectRef(&o)); }

// Adds HANDLE (made by make() on first use) and DESTROY to a handle class.
template <class T, class Make>
void addHandleMethods(rt::ClassBuilder& b, Make make) {
    b.method("HANDLE", [make](rt::Object& o, rt::Args) {
        T& t = static_cast<T&>(o);
        if (!t.handle) t.handle = make(t);
        return rt::Usual::pointer(t.handle);
    });
    b.method("DESTROY", [](rt::Object& o, rt::Args) {
        static_cast<T&>(o).release();
        return rt::Usual();
    });
}

void defineRootClass();
void defineDrawingClasses();
void defineImageClasses();

}  // namespace gui
