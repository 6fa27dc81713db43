// The exports by name (module "SupportLib"), registered when the library loads.
// Handles travel as pointer values (numbers are taken too); by-reference
// arguments come back through the argument slots.
#include <cstdint>
#include <string>

#include "platform/runtime/exported_function.h"
#include "platform/runtime/text.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

using rt::Args;
using rt::arg;

// Runs fn on argument i and gives the changed value back through the slot.
template <class F>
Usual withReference(Args a, size_t i, F fn) {
    // The function works on a local copy, and the value goes back only when the caller supplied
    // that slot; the export itself answers NIL.
    Usual v = arg(a, i);
    fn(v);
    if (a.size() > i) a[i] = v;
    return Usual();
}

template <class H>
H handleArg(const Usual& u) {
    // A pointer value is cast directly and a number is read as an address; anything else, NIL or a
    // string included, gives a null handle.
    if (u.isPointer()) return static_cast<H>(u.asPointer());
    if (u.isNumeric()) return reinterpret_cast<H>(intptr_t(u.toInt64()));
    return nullptr;
}

// A message parameter: a handle or a number.
intptr_t paramArg(const Usual& u) {
    // Any value that is not a pointer is read through toInt64, whatever its kind.
    if (u.isPointer()) return reinterpret_cast<intptr_t>(u.asPointer());
    return intptr_t(u.toInt64());
}

// A zero-terminated copy of a text argument, or the text a pointer holds.
std::string cText(const Usual& u) {
    // A null pointer gives ""; any other pointer must point to zero-terminated text, which is
    // copied at once.
    if (u.isPointer()) return u.asPointer() ? std::string(static_cast<const char*>(u.asPointer())) : std::string();
    return u.string();
}

Usual resultOf(LRESULT r) {
    // An LRESULT that fits 32 bits comes back as a number, any other as a pointer value.
    if (r >= INT32_MIN && r <= INT32_MAX) return Usual(int32_t(r));
    return Usual::pointer(reinterpret_cast<void*>(r));
}

// A window procedure: a pointer, or for callers that cannot take an address, the
// name "MdiClientWinProc".
os::WNDPROC procedureArg(const Usual& u) {
    if (u.isPointer()) return reinterpret_cast<os::WNDPROC>(u.asPointer());
    std::string_view name = u.isSymbol() ? u.asSymbol().name() : u.str();
    // Only this name, compared ignoring case, is recognised; any other name gives a null
    // procedure, which SubClassWindow refuses by answering null.
    return rt::equalsIgnoreCase(name, "MdiClientWinProc") ? MdiClientWinProc : nullptr;
}

Usual pointerOf(os::WNDPROC proc) { return Usual::pointer(reinterpret_cast<void*>(proc)); }

void registerAll() {
    // The module is registered before any of its exports are added to it.
    rt::registerModule(kModule, 1, 0);
    const auto add = [](const char* name, auto fn) { rt::registerExported(kModule, name, fn); };
    // Strings and arrays.
    add("Occurrence", [](Args a) { return Occurrence(arg(a, 0), arg(a, 1)); });
    add("StringParse", [](Args a) {
        // The parsed list comes back through argument slot 2.
        return withReference(a, 2, [&](Usual& list) { StringParse(arg(a, 0), arg(a, 1), list); });
    });
    add("AStringParse", [](Args a) { return AStringParse(arg(a, 0), arg(a, 1)); });
    add("A2StringParse", [](Args a) { return A2StringParse(arg(a, 0), arg(a, 1)); });
    add("StringBuild", [](Args a) {
        return withReference(a, 2, [&](Usual& text) { StringBuild(arg(a, 0), arg(a, 1), text); });
    });
    add("CStringBuild", [](Args a) { return CStringBuild(arg(a, 0), arg(a, 1)); });
    add("C2StringBuild", [](Args a) { return C2StringBuild(arg(a, 0), arg(a, 1)); });
    add("ParenBalance", [](Args a) { return ParenBalance(arg(a, 0)); });
    add("BinarySearch", [](Args a) { return BinarySearch(arg(a, 0), arg(a, 1), arg(a, 2)); });
    add("LeftFill", [](Args a) { return LeftFill(arg(a, 0), arg(a, 1)); });
    add("LeftFillZero", [](Args a) { return LeftFillZero(arg(a, 0)); });
    add("Usual2String", [](Args a) { return Usual2String(arg(a, 0), arg(a, 1)); });
    // Scramblers.
    add("Transpose", [](Args a) { return Transpose(arg(a, 0), arg(a, 1), arg(a, 2)); });
    add("TransposeEncrypt", [](Args a) { return TransposeEncrypt(arg(a, 0), arg(a, 1)); });
    add("TransposeDecrypt", [](Args a) { return TransposeDecrypt(arg(a, 0), arg(a, 1)); });
    add("Vigenere", [](Args a) { return Vigenere(arg(a, 0), arg(a, 1), arg(a, 2)); });
    add("VigenereEncrypt", [](Args a) { return VigenereEncrypt(arg(a, 0), arg(a, 1)); });
    add("VigenereDecrypt", [](Args a) { return VigenereDecrypt(arg(a, 0), arg(a, 1)); });
    // Drawing and the MDI background.
    add("GradientFill", [](Args a) {
        GradientFill(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)));
        return Usual();
    });
    add("DrawShellBitMap", [](Args a) {
        // The BOOL result comes back as a logic value.
        return Usual(DrawShellBitMap(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)),
                                     handleArg<HBITMAP>(arg(a, 2))) != 0);
    });
    add("CentreBitMap", [](Args a) {
        CentreBitMap(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)), handleArg<HBITMAP>(arg(a, 2)));
        return Usual();
    });
    add("PEDrawText", [](Args a) {
        // The copy lives in a local so its c_str stays valid for the whole call.
        std::string text = cText(arg(a, 2));
        return Usual(PEDrawText(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)), text.c_str()) != 0);
    });
    add("MdiClientWinProc", [](Args a) {
        UINT message = UINT(arg(a, 1).toInt64());
        // A text travels as a zero-terminated copy; a caption given as a number is no text at all.
        Usual lp = arg(a, 3);
        // lParam points into this string, so it must outlive the call to MdiClientWinProc, which
        // it does by sharing its scope.
        std::string text = lp.string();
        LPARAM lParam = lp.isString() ? reinterpret_cast<LPARAM>(text.c_str()) : paramArg(lp);
        // A caption message whose argument is a number or NIL gets a null lParam, which the
        // procedure stores as an empty caption.
        if ((message == kMdiSetCaption || message == kMdiSetTiledCaption) && !lp.isString() && !lp.isPointer())
            lParam = 0;
        return resultOf(MdiClientWinProc(handleArg<HWND>(arg(a, 0)), message, WPARAM(paramArg(arg(a, 2))), lParam));
    });
    add("SubClassWindow", [](Args a) {
        // Answers the replaced procedure as a pointer value, or a null pointer when the window or
        // procedure is refused.
        return pointerOf(SubClassWindow(handleArg<HWND>(arg(a, 0)), procedureArg(arg(a, 1))));
    });
    // Windows and messages.
    add("StayOnTop", [](Args a) { return Usual(StayOnTop(arg(a, 0))); });
    add("WinCenter", [](Args a) {
        WinCenter(arg(a, 0));
        return Usual();
    });
    add("ShowMyError", [](Args a) { return ShowMyError(arg(a, 0)); });
    add("DebugMsg", [](Args a) { return DebugMsg(arg(a, 0)); });
    add("OutputDebugStr", [](Args a) {
        OutputDebugStr(arg(a, 0));
        return Usual();
    });
    add("PauseDisplay", [](Args a) {
        PauseDisplay(arg(a, 0));
        return Usual();
    });
    // Measuring.
    add("GetTextWidth", [](Args a) { return Usual(int32_t(GetTextWidth(handleArg<HWND>(arg(a, 0)), arg(a, 1)))); });
    add("GetTextHeight", [](Args a) { return Usual(int32_t(GetTextHeight(handleArg<HWND>(arg(a, 0)), arg(a, 1)))); });
    add("GetTextWidthFont", [](Args a) { return Usual(int32_t(GetTextWidthFont(arg(a, 0), arg(a, 1)))); });
    add("GetBitMapSize", [](Args a) {
        Usual width, height;
        GetBitMapSize(arg(a, 0), width, height);
        // The two by-reference results go back into slots 1 and 2, each only when the caller
        // supplied it.
        if (a.size() > 1) a[1] = width;
        if (a.size() > 2) a[2] = height;
        return Usual();
    });
    // Paths.
    add("CurPath", [](Args) { return Usual(CurPath()); });
    add("MakeDir", [](Args a) { return Usual(int32_t(MakeDir(arg(a, 0)))); });
    add("RootFileName", [](Args a) { return RootFileName(arg(a, 0)); });
    add("LHAArchive", [](Args) { return Usual(LHAArchive()); });
    add("LHARetrieve", [](Args) { return Usual(LHARetrieve()); });
}

// This namespace-scope initialiser registers the exports as soon as the library loads; an explicit
// call to registerSupportLib later adds nothing, because of its static guard.
const bool registeredOnLoad = (registerSupportLib(), true);

}  // namespace

void registerSupportLib() {
    // A function-local static runs its initialiser once, whichever thread comes first.
    static const bool registered = (registerAll(), true);
    (void)registered;
}

}  // namespace supportlib
