// VOSBlockify: an expression text to a codeblock. A codeblock literal compiles to
// that block; any other text compiles as the body of a block without parameters.
// Nothing is evaluated, so nothing runs while object code is being read.
#include "lumcdx/script/macro_bridge.h"
#include "lumcdx/script/script.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace lumcdx {

rt::Usual VOSBlockify(const rt::Usual& text) {
    std::string trimmed(rt::trimView(text.str()));
    rt::ObjectRef error;
    rt::Usual block = script::tryCompileExpression(trimmed, error);
    if (block.isBlock()) return block;
    if (!error) {
        rt::ErrorInfo ei;
        ei.gencode = rt::EG_SYNTAX;
        ei.operation = trimmed;
        error = rt::makeError(ei);
    }
    VOSAnnounceError(rt::Usual(error), rt::Usual("Compile Syntax Error"), rt::Usual(trimmed));
    return rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(); }, 0, "{ || NIL }"));
}

}  // namespace lumcdx
