// The compile and execute entry points for source texts and script files: where
// the files are, when a source must be compiled again, and the alerts that report
// what went wrong.
#include <string>

#include "lumcdx/common/host.h"
#include "platform/os/file_name_object.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/numtext.h"

namespace lumcdx {
namespace {

// Adds the source extension when the name has none. It falls back to the script folder only when
// the name as given does not exist and has no drive or folder. For example, a missing "calc"
// becomes "calc" plus "." and the source extension inside the script folder.
os::FileSpecParts resolve(std::string_view fileName) {
    const script::ScriptState& s = script::state();
    os::FileSpecParts f = os::parseFileSpec(fileName);
    if (f.extension.empty()) f.extension = "." + s.sourceExtension;
    if (!host::fileExists(f.fullPath()) && f.drive.empty() && f.path.empty()) f.path = s.scriptFolder;
    return f;
}

// Takes the parts by value so that the caller's copy keeps the source extension.
std::string compiledPath(os::FileSpecParts f) {
    f.extension = "." + script::state().compiledExtension;
    return f.fullPath();
}

void errorAlert(const std::string& text) { VOSAlert(rt::Usual("Error"), rt::Usual(text)); }

// True when the compiled file exists and is strictly newer than the source.
bool compiledIsNewer(const std::string& source, const std::string& compiled) {
    int32_t sourceDate = 0, compiledDate = 0;
    std::string sourceTime, compiledTime;
    // If either file's stamp cannot be read, the answer is false, so the source is compiled again.
    if (!host::fileTime(compiled, compiledDate, compiledTime) || !host::fileTime(source, sourceDate, sourceTime))
        return false;
    // Dates decide first. On the same date the 24-hour texts are compared as text, and equal
    // stamps also count as not newer.
    if (compiledDate != sourceDate) return compiledDate > sourceDate;
    return VOSTime12to24(rt::Usual(compiledTime)) > VOSTime12to24(rt::Usual(sourceTime));
}

// Pushes the debug entry on construction and pops it on destruction. The stack stays balanced
// whichever way ExecuteCode returns.
struct DebugEntry {
    DebugEntry(const std::string& name, const std::string& source, const std::string& code) {
        PushVOSDebug(rt::Usual(name), rt::Usual(source), rt::Usual(code));
    }
    ~DebugEntry() { PopVOSDebug(); }
};

}  // namespace

std::string CompileCode(std::string_view source, std::string_view name) {
    // Clears the module error first, because VOSCompile reports failure only through that text.
    // Any error left afterwards gives an alert and an empty result, even if code was produced.
    script::state().errorText.clear();
    std::string code = VOSCompile(source);
    if (script::state().errorText.empty()) return code;
    VOSAlert(rt::Usual("Error compiling " + std::string(name)), rt::Usual(script::state().errorText));
    return {};
}

bool CompileScript(std::string_view fileName) {
    os::FileSpecParts f = resolve(fileName);
    const std::string full = f.fullPath();
    // A file that exists but cannot be read is reported the same way as a missing one.
    std::optional<std::string> source = host::fileExists(full) ? host::readFile(full) : std::nullopt;
    if (!source) {
        errorAlert("File not found: " + full);
        return false;
    }
    std::string code = CompileCode(*source, full);
    if (code.empty()) return false;
    host::writeFile(compiledPath(f), code);
    return true;
}

rt::Usual ExecuteScript(std::string_view fileName, std::span<const rt::Usual> args) {
    os::FileSpecParts f = resolve(fileName);
    const std::string full = f.fullPath();
    if (!host::fileExists(full)) {
        errorAlert("File not found: " + full);
        return rt::Usual(false);
    }
    const std::string compiled = compiledPath(f);
    // Compiles only when the object file is not strictly newer. On failure, this alert becomes the
    // last alert in place of the one CompileScript raised.
    if (!compiledIsNewer(full, compiled) && !CompileScript(full)) {
        errorAlert("Unable to compile " + full);
        return rt::Usual(false);
    }
    // Reads the object file again even after a fresh compile, so the run uses exactly what is on
    // disk.
    std::optional<std::string> code = host::fileExists(compiled) ? host::readFile(compiled) : std::nullopt;
    if (!code) {
        errorAlert("Compiled Script is Missing " + compiled);
        return rt::Usual(false);
    }
    // The debug entry gets the resolved name, the source text and the object code for the length
    // of the run. An unreadable source reads as empty.
    std::string source = host::readFile(full).value_or(std::string());
    DebugEntry debug(full, source, *code);
    return ExecuteCode(*code, args);
}

std::string VOSTime12to24(const rt::Usual& time) {
    // A non-text value gives midnight.
    if (!time.isString()) return "00:00:00";
    std::string_view text = time.str();
    // Keeps only the first eight characters. For example, "03:15:20 pm" keeps "03:15:20", and the
    // hour reads as 3.
    std::string t(text.substr(0, 8));
    long hour = long(rt::valOf(text.substr(0, 2)).toInt64());
    std::string pm(rt::Set(rt::SET_PMEXT).str());
    std::string am(rt::Set(rt::SET_AMEXT).str());
    std::string rest = t.size() > 2 ? t.substr(2) : std::string();
    auto endsWith = [&](const std::string& suffix) {
        return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    };
    // The suffix is whatever the runtime's PM extension setting holds. With "pm" the example
    // becomes "15:15:20", while hour 12 stays 12.
    if (endsWith(pm)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02ld", hour == 12 ? hour : hour + 12);
        return buf + rest;
    }
    // 12 am becomes hour 00. Other am hours, and texts with neither suffix, keep their first eight
    // characters.
    if (endsWith(am) && hour == 12) return "00" + rest;
    return t;
}

}  // namespace lumcdx
