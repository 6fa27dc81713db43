// VOSBlockify: an expression text to a codeblock. A codeblock literal is compiled
// and evaluated to give the block; any other text is compiled as the body of a
// block, so that nothing runs while object code is being read.
#include "lumcdx/script/error_capture.h"
#include "lumcdx/script/macro_bridge.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/source_scan.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace lumcdx {
namespace {

// "{" then "|" after optional blanks, and the brace that closes the first one
// ends the text.
bool isBlockLiteral(std::string_view t) {
    if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
    std::string_view inner = rt::ltrimView(t.substr(1));
    if (inner.empty() || inner.front() != '|') return false;
    size_t close = script::findTopLevel(t.substr(1), "}");
    return close != script::npos && close + 2 == t.size();
}

rt::Usual nilBlock() {
    return rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(); }, 0, "{ || NIL }"));
}

}  // namespace

rt::Usual VOSBlockify(const rt::Usual& text) {
    std::string trimmed(rt::trimView(text.str()));
    rt::Usual captured;
    bool failed = false;
    rt::Usual result;
    {
        script::ErrorCapture capture;
        rt::Sequence([&] {
            rt::Usual compiled = script::compileExpression(trimmed);
            result = isBlockLiteral(trimmed) && compiled.isBlock() ? rt::Eval(compiled) : compiled;
        });
        failed = capture.failed();
        captured = capture.error();
    }
    if (failed || !result.isBlock()) {
        if (!failed) {
            rt::ErrorInfo ei;
            ei.gencode = rt::EG_SYNTAX;
            ei.operation = trimmed;
            captured = rt::Usual(rt::makeError(ei));
        }
        VOSAnnounceError(captured, rt::Usual("Compile Syntax Error"), rt::Usual(trimmed));
        return nilBlock();
    }
    return result;
}

}  // namespace lumcdx
