// The library's functions by name (module "KarnexRes"), registered when it loads;
// the error-block body and the signature reader, which are too small for a file.
#include <mutex>

#include "platform/gui/class_library.h"
#include "platform/res/resource_library.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/exported_function.h"
#include "platform/runtime/object.h"

namespace res {
namespace {

using rt::Args;
using rt::Usual;
using rt::arg;

// Every export is entered under kModule, the name of this library's module.
template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExported(kModule, name, fn);
}

// A value that names no colour reads as 0.
gui::COLORREF colorArg(const Usual& v) { return gui::colorOf(v).value_or(0); }
Usual colorValue(gui::COLORREF c) { return Usual(int32_t(c)); }

// A rectangle as a pointer to four 32-bit numbers, or as an array {left, top, right, bottom}.
bool rectArg(const Usual& v, gui::RECT& r) {
    // A non-null pointer is read as four 32-bit numbers in RECT order.
    if (v.isPointer() && v.asPointer()) {
        r = *static_cast<const gui::RECT*>(v.asPointer());
        return true;
    }
    if (!v.isArray()) return false;
    rt::Array a = v.array();
    // The array needs at least four numbers; further elements are ignored and each value is cut to
    // 32 bits.
    if (a.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!a[i].isNumeric()) return false;
    r = {int32_t(a[0].toInt64()), int32_t(a[1].toInt64()), int32_t(a[2].toInt64()), int32_t(a[3].toInt64())};
    return true;
}

void registerFunctions() {
    rt::registerModule(kModule, 1, 0);
    exportFunction("GetBrushColor", [](Args a) { return colorValue(GetBrushColor(arg(a, 0))); });
    exportFunction("ColorLumen", [](Args a) {
        // A missing or non-numeric factor becomes 1.0, which leaves every channel as it is.
        double factor = arg(a, 1).isNumeric() ? arg(a, 1).asDouble() : 1.0;
        return colorValue(ColorLumen(colorArg(arg(a, 0)), factor));
    });
    exportFunction("ColorLuxIndex", [](Args a) { return Usual(int32_t(ColorLuxIndex(colorArg(arg(a, 0))))); });
    exportFunction("kxGradientRect", [](Args a) {
        gui::RECT r;
        // FALSE when the rectangle can't be read or the DC argument is not a pointer.
        if (!rectArg(arg(a, 0), r) || !arg(a, 1).isPointer()) return Usual(false);
        auto dc = static_cast<gui::HDC>(arg(a, 1).asPointer());
        return Usual(kxGradientRect(r, dc, colorArg(arg(a, 2)), colorArg(arg(a, 3)), gradientDirectionOf(arg(a, 4))));
    });
    exportFunction("GetHotThemeColor", [](Args) { return colorValue(GetHotThemeColor()); });
    exportFunction("GetDPIPixel", [](Args a) { return Usual(int32_t(GetDPIPixel(int(arg(a, 1).toInt64())))); });
    // VoBreak never returns, so the lambda has no return statement.
    exportFunction("__VoBreak", [](Args a) -> Usual { VoBreak(arg(a, 0)); });
    exportFunction("ReadSignatureField", [](Args a) {
        Usual name = arg(a, 1);
        // The attribute name may come as a string or as a symbol.
        return Usual(ReadSignatureField(arg(a, 0), name.isString() ? name.str() : name.asSymbol().name()));
    });
    exportFunction("StripHTML", [](Args a) {
        return Usual(StripHTML(arg(a, 0).str(), int(arg(a, 1).toInt64())));
    });
}

// Runs the registration while the library loads; the bool only exists to force that call.
const bool registeredOnLoad = (registerResourceLibrary(), true);

}  // namespace

void VoBreak(const Usual& error) { rt::Break(error); }

Usual voBreakBlock() {
    // Built once and shared by every caller; the text is the block's source form.
    static const Usual block(rt::makeBlock([](Args a) -> Usual { VoBreak(arg(a, 0)); }, 1, "{|e| __VoBreak(e)}"));
    return block;
}

std::string ReadSignatureField(const Usual&, std::string_view) { return {}; }

void registerResourceLibrary() {
    static std::once_flag once;
    // The functions register only once. The push-button classes are defined only when the
    // PUSHBUTTON class is found, and their own once flag makes repeated calls harmless.
    std::call_once(once, registerFunctions);
    if (rt::findClass("PUSHBUTTON")) registerPushButtonClasses();
}

}  // namespace res
