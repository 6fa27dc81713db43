// INI files with the private-profile semantics the system relies on: sections and
// keys found ignoring a-z case (the first occurrence wins), values and defaults
// trimmed of blanks and tabs, one pair of enclosing quotes removed from a value,
// ";" lines are comments. Writing keeps every other line as it was (comments,
// unknown keys, blank lines, the file's line ends; CR LF for a new file) and
// replaces the file atomically (a private temporary file in the same folder, then
// a rename). Bytes are kept as they are (Windows-1252). Paths go through mapPath.
// Results are new strings owned by the caller. Thread-safe; concurrent writers in
// other processes do not corrupt the file, the last one wins.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace os {

// The value, or the default (trailing blanks removed) when the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    std::string_view file);
// The value read as a signed decimal number (digits after optional blanks and a
// sign; 0 when there are none); the default when the key is missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def, std::string_view file);
// The value, or nullopt when the section or key is missing.
std::optional<std::string> iniFind(std::string_view section, std::string_view key, std::string_view file);
// One reading of a file for many look-ups with the rules above, each answered
// without reading the file again (the functions above read it at every call).
// A file that cannot be read has no sections.
class IniSnapshot {
public:
    static IniSnapshot load(std::string_view file);
    // As iniFind: the value, or nullopt when the section or key is missing.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

private:
    std::unordered_map<std::string, std::string> values_;  // upper section, NUL, upper key -> value
};

// Section names, and the key names of a section, in file order (first spellings).
std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file);
std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file);

// Sets key = value, adding the section (at the end) and the key (after the
// section's last non-blank line) when missing. A missing value deletes the key; a
// missing key deletes the section with all its lines. Names and values that hold
// CR or LF, a key that holds "=" and a section that holds "]" are refused (FALSE),
// so that a value can never add lines of its own.
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view file);

}  // namespace os
