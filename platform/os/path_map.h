// The one mapping from the Windows path texts of the system ("C:\DATA\X.DBF",
// "\\HOST\SHARE\X", "DATA\X.DBF") to POSIX paths. Every file function of the
// platform goes through it.
//
//   - backslashes become slashes;
//   - a drive prefix "X:" maps to the drive's root: the environment setting
//     ZOR_DRIVE_X (for example ZOR_DRIVE_C=/srv/zor/c) or, when unset,
//     $ZOR_DRIVES/x, where ZOR_DRIVES defaults to $HOME/.zor/drives (/tmp/zor-drives
//     without HOME); "." and ".." never climb above that root, as on Windows;
//   - a text that starts with one backslash is rooted on drive C (the current drive);
//   - "\\HOST\SHARE\X" maps to $ZOR_UNC_ROOT/HOST/SHARE/X, ZOR_UNC_ROOT defaulting to
//     $HOME/.zor/unc (/tmp/zor-unc without HOME);
//   - a text that starts with "/" is a POSIX path already and is kept;
//   - a name that does not exist as written is matched case-insensitively (a-z),
//     component by component, against what exists; the rest keeps the text.
// The result is a new string owned by the caller. Thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace os {

std::string mapPath(std::string_view windowsPath);
// The same, telling what the mapping learned of the name's absence: its folder
// (read, or followed since) holds no spelling of it, or a folder on its way is
// not there. A caller then need not look for the file again.
enum class Absent { Unknown, Name, Folder };
std::string mapPath(std::string_view windowsPath, Absent& absent);

// The root a drive letter maps to (no trailing slash).
std::string driveRoot(char letter);
std::string uncRoot();
// Tests and hosts may set a root in code; an empty root drops the override.
void setDriveRoot(char letter, std::string_view root);
void setUncRoot(std::string_view root);
// Forgets the overrides and re-reads the environment settings.
void reloadPathSettings();

// The reverse mapping: the Windows form ("C:\DATA\SUB", "D:\" for a root) of an
// absolute POSIX path that lies under a drive's root, the drive whose root holds
// it most closely (C first among equal roots); `drive` receives its letter. A
// path under no drive's root comes back unchanged, with `drive` '\0' (mapPath
// keeps such a text as it is, so the round trip holds either way).
std::string unmapPath(std::string_view posixPath, char* drive = nullptr);

// Finds an existing entry of `dir` whose name equals `name` ignoring a-z case;
// answers the name as it exists, or "" when none does. An exact match wins.
std::string matchNameIgnoringCase(const std::string& dir, std::string_view name);
// The same; `listed` tells whether the folder could be read at all.
std::string matchInFolder(const std::string& dir, std::string_view name, bool& listed);
// Folders read so far to match names (for tests: a kept folder's changes are
// followed without a reading).
uint64_t folderReadings();

}  // namespace os
