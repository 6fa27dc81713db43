// The stores that keep script statics and globals from one run to the next. Names
// are kept upper-cased and trimmed; the stores only grow.
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/text.h"

namespace lumcdx {
namespace {

std::string key(const rt::Usual& name) { return rt::upper(rt::trimView(name.str())); }

// The {script, variable, value} entry of the statics store, or null.
rt::Usual* staticEntry(const std::string& script, const std::string& var) {
    for (rt::Usual& e : script::state().statics) {
        rt::Array a = e.array();
        if (a.size() == 3 && a[0].str() == script && a[1].str() == var) return &a[2];
    }
    return nullptr;
}

}  // namespace

bool VOSIsStatic(const rt::Usual& script, const rt::Usual& name) {
    return staticEntry(key(script), key(name)) != nullptr;
}

rt::Usual VOSGetStatic(const rt::Usual& script, const rt::Usual& name) {
    rt::Usual* v = staticEntry(key(script), key(name));
    return v ? *v : rt::Usual();
}

void VOSPostStatic(const rt::Usual& script, const rt::Usual& name, const rt::Usual& value) {
    std::string s = key(script), n = key(name);
    if (rt::Usual* v = staticEntry(s, n)) *v = value;
    else script::state().statics.push_back(rt::Array{rt::Usual(s), rt::Usual(n), value});
}

void VOSPostGlobal(const rt::Usual& name, const rt::Usual& value) {
    std::string n = key(name);
    for (rt::Usual& e : script::state().globals) {
        rt::Array a = e.array();
        if (a.size() == 2 && a[0].str() == n) {
            a[1] = value;
            return;
        }
    }
    script::state().globals.push_back(rt::Array{rt::Usual(n), value});
}

rt::Array VOSGetGlobalList() { return script::state().globals; }

}  // namespace lumcdx
