// The folders a thread's file work is confined to. A server that opens files
// on behalf of its clients (the engine: a session's tables with their memo
// files, index bags, redo files, temporary files and archives) names the
// folders it serves around each client's command (ConfinementScope); while the
// scope lives, every file this layer opens or creates for the thread (FOpen,
// FCreate, FCreateNew, MemoRead, MemoWrit, INI files, the zip kit, erasing,
// renaming, making folders and temporary files, existence tests) must lie inside
// one of them, resolved at the open: the file's folder is opened and its real
// path checked, and its last name is opened through it without following a
// link. A last name that is a link is taken only when its target exists
// inside the folders, and then stands for that target; a dangling link, or one
// that leads outside, is never opened or created through (EACCES, the file
// functions' FERR_ACCESS_DENIED) and reads as a missing file to existence tests. Threads without a scope (every local program) follow
// links as the system does. Per thread; scopes nest (the inner one rules).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

class ConfinementScope {
public:
    // The folders are made absolute and real (links resolved) unless the
    // caller says they are already; an empty list reaches nothing.
    explicit ConfinementScope(const std::vector<std::string>& folders, bool alreadyReal = false);
    ~ConfinementScope();
    ConfinementScope(const ConfinementScope&) = delete;
    ConfinementScope& operator=(const ConfinementScope&) = delete;

    struct Folders;  // the thread's folders (file_confinement.cpp)

private:
    Folders* previous_;
};

// Whether the calling thread works under a confinement.
bool confined();
// Adds a folder to the calling thread's innermost scope (a private folder the
// scope's work made); nothing without a scope.
void confineAlso(const std::string& folder);

// Opens a POSIX path as open(2) does (O_CLOEXEC added); under a confinement as
// described above. -1 with errno (EACCES for a place outside) when it cannot.
int openPath(const std::string& path, int flags, mode_t mode = 0);
// Whether the thread may reach the path (a file or folder that exists, or a
// name that is free): its folder lies inside, and the name is no link that
// leads outside or nowhere. Always true without a confinement.
bool reachable(const std::string& path);
// Whether the folder that holds the path lies inside (for names that a call
// makes, removes or renames without opening them). Always true without one.
bool folderReachable(const std::string& path);

}  // namespace os
