// Registers IEBarLib's functions and classes (module "IEBarLib") when the library
// loads; the bar's class, which needs the class library's windows, as soon as they
// are there or when IEBar's registration function asks for it.
#include <mutex>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/runtime/exported_function.h"

namespace iebar {
namespace {

using rt::arg;

// Registers the library's classes and plain functions with the runtime under module kModule.
// Loading the library runs registeredOnLoad, which uses a once_flag to define the module, the
// class library, the icons, the element, header and item classes, and the exported functions. The
// bar's class needs the GUI window classes, so it is defined under a second once_flag: at load
// time when CustomControl already exists, otherwise later, when the exported IEBar function or
// registerIEBarLib calls registerBar. The argument helpers turn runtime values into colours and
// window handles, giving 0 or null for anything they cannot read.
template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExported(kModule, name, fn);
}

// A value that colorOf cannot read becomes 0, which is black, instead of causing an error.
gui::COLORREF colorArg(const Usual& v) { return gui::colorOf(v).value_or(0); }

// A pointer is taken as the handle, and a number is turned into one through intptr_t; anything
// else gives a null handle.
gui::HWND hwndArg(const Usual& v) {
    if (v.isPointer()) return static_cast<gui::HWND>(v.asPointer());
    return v.isNumeric() ? reinterpret_cast<gui::HWND>(intptr_t(v.toInt64())) : nullptr;
}

void registerBar();

void registerFunctions() {
    exportFunction("__RGB2Color", [](Args a) { return RGB2Color(colorArg(arg(a, 0))); });
    exportFunction("IEThemeColor", [](Args a) {
        const Usual& v = arg(a, 0);
        // Only a number is passed on, and IEThemeColor stores it only when it is above 0; any
        // other argument just reads the colour.
        return Usual(int32_t(v.isNumeric() ? IEThemeColor(intOf(v)) : IEThemeColor()));
    });
    exportFunction("IEThemeTextColor", [](Args a) {
        const Usual& v = arg(a, 0);
        // Unlike IEThemeColor, only nil reads here; any other value goes through intOf and becomes
        // the text colour.
        return Usual(int32_t(v.isNil() ? IEThemeTextColor() : IEThemeTextColor(intOf(v))));
    });
    exportFunction("IsVertScroll", [](Args a) { return Usual(IsVertScroll(hwndArg(arg(a, 0)))); });
    exportFunction("GetScrollLimit", [](Args a) {
        return Usual(int32_t(GetScrollLimit(hwndArg(arg(a, 0)), intOf(arg(a, 1)))));
    });
    exportFunction("BoxButton", [](Args a) {
        gui::RECT* r = rectPtr(arg(a, 1));
        gui::HDC dc = dcOf(arg(a, 0));
        // Without a rectangle or a DC nothing is drawn and false is answered.
        if (!r || !dc) return Usual(false);
        return Usual(BoxButton(dc, *r, colorArg(arg(a, 2)), colorArg(arg(a, 3)), intOf(arg(a, 4))));
    });
    exportFunction("RoundedButton", [](Args a) {
        gui::RECT* r = rectPtr(arg(a, 1));
        gui::HDC dc = dcOf(arg(a, 0));
        if (!r || !dc) return Usual(false);
        return Usual(RoundedButton(dc, *r, colorArg(arg(a, 2)), colorArg(arg(a, 3)), intOf(arg(a, 4))));
    });
    exportFunction("ConvPntToDim", [](Args a) { return ConvPntToDim(intOf(arg(a, 0))); });
    // The classes' registration functions answer the class's name.
    exportFunction("IEBar", [](Args) {
        registerBar();
        return Usual(names().IEBAR);
    });
    // Each of these functions captures its class name as a symbol and only answers it; registerAll
    // defines these classes before it exports the functions.
    for (const char* cls : {"IEBarHeader", "IEBarElement", "IEBarBase", "IEBarArrow", "WRect"}) {
        Symbol s(cls);
        rt::registerExportedFunction(kModule, cls, [s](Args) { return Usual(s); });
    }
}

void registerAll() {
    // The element classes are defined before the header and item classes, which are built on
    // IEBarBase.
    rt::registerModule(kModule, 1, 0);
    gui::RegisterClassLibrary();
    registerIcons();
    defineRectClasses();
    defineElementClasses();
    defineHeaderClass();
    defineItemClass();
    registerFunctions();
}

void registerElements() {
    // call_once makes repeated or concurrent calls register only once.
    static std::once_flag once;
    std::call_once(once, registerAll);
}

void registerBar() {
    registerElements();
    static std::once_flag once;
    // This flag is separate from the one in registerElements, so the element classes can be in
    // place long before the window classes and the bar's class.
    std::call_once(once, [] {
        gui::RegisterWindowClasses();
        defineBarClass();
    });
}

// Runs during the library's static initialisation; the bar's class is registered at once only when
// the runtime already knows CustomControl.
const bool registeredOnLoad = [] {
    registerElements();
    if (rt::findClass(names().CUSTOMCONTROL)) registerBar();
    return true;
}();

}  // namespace

void registerIEBarLib() { registerBar(); }

}  // namespace iebar
