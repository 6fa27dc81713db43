// The debug stack: the script file, source and object code of every script being
// run through ExecuteScript, innermost last.
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"

namespace lumcdx {
namespace {

// Non-string items are read as empty.
std::string textOf(const rt::Usual& v) { return v.isString() ? v.string() : std::string(); }

// Copies the top of the three parallel stacks into the current fields; empty stacks clear those
// fields.
void takeTop() {
    script::ScriptState& s = script::state();
    s.currentName = s.debugNames.empty() ? std::string() : textOf(s.debugNames.items().back());
    s.currentSource = s.debugSources.empty() ? std::string() : textOf(s.debugSources.items().back());
    s.currentObject = s.debugObjects.empty() ? std::string() : textOf(s.debugObjects.items().back());
}

}  // namespace

void PushVOSDebug(const rt::Usual& name, const rt::Usual& source, const rt::Usual& objectCode) {
    script::ScriptState& s = script::state();
    // All three stacks are pushed together, so they always stay the same length.
    s.debugNames.push_back(name);
    s.debugSources.push_back(source);
    s.debugObjects.push_back(objectCode);
    takeTop();
}

void PopVOSDebug() {
    script::ScriptState& s = script::state();
    // Popping an empty stack only refreshes the current fields.
    if (!s.debugNames.empty()) {
        s.debugNames.items().pop_back();
        s.debugSources.items().pop_back();
        s.debugObjects.items().pop_back();
    }
    takeTop();
}

// These getters return the mirrored top entries, which are updated by each push and pop.
std::string GetVOSDebugName() { return script::state().currentName; }
std::string GetVOSDebugSource() { return script::state().currentSource; }
std::string GetVOSDebugObject() { return script::state().currentObject; }

}  // namespace lumcdx
