/*
 * Defines the WINDLLVERSION class, whose INIT looks up a library's registered module version and
 * keeps it in the object's fields for the access methods to read, plus the helpers that map a file
 * name to a module name. registerWinDllVersionClass runs from a static initializer at load and
 * defines the class only once however often it is called.
 */
#include "platform/runtime/dll_version.h"

#include <mutex>

#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"

namespace rt {
namespace {

class DllVersionObject : public Object {
public:
    using Object::Object;
    int major = 0;
    int minor = 0;
    bool found = false;
};

DllVersionObject& self(Object& o) { return static_cast<DllVersionObject&>(o); }

void defineClass() {
    ClassBuilder b(kWinDllVersionClass);
    b.native<DllVersionObject>();
    b.method("INIT", [](Object& o, Args a) {
        DllVersionObject& v = self(o);
        const Usual& file = arg(a, 0);
        std::string name = file.isSymbol() ? std::string(file.asSymbol().name()) : file.string();
        v.found = dllVersion(name, v.major, v.minor);
        // INIT answers the object itself; versions and the found flag stay as set here.
        return Usual(ObjectRef(&o));
    });
    b.access("MAJORVERSION", [](Object& o, Args) { return Usual(int32_t(self(o).major)); });
    b.access("MINORVERSION", [](Object& o, Args) { return Usual(int32_t(self(o).minor)); });
    b.access("BUILDNUMBER", [](Object&, Args) { return Usual(0); });
    b.access("PLATFORMID", [](Object&, Args) { return Usual(2); });
    b.access("FOUND", [](Object& o, Args) { return Usual(self(o).found); });
}

// The platform library defines the class as it loads.
const bool definedAtLoad = (registerWinDllVersionClass(), true);

}  // namespace

std::string moduleOfFile(std::string_view fileName) {
    size_t slash = fileName.find_last_of("\\/:");
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    size_t dot = fileName.rfind('.');
    // Strips the folder and the last extension: "c:\app\zor40.dll" gives "zor40"; a leading dot,
    // as in ".cfg", is kept.
    if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
    return std::string(fileName);
}

bool dllVersion(std::string_view fileName, int& major, int& minor) {
    major = minor = 0;
    std::string module = moduleOfFile(fileName);
    if (module.empty() || !moduleVersion(module, major, minor)) {
        // Zeroed again on failure so the outputs are 0 whatever the lookup left in them.
        major = minor = 0;
        return false;
    }
    return true;
}

void registerWinDllVersionClass() {
    static std::once_flag once;
    std::call_once(once, defineClass);
}

}  // namespace rt
