// The exports by name (module "SupportLib"), registered when the library loads.
// Handles travel as pointer values (numbers are taken too); by-reference
// arguments come back through the argument slots.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/runtime/exported_function.h"
#include "platform/runtime/text.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

using rt::Args;
using rt::arg;

template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExported(kModule, name, fn);
}

template <class H>
H handleArg(const Usual& u) {
    if (u.isPointer()) return static_cast<H>(u.asPointer());
    if (u.isNumeric()) return reinterpret_cast<H>(intptr_t(u.toInt64()));
    return nullptr;
}

// A message parameter: a handle, a number, or a text whose bytes stay put for the call.
intptr_t paramArg(const Usual& u) {
    if (u.isString()) return reinterpret_cast<intptr_t>(u.str().data());
    if (u.isPointer()) return reinterpret_cast<intptr_t>(u.asPointer());
    return intptr_t(u.toInt64());
}

// A zero-terminated copy of a text argument, or the text a pointer holds.
std::string cText(const Usual& u) {
    if (u.isPointer()) return u.asPointer() ? std::string(static_cast<const char*>(u.asPointer())) : std::string();
    return u.string();
}

Usual resultOf(LRESULT r) {
    if (r >= INT32_MIN && r <= INT32_MAX) return Usual(int32_t(r));
    return Usual::pointer(reinterpret_cast<void*>(r));
}

// A window procedure: a pointer, or for callers that cannot take an address, the
// name "MdiClientWinProc".
os::WNDPROC procedureArg(const Usual& u) {
    if (u.isPointer()) return reinterpret_cast<os::WNDPROC>(u.asPointer());
    std::string_view name = u.isSymbol() ? u.asSymbol().name() : u.str();
    return rt::equalsIgnoreCase(name, "MdiClientWinProc") ? MdiClientWinProc : nullptr;
}

Usual pointerOf(os::WNDPROC proc) { return Usual::pointer(reinterpret_cast<void*>(proc)); }

void registerAll() {
    rt::registerModule(kModule, 1, 0);
    // Strings and arrays.
    exportFunction("Occurrence", [](Args a) { return Occurrence(arg(a, 0), arg(a, 1)); });
    exportFunction("StringParse", [](Args a) {
        Usual list = arg(a, 2);
        StringParse(arg(a, 0), arg(a, 1), list);
        if (a.size() > 2) a[2] = list;
        return Usual();
    });
    exportFunction("AStringParse", [](Args a) { return AStringParse(arg(a, 0), arg(a, 1)); });
    exportFunction("A2StringParse", [](Args a) { return A2StringParse(arg(a, 0), arg(a, 1)); });
    exportFunction("StringBuild", [](Args a) {
        Usual text = arg(a, 2);
        StringBuild(arg(a, 0), arg(a, 1), text);
        if (a.size() > 2) a[2] = text;
        return Usual();
    });
    exportFunction("CStringBuild", [](Args a) { return CStringBuild(arg(a, 0), arg(a, 1)); });
    exportFunction("C2StringBuild", [](Args a) { return C2StringBuild(arg(a, 0), arg(a, 1)); });
    exportFunction("ParenBalance", [](Args a) { return ParenBalance(arg(a, 0)); });
    exportFunction("BinarySearch", [](Args a) { return BinarySearch(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("LeftFill", [](Args a) { return LeftFill(arg(a, 0), arg(a, 1)); });
    exportFunction("LeftFillZero", [](Args a) { return LeftFillZero(arg(a, 0)); });
    exportFunction("Usual2String", [](Args a) { return Usual2String(arg(a, 0), arg(a, 1)); });
    // Scramblers.
    exportFunction("Transpose", [](Args a) { return Transpose(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("TransposeEncrypt", [](Args a) { return TransposeEncrypt(arg(a, 0), arg(a, 1)); });
    exportFunction("TransposeDecrypt", [](Args a) { return TransposeDecrypt(arg(a, 0), arg(a, 1)); });
    exportFunction("Vigenere", [](Args a) { return Vigenere(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("VigenereEncrypt", [](Args a) { return VigenereEncrypt(arg(a, 0), arg(a, 1)); });
    exportFunction("VigenereDecrypt", [](Args a) { return VigenereDecrypt(arg(a, 0), arg(a, 1)); });
    // Drawing and the MDI background.
    exportFunction("GradientFill", [](Args a) {
        GradientFill(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)));
        return Usual();
    });
    exportFunction("DrawShellBitMap", [](Args a) {
        return Usual(DrawShellBitMap(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)),
                                     handleArg<HBITMAP>(arg(a, 2))) != 0);
    });
    exportFunction("CentreBitMap", [](Args a) {
        CentreBitMap(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)), handleArg<HBITMAP>(arg(a, 2)));
        return Usual();
    });
    exportFunction("PEDrawText", [](Args a) {
        std::string text = cText(arg(a, 2));
        return Usual(PEDrawText(handleArg<HWND>(arg(a, 0)), handleArg<HDC>(arg(a, 1)), text.c_str()) != 0);
    });
    exportFunction("MdiClientWinProc", [](Args a) {
        // A caption given as a text gets its terminating zero here.
        Usual lp = arg(a, 3);
        std::string text = lp.isString() ? lp.string() : std::string();
        LPARAM lParam = lp.isString() ? reinterpret_cast<LPARAM>(text.c_str()) : paramArg(lp);
        return resultOf(MdiClientWinProc(handleArg<HWND>(arg(a, 0)), UINT(arg(a, 1).toInt64()),
                                         WPARAM(paramArg(arg(a, 2))), lParam));
    });
    exportFunction("SubClassWindow", [](Args a) {
        return pointerOf(SubClassWindow(handleArg<HWND>(arg(a, 0)), procedureArg(arg(a, 1))));
    });
    // Windows and messages.
    exportFunction("StayOnTop", [](Args a) { return Usual(StayOnTop(arg(a, 0))); });
    exportFunction("WinCenter", [](Args a) {
        WinCenter(arg(a, 0));
        return Usual();
    });
    exportFunction("ShowMyError", [](Args a) { return ShowMyError(arg(a, 0)); });
    exportFunction("DebugMsg", [](Args a) { return DebugMsg(arg(a, 0)); });
    exportFunction("OutputDebugStr", [](Args a) {
        OutputDebugStr(arg(a, 0));
        return Usual();
    });
    exportFunction("PauseDisplay", [](Args a) {
        PauseDisplay(arg(a, 0));
        return Usual();
    });
    // Measuring.
    exportFunction("GetTextWidth", [](Args a) { return Usual(int32_t(GetTextWidth(handleArg<HWND>(arg(a, 0)), arg(a, 1)))); });
    exportFunction("GetTextHeight", [](Args a) { return Usual(int32_t(GetTextHeight(handleArg<HWND>(arg(a, 0)), arg(a, 1)))); });
    exportFunction("GetTextWidthFont", [](Args a) { return Usual(int32_t(GetTextWidthFont(arg(a, 0), arg(a, 1)))); });
    exportFunction("GetBitMapSize", [](Args a) {
        Usual width, height;
        GetBitMapSize(arg(a, 0), width, height);
        if (a.size() > 1) a[1] = width;
        if (a.size() > 2) a[2] = height;
        return Usual();
    });
    // Paths.
    exportFunction("CurPath", [](Args) { return Usual(CurPath()); });
    exportFunction("MakeDir", [](Args a) { return Usual(int32_t(MakeDir(arg(a, 0)))); });
    exportFunction("RootFileName", [](Args a) { return RootFileName(arg(a, 0)); });
    exportFunction("LHAArchive", [](Args) { return Usual(LHAArchive()); });
    exportFunction("LHARetrieve", [](Args) { return Usual(LHARetrieve()); });
}

const bool registeredOnLoad = (registerSupportLib(), true);

}  // namespace

void registerSupportLib() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace supportlib
