// ExecuteCode: one run of object code under an error block that abandons the run
// and announces the error, with the per-line hook as the run block.
#include "lumcdx/script/error_capture.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/codeblock.h"

namespace lumcdx {
namespace {

// The run block ExecuteCode installs: remembers the line number and writes the
// debug record; never stops a run.
rt::Usual lineHook() {
    static const rt::Usual hook(rt::makeBlock(
        [](rt::Args a) -> rt::Usual {
            rt::Usual entry = a.empty() ? rt::Usual() : a[0];
            SetVOSLastLineNo(entry.array().at(2));
            VOSShowDebugInfo(entry);
            return rt::Usual();
        },
        1));
    return hook;
}

}  // namespace

rt::Usual ExecuteCode(std::string_view objectCode, std::span<const rt::Usual> args) {
    script::ErrorCapture capture;
    script::state().errorText.clear();
    SetVOSRunBlock(lineHook());
    rt::Usual result;
    rt::Sequence([&] { result = VOSExecute(objectCode, args); });
    if (capture.failed()) {
        VOSAnnounceError(capture.error(), rt::Usual("Execution Syntax Error"), rt::Usual(script::state().errorText));
        return rt::Usual();
    }
    return result;
}

}  // namespace lumcdx
