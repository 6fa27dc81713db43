/*
 * Checks a folder in three steps without entering it: stat for existence, the mode for being a
 * folder, access with X_OK for search permission; the first failing step's code is answered and
 * left in FError.
 */
#include "platform/os/folder_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"

namespace os {

int folderEnterError(std::string_view path) {
    std::string posix = mapPath(path);
    struct stat st;
    int code = 0;
    if (posix.empty() || ::stat(posix.c_str(), &st) != 0)
        code = posix.empty() || errno == ENOENT ? int(FERR_PATH_NOT_FOUND) : fileErrorFromErrno(errno);
    else if (!S_ISDIR(st.st_mode))
        code = fileErrorFromErrno(ENOTDIR);
    else if (::access(posix.c_str(), X_OK) != 0)
        code = fileErrorFromErrno(errno);
    setFError(code);
    return code;
}

}  // namespace os
