// Whether a folder can be entered, asked without entering it: what a change of the
// working folder would answer, for callers that must leave the process's working
// folder alone. Paths are Windows texts through mapPath. Thread-safe.
#pragma once
#include <string_view>

namespace os {

// 0 when the path names a folder that the process may enter; otherwise the code
// DirChange would answer (FERR_PATH_NOT_FOUND for a missing path or one that is
// not a folder, FERR_ACCESS_DENIED for a folder that may not be searched). The
// code is also left in FError.
int folderEnterError(std::string_view path);

}  // namespace os
