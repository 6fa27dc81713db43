// The settings accessors of the script engine.
#include <string>

#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/text.h"

namespace lumcdx {
namespace {

using script::state;

// Every dot is dropped, wherever it stands, so ".VOS" and "V.OS" both give "VOS".
std::string withoutDots(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '.') out += c;
    return out;
}

// A non-string argument leaves the slot as it was. Either way the slot's value after the call is
// returned, so passing NIL works as a plain get.
std::string setExtension(std::string& slot, const rt::Usual& ext) {
    if (ext.isString()) slot = withoutDots(ext.str());
    return slot;
}

}  // namespace

std::string GetVOSExtension() { return state().sourceExtension; }
std::string SetVOSExtension(const rt::Usual& ext) { return setExtension(state().sourceExtension, ext); }
std::string GetVOXExtension() { return state().compiledExtension; }
std::string SetVOXExtension(const rt::Usual& ext) { return setExtension(state().compiledExtension, ext); }
std::string GetVODExtension() { return state().debugExtension; }
std::string SetVODExtension(const rt::Usual& ext) { return setExtension(state().debugExtension, ext); }

std::string GetRAVuririPath() { return state().scriptFolder; }
// The string is trimmed and made to end in a backslash: " scripts " becomes "scripts\", and an
// empty or all-blank string becomes "\". A non-string argument keeps the old folder.
std::string SetRAVuririPath(const rt::Usual& path) {
    std::string& slot = state().scriptFolder;
    if (path.isString()) {
        slot = std::string(rt::trimView(path.str()));
        if (slot.empty() || slot.back() != '\\') slot += '\\';
    }
    return slot;
}

rt::Usual GetVOSDebug() { return state().debugLevel; }
// Unlike the string setters, this stores any value, NIL included, with no type check.
rt::Usual SetVOSDebug(const rt::Usual& level) { return state().debugLevel = level; }

std::string GetVOSDebugFileName() { return state().debugFileName; }
std::string SetVOSDebugFileName(const rt::Usual& name) {
    // A non-string argument keeps the old name.
    if (name.isString()) state().debugFileName = name.string();
    return state().debugFileName;
}

std::string GetVOSError() { return state().errorText; }
std::string SetVOSError(const rt::Usual& text) {
    // NIL clears the error text. Other values that are not strings leave it unchanged.
    if (text.isNil()) state().errorText.clear();
    else if (text.isString()) state().errorText = text.string();
    return state().errorText;
}

rt::Usual GetVOSLastLineNo() { return state().lastLineNo; }
rt::Usual SetVOSLastLineNo(const rt::Usual& line) { return state().lastLineNo = line; }

rt::Usual GetVOSRunBlock() { return state().runBlock; }
rt::Usual SetVOSRunBlock(const rt::Usual& block) { return state().runBlock = block; }

rt::Usual GetVOSPreprocessor() { return state().preprocessor; }
bool GetVOSBombOut() { return state().bombOut; }

}  // namespace lumcdx
