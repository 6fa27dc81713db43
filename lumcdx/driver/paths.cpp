/*
 * Reads settings values from INI files, splits paths at their last separator, moves a path that
 * does not exist into the folder of an area's table, and turns a redirect file's text into a table
 * path. The functions keep no state between calls; __CheckVirtualPath is the only one that reads
 * the runtime's area table, and readRedirect the only one that opens a file itself.
 */
#include "lumcdx/driver/paths.h"

#include <algorithm>

#include "lumcdx/common/host.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/ini_file.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/text.h"

namespace lumcdx::driver {
namespace {

// The shortest usable redirect text: "X.DBF" is five characters and leaves the target "X".
constexpr size_t kMinimalRedirect = 5;  // a name and its 4-character extension
constexpr size_t kExtensionLength = 4;

std::string backslashed(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string_view trimmedText(std::string_view s) {
    // The explicit length keeps the NUL in the set; built from the literal alone, the view would
    // end at the NUL and hold four characters.
    constexpr std::string_view blanks(" \t\r\n\0", 5);
    size_t from = s.find_first_not_of(blanks);
    if (from == std::string_view::npos) return {};
    size_t to = s.find_last_not_of(blanks);
    return s.substr(from, to - from + 1);
}

}  // namespace

// Reads the file again on every call; a default that is not a string becomes "" before it is
// handed on as the fallback.
std::string GetString(std::string_view file, std::string_view section, std::string_view key, const rt::Usual& def) {
    std::string fallback = def.isString() ? def.string() : std::string();
    return std::string(rt::trimView(os::GetPrivateProfileString(section, key, fallback, file)));
}

std::string GetString(const os::IniSnapshot& settings, std::string_view section, std::string_view key,
                      const rt::Usual& def) {
    // A value present in the snapshot is trimmed, and so is a string default, so both forms answer
    // the same trimmed text.
    std::optional<std::string> v = settings.find(section, key);
    if (v) return std::string(rt::trimView(*v));
    return def.isString() ? std::string(rt::trimView(def.str())) : std::string();
}

// "C:/data/t.dbf" becomes "C:\data\", while StripFileName turns the same path into "t.dbf".
std::string StripPath(std::string_view path) {
    std::string s = backslashed(path);
    size_t slash = s.rfind('\\');
    return slash == std::string::npos ? s : s.substr(0, slash + 1);
}

std::string StripFileName(std::string_view path) {
    std::string s = backslashed(path);
    size_t slash = s.rfind('\\');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string folderOf(std::string_view path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// A path that exists, or a bare name without a separator, comes back unchanged. Otherwise the
// area's state from the used-area table is preferred, then its area state. For example,
// "old\x.cdx" with the table at "D:\db\t.dbf" becomes "D:\db\x.cdx".
std::string __CheckVirtualPath(std::string_view path, rdd::WorkArea* area) {
    std::string p(path);
    if (host::fileExists(p) || p.find_first_of("\\/") == std::string::npos) return p;
    if (!area) area = rdd::areaRecord(rdd::currentAreaNumber());
    rdd::AreaState* st = area ? rdd::usedArea(area->uiArea) : nullptr;
    if (!st && area) st = rdd::areaState(area->uiArea);
    if (!st || st->tablePath.empty()) return p;
    return folderOf(st->tablePath) + StripFileName(p);
}

std::optional<Redirect> readRedirect(std::string_view redirectFile) {
    int h = os::FOpen(redirectFile, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return std::nullopt;
    std::string text;
    // Reads at most kRedirectReadLimit bytes, so any text after the first 1024 bytes is ignored.
    os::FRead(h, text, kRedirectReadLimit);
    os::FClose(h);
    Redirect r;
    r.redirectFile = std::string(redirectFile);
    std::string_view target = trimmedText(text);
    if (target.empty()) {
        r.problem = "empty";
    } else if (target.size() < kMinimalRedirect) {
        r.problem = "too short";
    } else if (target.size() - kExtensionLength >= kTableNameField) {
        r.problem = "too long";
    } else {
        // The last four characters are cut whatever they hold, so the text is taken to end in a
        // four-character extension such as ".DBF".
        r.target = std::string(target.substr(0, target.size() - kExtensionLength));
    }
    return r;
}

}  // namespace lumcdx::driver
