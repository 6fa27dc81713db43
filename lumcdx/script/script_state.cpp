/*
 * Gives each owner its own ScriptState, created on first use with the run block and preprocessor
 * set to a block that answers NIL, and lets tests reset it.
 */
#include "lumcdx/script/script_state.h"

#include "platform/rdd/core/owner_state.h"
#include "platform/runtime/codeblock.h"

namespace lumcdx::script {
namespace {

rt::Usual nilBlock() {
    return rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(); }, 0, "{|| NIL }"));
}

}  // namespace

ScriptState::ScriptState() : runBlock(nilBlock()), preprocessor(nilBlock()) {}

ScriptState& state() {
    // The store is allocated once and never deleted, and each call answers the entry of the
    // current owner.
    static auto* s = new rdd::PerOwner<ScriptState>;
    return s->current();
}

void resetScriptState() { state() = ScriptState(); }

}  // namespace lumcdx::script
