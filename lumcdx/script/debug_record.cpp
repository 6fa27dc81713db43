// The per-line debug record: five lines appended to the debug file of the script
// being run, at debug levels 2 and 3.
#include <string>

#include "lumcdx/common/host.h"
#include "platform/os/file_name_object.h"
#include "lumcdx/script/line_types.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/text.h"
#include "platform/os/dos_time.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/memoline.h"

namespace lumcdx {
namespace {

// Matches the compiler's width so that line numbers point at the same source lines.
constexpr size_t kLineWidth = 254;

// The debug file's name; empty when it cannot be derived.
std::string debugFilePath() {
    const script::ScriptState& s = script::state();
    // With no debug file name set, the script's own file with its extension swapped is used, but
    // only while that file exists.
    if (s.debugFileName.empty()) {
        if (s.currentName.empty() || !host::fileExists(s.currentName)) return {};
        os::FileSpecParts f = os::parseFileSpec(s.currentName);
        f.extension = "." + s.debugExtension;
        return f.fullPath();
    }
    os::FileSpecParts f = os::parseFileSpec(s.debugFileName);
    // A bare name is placed in the script folder; a name with a drive or path is used as given.
    if (f.drive.empty() && f.path.empty()) return s.scriptFolder + s.debugFileName;
    return s.debugFileName;
}

std::string sourceLine(int number) {
    const std::string& source = script::state().currentSource;
    if (source.empty() || number < 1) return {};
    // The current source is split again on every call; a number beyond its lines gives empty text.
    std::vector<std::string> lines = rt::memoLines(source, kLineWidth);
    if (size_t(number) > lines.size()) return {};
    return std::string(rt::trimView(lines[size_t(number - 1)]));
}

}  // namespace

void VOSShowDebugInfo(const rt::Usual& entry) {
    rt::Usual level = script::state().debugLevel;
    // Any other level, or a non-numeric one, writes nothing.
    if (!level.isNumeric() || (level.asDouble() != 2 && level.asDouble() != 3)) return;
    std::string path = debugFilePath();
    if (path.empty()) return;
    // The entry is a line-table entry {type, payload, line}.
    rt::Array e = entry.array();
    int type = int(e.at(0).toInt64());
    int line = int(e.at(2).toInt64());
    const std::string crlf = "\r\n";
    std::string record;
    record += "   Script: " + script::state().currentName + "   (" + rt::dateText(rt::today()) + " " +
              os::timeOfDayText(std::time(nullptr)) + ")" + crlf;
    record += "   Line #: " + std::to_string(line) + crlf;
    record += "Line Type: " + std::string(script::lineTypeName(type)) + "  (" + std::to_string(type) + ")" + crlf;
    record += "   Source: " + sourceLine(line) + crlf;
    record += crlf;
    host::appendExclusive(path, record);
}

}  // namespace lumcdx
