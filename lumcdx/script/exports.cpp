// Registers the script engine's exported functions and the class RAVURIRI in the
// runtime's registry when the library loads.
#include <mutex>

#include "lumcdx/common/exported.h"
#include "lumcdx/script/ravuriri.h"
#include "lumcdx/script/script.h"

namespace lumcdx {
namespace {

using rt::Args;
using rt::arg;
using rt::Usual;

// Reads argument i as text through str(). This is the form that the compile and execute exports
// take for names and code.
std::string_view text(Args a, size_t i) { return arg(a, i).str(); }

// The up to 15 script arguments that follow the first `skip` arguments.
std::span<const Usual> scriptArgs(Args a, size_t skip) {
    // With nothing beyond the first `skip` arguments the script gets no arguments. For example,
    // VOSExecute called with only the code text passes an empty span.
    if (a.size() <= skip) return {};
    // The span points into the caller's argument list and caps the count. For example, 20
    // arguments with skip 1 leave 19 candidates, and only the first 15 of them reach the script.
    return std::span<const Usual>(a.data() + skip, std::min(a.size() - skip, size_t(kMaxScriptArgs)));
}

// Wraps a no-argument accessor as an export that ignores its arguments and boxes the result in a
// Usual.
template <class R>
void exportGetter(const char* name, R (*get)()) {
    exportFunction(name, [get](Args) { return Usual(get()); });
}

// Only argument 0 reaches the setter, and any further arguments are ignored. The export answers
// what the setter reports as stored.
template <class R>
void exportSetter(const char* name, R (*set)(const Usual&)) {
    exportFunction(name, [set](Args a) { return Usual(set(arg(a, 0))); });
}

// Registers each entry point under its exported name. Settings without a setter here
// (preprocessor, bomb-out, debug name, source and object, global list) are read-only by name.
void registerAllScriptExports() {
    exportGetter("GetVOSExtension", GetVOSExtension);
    exportSetter("SetVOSExtension", SetVOSExtension);
    exportGetter("GetVOXExtension", GetVOXExtension);
    exportSetter("SetVOXExtension", SetVOXExtension);
    exportGetter("GetVODExtension", GetVODExtension);
    exportSetter("SetVODExtension", SetVODExtension);
    exportGetter("GetRAVuririPath", GetRAVuririPath);
    exportSetter("SetRAVuririPath", SetRAVuririPath);
    exportGetter("GetVOSDebug", GetVOSDebug);
    exportSetter("SetVOSDebug", SetVOSDebug);
    exportGetter("GetVOSDebugFileName", GetVOSDebugFileName);
    exportSetter("SetVOSDebugFileName", SetVOSDebugFileName);
    exportGetter("GetVOSError", GetVOSError);
    exportSetter("SetVOSError", SetVOSError);
    exportGetter("GetVOSLastLineNo", GetVOSLastLineNo);
    exportSetter("SetVOSLastLineNo", SetVOSLastLineNo);
    exportGetter("GetVOSRunBlock", GetVOSRunBlock);
    exportSetter("SetVOSRunBlock", SetVOSRunBlock);
    exportGetter("GetVOSPreprocessor", GetVOSPreprocessor);
    exportGetter("GetVOSBombOut", GetVOSBombOut);
    exportGetter("GetVOSDebugName", GetVOSDebugName);
    exportGetter("GetVOSDebugSource", GetVOSDebugSource);
    exportGetter("GetVOSDebugObject", GetVOSDebugObject);
    exportGetter("VOSGetGlobalList", VOSGetGlobalList);

    // Entry points that return nothing answer NIL to the caller.
    exportFunction("VOSAlert", [](Args a) { VOSAlert(arg(a, 0), arg(a, 1)); return Usual(); });
    exportFunction("VOSAnnounceError", [](Args a) {
        VOSAnnounceError(arg(a, 0), arg(a, 1), arg(a, 2));
        return Usual();
    });
    exportFunction("VOSCRLF", [](Args a) { return Usual(VOSCRLF(arg(a, 0))); });
    exportFunction("VOSBlockify", [](Args a) { return VOSBlockify(arg(a, 0)); });
    exportFunction("PushVOSDebug", [](Args a) {
        PushVOSDebug(arg(a, 0), arg(a, 1), arg(a, 2));
        return Usual();
    });
    exportFunction("PopVOSDebug", [](Args) { PopVOSDebug(); return Usual(); });
    exportFunction("VOSShowDebugInfo", [](Args a) { VOSShowDebugInfo(arg(a, 0)); return Usual(); });
    exportFunction("VOSIsStatic", [](Args a) { return Usual(VOSIsStatic(arg(a, 0), arg(a, 1))); });
    exportFunction("VOSGetStatic", [](Args a) { return VOSGetStatic(arg(a, 0), arg(a, 1)); });
    exportFunction("VOSPostStatic", [](Args a) {
        VOSPostStatic(arg(a, 0), arg(a, 1), arg(a, 2));
        return Usual();
    });
    exportFunction("VOSPostGlobal", [](Args a) { VOSPostGlobal(arg(a, 0), arg(a, 1)); return Usual(); });

    // The compile and execute forms read argument 0 as text. The execute forms pass every later
    // argument, up to 15, as script arguments.
    exportFunction("VOSCompile", [](Args a) { return Usual(VOSCompile(text(a, 0))); });
    exportFunction("VOSExecute", [](Args a) { return VOSExecute(text(a, 0), scriptArgs(a, 1)); });
    exportFunction("CompileCode", [](Args a) { return Usual(CompileCode(text(a, 0), text(a, 1))); });
    exportFunction("CompileScript", [](Args a) { return Usual(CompileScript(text(a, 0))); });
    exportFunction("ExecuteCode", [](Args a) { return ExecuteCode(text(a, 0), scriptArgs(a, 1)); });
    exportFunction("ExecuteScript", [](Args a) { return ExecuteScript(text(a, 0), scriptArgs(a, 1)); });
    exportFunction("VOSTime12to24", [](Args a) { return Usual(VOSTime12to24(arg(a, 0))); });

    // The class is registered in the same single pass, so RAVURIRI is available exactly when the
    // exports are.
    script::registerRavuririClass();
}

// Forces registration during static initialisation of this translation unit. The bool exists only
// to make the call.
const bool scriptExportsRegistered = (registerScriptExports(), true);

}  // namespace

void registerScriptExports() {
    // call_once makes repeated or concurrent calls register only once, whether they come from the
    // static initialiser above or from an explicit caller.
    static std::once_flag once;
    std::call_once(once, registerAllScriptExports);
}

}  // namespace lumcdx
