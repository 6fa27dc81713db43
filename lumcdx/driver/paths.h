// The settings file, redirect files and path helpers of the local driver.
//
// "lumcdx-settings.db" is an INI file in the folder of the table: [MAIN] holds
// RecycleDeleted and TrackRecordLocks, and one section per table (its file
// name with extension) names the table's trigger sections. A redirect file
// (".VTB") holds the path of the real table, extension included; the driver
// opens that table in its place. Results are new strings owned by the caller;
// thread-safe apart from __CheckVirtualPath, which reads the selected area.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/ini_file.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

inline constexpr std::string_view kSettingsFileName = "lumcdx-settings.db";
inline constexpr std::string_view kRedirectExtension = ".VTB";
inline constexpr size_t kRedirectReadLimit = 1024;
inline constexpr size_t kTableNameField = 260;  // with its terminating zero

// One value of an INI file, trimmed; a NIL default reads a missing key as "".
std::string GetString(std::string_view file, std::string_view section, std::string_view key,
                      const rt::Usual& def = {});
// The same from a file read once for many values.
std::string GetString(const os::IniSnapshot& settings, std::string_view section, std::string_view key,
                      const rt::Usual& def = {});
// "/" become "\"; the text up to and including the last "\" (unchanged without one).
std::string StripPath(std::string_view path);
// "/" become "\"; the text after the last "\" (unchanged without one).
std::string StripFileName(std::string_view path);

// The text up to and including the last "\" or "/", separators as they are ("" without one).
std::string folderOf(std::string_view path);

// A path that does not exist is moved to the folder of the area's table
// (null: the selected area's).
std::string __CheckVirtualPath(std::string_view path, rdd::WorkArea* area = nullptr);

// A redirect file's text, trimmed: the path of the real table. nullopt when the
// file cannot be read; `problem` says why a text that was read is unusable.
struct Redirect {
    std::string target;     // the path without its 4-character extension
    std::string redirectFile;
    std::string problem;    // "" when usable
};
std::optional<Redirect> readRedirect(std::string_view redirectFile);

}  // namespace lumcdx::driver
