/*
 * Wraps the platform's temporary-folder and temporary-file calls, and makes a path's missing
 * folders by walking up from its folder part to the first one that exists, then creating the
 * missing ones from the top down.
 */
#include "zorcdx/extensions/temp_files.h"

#include <vector>

#include "platform/os/file_system.h"

namespace zorcdx {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The drive prefix ("C:", or "\\HOST\SHARE" of a network name) and the rest.
size_t driveLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return 2;
    // A network name: with "\\h\s\f" the host ends at 3 and the share at 5, so the prefix is
    // "\\h\s".
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t host = path.find_first_of("\\/", 2);
        if (host == std::string::npos) return path.size();
        size_t share = path.find_first_of("\\/", host + 1);
        return share == std::string::npos ? path.size() : share;
    }
    return 0;
}

}  // namespace

std::string VOGetTempPath() { return os::GetTempPath(); }

std::string VOGetTempFile(const std::string& prefix, const std::string& folder) {
    return os::GetTempFileName(folder, prefix);
}

bool MyGetTempFile(std::string& name, const std::string& prefix, const std::string& folder) {
    std::string made = VOGetTempFile(prefix, folder);
    // On failure `name` keeps its old value.
    if (made.empty()) return false;
    name = made;
    return true;
}

int VerifyPath(const std::string& path) {
    size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return 0;
    const size_t drive = driveLength(path);
    // A separator only inside the prefix leaves no folder to make.
    if (last < drive) return 0;
    const std::string prefix = path.substr(0, drive);
    std::string folder = path.substr(drive, last + 1 - drive);
    std::vector<std::string> missing;
    // For "C:\a\b\f" the folder part "\a\b\" checks "C:\a\b", then "C:\a"; the bare root "\" is
    // never checked.
    while (folder.size() >= 2) {
        std::string bare = folder.substr(0, folder.size() - 1);
        if (os::folderExists(prefix + bare)) break;
        missing.push_back(prefix + bare);
        size_t up = bare.find_last_of("\\/");
        if (up == std::string::npos) break;
        folder = bare.substr(0, up + 1);
    }
    // Parents are made before their children.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) os::DirMake(*it);
    return 0;
}

}  // namespace zorcdx
