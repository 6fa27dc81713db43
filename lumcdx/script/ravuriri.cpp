/*
 * Implements the RAVURIRI class over three code sources, checked in the order script file, source
 * text, then stored object code. compile sets the compiled flag, which execute checks before
 * compiling source on demand; assigning ObjectCode sets that flag directly. registerRavuririClass
 * exposes compile, execute, the three code fields and the module settings as methods, accesses and
 * assigns.
 */
#include "lumcdx/script/ravuriri.h"

#include "lumcdx/common/host.h"
#include "platform/os/file_name_object.h"
#include "lumcdx/script/script.h"
#include "platform/runtime/callstack.h"

namespace lumcdx::script {
namespace {

Ravuriri& self(rt::Object& o) { return static_cast<Ravuriri&>(o); }
const rt::Usual& first(rt::Args a) {
    static const rt::Usual nil;
    // A missing first argument reads as a static NIL, so handlers never index an empty list.
    return a.empty() ? nil : a[0];
}
// A non-text value becomes empty text. Init treats it as no file, and the assigns store it as a
// cleared field.
std::string text(const rt::Usual& v) { return v.isString() ? v.string() : std::string(); }

// An access and assign pair over a module setting.
template <class Get, class Set>
void setting(rt::ClassBuilder& b, const char* name, Get get, Set set) {
    b.access(name, [get](rt::Object&, rt::Args) { return rt::Usual(get()); });
    b.assign(name, [set](rt::Object&, rt::Args a) { return rt::Usual(set(first(a))); });
}

}  // namespace

// A file takes precedence over source text. It is compiled to its own object file, and
// compiledFile names that file; for example, "a.vos" with VOX extension "vox" gives "a.vox".
// Source text is compiled into objectCode, and empty output means failure.
bool Ravuriri::compile() {
    if (scriptFile.empty() && sourceCode.empty()) return false;
    bool ok;
    if (scriptFile.empty()) {
        objectCode = CompileCode(sourceCode, "script");
        ok = !objectCode.empty();
    } else {
        ok = CompileScript(scriptFile);
        if (ok) {
            os::FileSpecParts f = os::parseFileSpec(scriptFile);
            f.extension = "." + GetVOXExtension();
            compiledFile = f.fullPath();
        }
    }
    // The flag records only the last attempt, so a failed compile clears it.
    compiled = ok;
    return ok;
}

rt::Usual Ravuriri::execute(std::span<const rt::Usual> args) {
    if (scriptFile.empty() && sourceCode.empty() && objectCode.empty()) return rt::Usual();
    // A named file always runs through ExecuteScript, which compiles when needed, so neither the
    // flag nor objectCode is used here.
    if (!scriptFile.empty()) return ExecuteScript(scriptFile, args);
    // When the flag is clear, compile must succeed first. An object holding only objectCode with
    // the flag clear answers NIL, because compile has nothing to compile.
    if (!compiled && !compile()) return rt::Usual();
    return ExecuteCode(objectCode, args);
}

void registerRavuririClass() {
    rt::ClassBuilder b("RAVURIRI");
    b.native<Ravuriri>();
    b.method("Init", [](rt::Object& o, rt::Args a) {
        rt::CallFrame frame("RAVURIRI:INIT");
        // Every Init resets the module-wide debug level to 0, which affects all scripts, not only
        // this object.
        SetVOSDebug(rt::Usual(0));
        std::string name = text(first(a));
        if (!name.empty()) self(o).scriptFile = name;
        // Answers the object itself.
        return rt::Usual(rt::ObjectRef(&o));
    });
    b.method("Compile", [](rt::Object& o, rt::Args) {
        rt::CallFrame frame("RAVURIRI:COMPILE");
        return rt::Usual(self(o).compile());
    });
    b.method("Execute", [](rt::Object& o, rt::Args a) {
        rt::CallFrame frame("RAVURIRI:EXECUTE");
        // Arguments beyond 15 are dropped.
        return self(o).execute(a.first(std::min(a.size(), size_t(kMaxScriptArgs))));
    });
    b.access("ScriptFile", [](rt::Object& o, rt::Args) { return rt::Usual(self(o).scriptFile); });
    b.assign("ScriptFile", [](rt::Object& o, rt::Args a) {
        return rt::Usual(self(o).scriptFile = text(first(a)));
    });
    b.access("SourceCode", [](rt::Object& o, rt::Args) { return rt::Usual(self(o).sourceCode); });
    b.assign("SourceCode", [](rt::Object& o, rt::Args a) {
        return rt::Usual(self(o).sourceCode = text(first(a)));
    });
    b.access("ObjectCode", [](rt::Object& o, rt::Args) { return rt::Usual(self(o).objectCode); });
    b.assign("ObjectCode", [](rt::Object& o, rt::Args a) {
        // Marks the code ready so execute runs it without compiling. A set ScriptFile still takes
        // precedence over it.
        self(o).compiled = true;
        return rt::Usual(self(o).objectCode = text(first(a)));
    });
    setting(b, "ScriptPath", GetRAVuririPath, SetRAVuririPath);
    setting(b, "DebugFileName", GetVOSDebugFileName, SetVOSDebugFileName);
    setting(b, "DebugLevel", GetVOSDebug, SetVOSDebug);
    setting(b, "VOSExtension", GetVOSExtension, SetVOSExtension);
    setting(b, "VOXExtension", GetVOXExtension, SetVOXExtension);
    setting(b, "VODExtension", GetVODExtension, SetVODExtension);
    // Reading LastAlert also clears it, so reading it twice gives the alert only the first time.
    b.access("LastAlert", [](rt::Object&, rt::Args) { return rt::Usual(TakeVOSLastAlert()); });
}

}  // namespace lumcdx::script
