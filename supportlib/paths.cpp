// Path helpers: the current drive and folder, nested folders made without
// changing the working folder, the root of a file name, and the archive stubs.
#include <string>

#include "platform/os/file_error.h"
#include "platform/os/file_system.h"
#include "platform/os/folder_access.h"
#include "platform/runtime/text.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {
namespace {

// The folder a relative path starts from on a drive ("C:"), or on no drive (""):
// the working folder when it lies on that drive, else the drive's root, since
// drives keep no folder of their own here.
std::string startFolder(const std::string& drive) {
    std::string current = os::CurDrive();
    if (drive.empty() && current.empty()) return os::workingFolder();
    std::string letter = drive.empty() ? current : std::string(1, rt::upperChar(drive[0]));
    if (letter == current) return CurPath();
    return letter + ":\\";
}

std::string joined(const std::string& folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') return folder + "\\" + std::string(name);
    return folder + std::string(name);
}

}  // namespace

std::string CurPath() {
    std::string drive = os::CurDrive();
    // A working folder on no drive has no Windows form: its own path stands.
    if (drive.empty()) return os::CurDir();
    return drive + ":\\" + os::CurDir();
}

int MakeDir(const Usual& path) {
    int code = 0;
    answer([&] {
        std::string rest(rt::trimView(textArg(path, "MAKEDIR")));
        std::string drive;
        if (rest.size() >= 2 && rest[1] == ':') {
            drive = rest.substr(0, 2);
            rest.erase(0, 2);
        }
        std::string folder;
        if (!rest.empty() && rest[0] == '\\') {
            // A path from the root; on no drive the mapping roots it on drive C.
            folder = drive + "\\";
            rest.erase(0, 1);
        } else {
            folder = startFolder(drive);
        }
        // Each folder is entered when it exists and made when it does not; the
        // first that can be neither stops the walk with the code of making it, as
        // Windows gives it (183 for a name a file holds, 5 for a folder that may not
        // change), or else with the code of entering it.
        size_t at = 0;
        while (at < rest.size()) {
            size_t end = rest.find('\\', at);
            if (end == std::string::npos) end = rest.size();
            std::string_view name(rest.data() + at, end - at);
            at = end + 1;
            if (name.empty()) continue;
            folder = joined(folder, name);
            if (os::folderEnterError(folder) == 0) continue;
            int made = os::DirMake(folder);
            code = os::folderEnterError(folder);
            if (!code) continue;
            // A folder that was there already keeps the code of entering it.
            if (made == os::FERR_FILE_EXISTS) {
                if (!os::folderExists(folder)) code = os::FERR_ALREADY_EXISTS;
            } else if (made) {
                code = made;
            }
            break;
        }
        return Usual();
    });
    return code;
}

Usual RootFileName(const Usual& path) {
    return answer([&] {
        std::string_view p = textArg(path, "ROOTFILENAME");
        size_t slash = p.rfind('\\');
        if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
        return Usual(p.substr(0, p.find('.')));
    });
}

bool LHAArchive() { return true; }
bool LHARetrieve() { return true; }

}  // namespace supportlib
