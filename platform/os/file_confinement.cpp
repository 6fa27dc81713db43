/*
 * Confines a thread's opens to a list of real folder paths kept per thread. Each ConfinementScope
 * pushes a new list on construction and restores the outer one on destruction. openPath, reachable
 * and folderReachable split a path into its folder and its last name. They open the folder with
 * O_PATH and read its real path back from /proc/self/fd. If that lies inside, they open the last
 * name relative to that descriptor without following links. A link as last name is resolved with
 * realpath, checked, and followed at most once by a recursive open of its target.
 */
#include "platform/os/file_confinement.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace os {

struct ConfinementScope::Folders {
    std::vector<std::string> list;  // real paths, no trailing slash ("/" for the root)
};

namespace {

// The innermost scope's folders for this thread, or null when unconfined; each scope keeps the
// outer pointer, so nesting unwinds in order.
thread_local ConfinementScope::Folders* t_folders = nullptr;

struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

std::string realOf(const std::string& path) {
    // realpath with a null buffer allocates its result, released here with free; a path that does
    // not exist, or any other failure, gives "".
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : std::string();
}

// Where an open descriptor really is, from the kernel's own record of it.
std::string realOfDescriptor(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // Non-path targets such as pipes or anonymous descriptors do not start with '/', and they read
    // as "", which within() rejects.
    if (n <= 0 || buf[0] != '/') return {};
    return std::string(buf, size_t(n));
}

bool within(const ConfinementScope::Folders& f, const std::string& real) {
    if (real.empty() || real[0] != '/') return false;
    for (const std::string& folder : f.list) {
        if (folder == "/") return true;
        // The match needs a boundary: folder "/srv/a" takes "/srv/a" and "/srv/a/x" but not
        // "/srv/ab", whose next character is 'b'.
        if (real.size() >= folder.size() && real.compare(0, folder.size(), folder) == 0 &&
            (real.size() == folder.size() || real[folder.size()] == '/'))
            return true;
    }
    return false;
}

// The folder and the last name of a path ("." and ".." as last names, or no
// last name at all, leave `leaf` empty: the path names a folder).
void split(const std::string& path, std::string& parent, std::string& leaf) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    // Examples: "a/b/" gives "a" and "b"; "file" gives "." and "file"; "/x" gives "/" and "x"; "/"
    // and "dir/.." keep the whole path as parent with no leaf.
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    if (leaf == "." || leaf == ".." || leaf == "/" || leaf.empty()) {
        parent = p;
        leaf.clear();
    }
}

int refuse() {
    errno = EACCES;
    return -1;
}

// The folder of `path`, open, when it lies inside; its real path in `real`.
int openFolder(const ConfinementScope::Folders& f, const std::string& parent, std::string& real) {
    // The descriptor pins the folder whose real path is checked, so the later openat works in that
    // same folder even if its path is renamed or relinked meanwhile; O_PATH needs no read
    // permission on it.
    int dir = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    real = realOfDescriptor(dir);
    if (!within(f, real)) {
        ::close(dir);
        return refuse();
    }
    return dir;
}

// A link's target when it exists inside the folders, else "".
std::string targetInside(const ConfinementScope::Folders& f, const std::string& folderReal, const std::string& leaf) {
    // At the root the join gives "/leaf", not "//leaf"; realOf follows every link, so a dangling
    // one yields "" and is refused.
    std::string target = realOf((folderReal == "/" ? "" : folderReal) + "/" + leaf);
    return within(f, target) ? target : std::string();
}

int openConfined(const ConfinementScope::Folders& f, const std::string& path, int flags, mode_t mode, int links) {
    std::string parent, leaf, folderReal;
    split(path, parent, leaf);
    const int dirFd = openFolder(f, parent, folderReal);
    if (dirFd < 0) return -1;
    Descriptor dir(dirFd);
    // With no last name the path names a folder; "." is opened through the checked descriptor, not
    // the path again.
    if (leaf.empty()) return ::openat(dir.fd, ".", flags | O_CLOEXEC, mode);
    struct stat st{};
    if (::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        // A real target has no link left: meeting one again means a swap.
        if (links > 0) return refuse();
        std::string target = targetInside(f, folderReal, leaf);
        if (target.empty()) return refuse();
        return openConfined(f, target, flags, mode, links + 1);
    }
    // O_NOFOLLOW makes the open fail with ELOOP on a link rather than follow it.
    int fd = ::openat(dir.fd, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // A link put in its place since the look above is refused, never followed.
    if (fd < 0 && errno == ELOOP) return refuse();
    return fd;
}

}  // namespace

// Trailing slashes are trimmed so that within()'s boundary test works ("/srv/a/" becomes
// "/srv/a"); folders that do not resolve are dropped, which can leave the list empty.
ConfinementScope::ConfinementScope(const std::vector<std::string>& folders, bool alreadyReal) : previous_(t_folders) {
    auto* mine = new Folders;
    for (const std::string& folder : folders) {
        std::string real = alreadyReal ? folder : realOf(folder);
        while (real.size() > 1 && real.back() == '/') real.pop_back();
        if (!real.empty()) mine->list.push_back(std::move(real));
    }
    t_folders = mine;
}

ConfinementScope::~ConfinementScope() {
    // The outer list is restored before this one is freed, so t_folders never points at freed
    // memory.
    Folders* mine = t_folders;
    t_folders = previous_;
    delete mine;
}

bool confined() { return t_folders != nullptr; }

// The folder goes to the innermost scope only and is gone when that scope ends.
void confineAlso(const std::string& folder) {
    if (!t_folders) return;
    std::string real = realOf(folder);
    if (!real.empty()) t_folders->list.push_back(std::move(real));
}

int openPath(const std::string& path, int flags, mode_t mode) {
    if (!t_folders) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
    return openConfined(*t_folders, path, flags, mode, 0);
}

bool reachable(const std::string& path) {
    if (!t_folders) return true;
    std::string parent, leaf, folderReal;
    split(path, parent, leaf);
    const int dirFd = openFolder(*t_folders, parent, folderReal);
    if (dirFd < 0) return false;
    Descriptor dir(dirFd);
    struct stat st{};
    // A free name, a folder or a plain file counts as reachable once its folder is inside; only a
    // link must also lead inside.
    if (leaf.empty() || ::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return true;
    return !targetInside(*t_folders, folderReal, leaf).empty();
}

bool folderReachable(const std::string& path) {
    if (!t_folders) return true;
    std::string parent, leaf, folderReal;
    split(path, parent, leaf);
    // A path that names a folder is split once more, so the folder holding it is checked; split
    // copies its input before writing parent, so one string may be both.
    if (leaf.empty()) split(parent, parent, leaf);
    const int dirFd = openFolder(*t_folders, parent, folderReal);
    if (dirFd < 0) return false;
    ::close(dirFd);
    return true;
}

}  // namespace os
