// The driver's exported file helpers for the main program: the temporary
// folder, new unique temporary files, and the making of a path's missing
// folders. Paths are the system's texts, through the platform's path mapping.
// Thread-safe: no shared state.
#pragma once
#include <string>

namespace zorcdx {

// The system's temporary folder with its trailing separator.
std::string VOGetTempPath();
// A new empty file of a unique name (the prefix's first three characters, then
// unique ones) in the folder, the temporary folder when it is empty; its name,
// or "" when none could be made.
std::string VOGetTempFile(const std::string& prefix, const std::string& folder);
// The same into `name`; TRUE when a name was made.
bool MyGetTempFile(std::string& name, const std::string& prefix, const std::string& folder);
// Makes the missing folders of the path's folder part (the text up to its last
// separator); answers 0.
int VerifyPath(const std::string& path);

}  // namespace zorcdx
