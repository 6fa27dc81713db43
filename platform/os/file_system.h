// File-system functions of the runtime on Windows path texts (through mapPath):
// erase, rename, existence and size, directory listings with masks and
// attributes, folders, the working directory, the program's own folder and
// temporary files. Results are Windows-like and leave their error number in
// FError. Strings returned are owned by the caller. Thread-safe, except that the
// working directory is one per process.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Fail with FERR_SHARING_VIOLATION while any handle holds the file open (as on
// Windows); FRename also fails when the target exists.
bool FErase(std::string_view path);
bool FRename(std::string_view from, std::string_view to);

bool fileExists(std::string_view path);   // a file or a folder
bool folderExists(std::string_view path);
int64_t fileSize(std::string_view path);  // -1 when missing

// TRUE when the name exists, or, with * or ?, when the mask matches an entry.
bool File(std::string_view mask);

// One entry of a directory listing.
struct DirEntry {
    std::string name;
    int64_t size = 0;
    int32_t date = 0;        // the runtime's date number (local last-write date)
    std::string time;        // "HH:MM:SS"
    std::string attributes;  // letters of "ADHRS"
    uint16_t dosDate = 0, dosTime = 0;
};

// Entries whose names match the mask's last part (* and ?, a-z case ignored;
// "*.*" and a missing part match everything, "X.*" also "X"), sorted by name
// ignoring case. Folders only when `attributes` holds "D", hidden entries (names
// starting with ".") only with "H". "." and ".." are never listed.
std::vector<DirEntry> Directory(std::string_view mask, std::string_view attributes = {});
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Folder functions answer 0 or the error number.
int DirMake(std::string_view path);
int DirRemove(std::string_view path);
int DirChange(std::string_view path);
std::string workingFolder();   // the working directory, POSIX form, no trailing slash
// The working folder in Windows form through the drive mapping (unmapPath):
// CurDrive the drive letter ("C"), CurDir the folder below that drive's root
// without a leading backslash ("DATA\SUB", "" at the root). A working folder
// under no drive's root gives CurDrive "" and CurDir its POSIX path. CurDir of
// another drive than the current one answers "" (drives keep no folder of their own).
std::string CurDrive();
std::string CurDir(std::string_view drive = {});
std::string programFolder();   // the folder of the running program, with a trailing slash

// A whole file as a string ("" when it cannot be read), and a string written as a
// whole file (created or emptied first); both leave FError.
std::string MemoRead(std::string_view path);
bool MemoWrit(std::string_view path, std::string_view text);

// The temporary folder with a trailing slash: $TMPDIR, else "/tmp/".
std::string GetTempPath();
// Creates a new empty file of a unique name (mode 0600) in the folder (the
// temporary folder when empty): the prefix's first three characters, six unique
// ones and ".TMP". Answers its path, or "" (FError set) when that fails.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);
// Makes a new folder of a unique name that only its owner may enter, in `parent`
// (the temporary folder when empty): the prefix and six unique characters.
// Answers its path with a trailing slash, or "" (FError set).
std::string makePrivateFolder(std::string_view parent, std::string_view prefix);

}  // namespace os
