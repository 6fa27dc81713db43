/*
 * Carries out the runtime's file-system calls on POSIX: most functions translate the Windows path
 * with mapPath, check that its folder is reachable, call the system and leave a Windows-style
 * error in FError through setFError. Directory reads one folder, filters its entries by mask and
 * attributes, and sorts them; File reuses it for masks. MemoRead and MemoWrit go through the
 * integer file handles, so their opens obey the share modes. Temporary names come from mkstemps
 * and mkdtemp templates.
 */
#include "platform/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/os/dos_time.h"
#include "platform/os/file_confinement.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/path_map.h"
#include "platform/os/share_mode.h"
#include "platform/runtime/text.h"

namespace os {
namespace {

// Records the translated errno and answers false, so callers can end with return fail(...).
bool fail(int err) {
    setFError(fileErrorFromErrno(err));
    return false;
}

// Reads errno itself, so it must run right after the failing call; a missing folder maps to
// FERR_PATH_NOT_FOUND rather than the generic translation.
int folderResult(int rc) {
    int code = rc == 0 ? 0 : errno == ENOENT ? int(FERR_PATH_NOT_FOUND) : fileErrorFromErrno(errno);
    setFError(code);
    return code;
}

// Works on POSIX paths with '/' only: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parentOf(const std::string& p) {
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string_view lastComponent(std::string_view text) {
    size_t sep = text.find_last_of("\\/");
    return sep == std::string_view::npos ? text : text.substr(sep + 1);
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Backtracking glob: on a mismatch after a '*', the star takes one more name character and
// matching resumes after it. Pattern "A*C" on "abxc": 'a' matches, '*' is recorded, 'C' fails
// against 'b' and 'x', then matches 'c', so the result is true. '?' takes exactly one character.
bool globIgnoringCase(std::string_view p, std::string_view n) {
    size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || rt::upperChar(p[pi]) == rt::upperChar(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
    if (globIgnoringCase(pattern, name)) return true;
    // "X.*" also matches "X", which has no extension at all.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return globIgnoringCase(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// lstat, not stat, so a symbolic link is erased itself; folders answer access denied, and a file
// held by an open handle is refused before unlink is tried.
bool FErase(std::string_view path) {
    std::string p = mapPath(path);
    if (!folderReachable(p)) return fail(EACCES);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EACCES);
    if (fileHeldOpen(p)) {
        setFError(FERR_SHARING_VIOLATION);
        return false;
    }
    if (::unlink(p.c_str()) != 0) return fail(errno);
    setFError(0);
    return true;
}

bool FRename(std::string_view from, std::string_view to) {
    std::string src = mapPath(from);
    std::string dst = mapPath(to);
    if (!folderReachable(src) || !folderReachable(dst)) return fail(EACCES);
    struct stat s1, s2;
    if (::lstat(src.c_str(), &s1) != 0) return fail(errno);
    if (::lstat(dst.c_str(), &s2) == 0) {
        // The same file in another letter case: a rename of the name's spelling.
        if (s1.st_ino != s2.st_ino || s1.st_dev != s2.st_dev) {
            setFError(FERR_ALREADY_EXISTS);
            return false;
        }
        // Keeps the mapped target's folder but takes the last component as the caller typed it, so
        // the new spelling is the one written to disk.
        dst = parentOf(dst) + "/" + std::string(lastComponent(to));
        if (dst == src) {
            setFError(0);
            return true;
        }
        if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);
        setFError(0);
        return true;
    }
    if (!S_ISDIR(s1.st_mode) && fileHeldOpen(src)) {
        setFError(FERR_SHARING_VIOLATION);
        return false;
    }
    // RENAME_NOREPLACE makes the existence check and the rename one step, so an existing target
    // fails with EEXIST instead of being replaced.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail(errno == EEXIST ? EEXIST : errno);
        // A file system without the no-replace rename: check, then rename.
        if (::lstat(dst.c_str(), &s2) == 0) {
            setFError(FERR_ALREADY_EXISTS);
            return false;
        }
        if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);
    }
    setFError(0);
    return true;
}

bool fileExists(std::string_view path) {
    if (path.empty()) return false;
    Absent absent = Absent::Unknown;
    const std::string mapped = mapPath(path, absent);
    struct stat st;
    // True only when mapPath leaves absent at Unknown, stat succeeds and the mapped path is
    // reachable; a folder counts as existing too.
    return absent == Absent::Unknown && ::stat(mapped.c_str(), &st) == 0 && reachable(mapped);
}

bool folderExists(std::string_view path) {
    struct stat st;
    if (path.empty()) return false;
    const std::string mapped = mapPath(path);
    return ::stat(mapped.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && reachable(mapped);
}

int64_t fileSize(std::string_view path) {
    struct stat st;
    if (path.empty()) return -1;
    const std::string mapped = mapPath(path);
    // An empty path, a missing file and an unreachable one all answer -1.
    if (::stat(mapped.c_str(), &st) != 0 || !reachable(mapped)) return -1;
    return st.st_size;
}

bool File(std::string_view mask) {
    if (mask.empty()) return false;
    if (!hasWildcard(mask)) return fileExists(mask);
    // "DHS" lets folders and hidden entries count as matches too.
    return !Directory(mask, "DHS").empty();
}

std::vector<DirEntry> Directory(std::string_view mask, std::string_view attributes) {
    std::vector<DirEntry> out;
    std::string mapped = mapPath(mask);
    std::string dir, pattern;
    // An empty mask, or one ending in '/', lists the whole folder with pattern "*".
    if (mapped.empty() || mapped.back() == '/') {
        dir = mapped.empty() ? "." : mapped;
        pattern = "*";
    } else {
        dir = parentOf(mapped);
        pattern = std::string(lastComponent(mapped));
    }
    std::string attrs = rt::upper(attributes);
    bool wantDirs = attrs.find('D') != std::string::npos;
    bool wantHidden = attrs.find('H') != std::string::npos;
    bool wild = hasWildcard(pattern);

    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        setFError(fileErrorFromErrno(errno));
        return out;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        // A pattern without wildcards matches one whole name, ignoring case.
        if (wild ? !wildcardMatch(pattern, name) : !rt::equalsIgnoreCase(pattern, name)) continue;
        // At the root the folder is left out, so the path is "/name", not "//name".
        std::string full = (dir == "/" ? "" : dir) + "/" + std::string(name);
        struct stat st;
        // stat follows links; an entry it cannot read, such as a link to nothing, is left out.
        if (::stat(full.c_str(), &st) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        bool hidden = name[0] == '.';
        if ((isDir && !wantDirs) || (hidden && !wantHidden)) continue;
        DirEntry entry;
        entry.name = std::string(name);
        entry.size = isDir ? 0 : int64_t(st.st_size);
        // R when the owner may not write, H for names starting with '.', then D for a folder or A
        // for anything else; a folder's size is reported as 0.
        if (!(st.st_mode & S_IWUSR)) entry.attributes += 'R';
        if (hidden) entry.attributes += 'H';
        entry.attributes += isDir ? 'D' : 'A';
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        entry.date = julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        entry.time = timeOfDayText(st.st_mtime);
        unixTimeToDos(st.st_mtime, entry.dosDate, entry.dosTime);
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    // Sorted by upper-case name; names equal but for case fall back to byte order, so "A" comes
    // before "a" and the order never depends on readdir.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        std::string ua = rt::upper(a.name), ub = rt::upper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    // An empty result, even from a readable folder, leaves FERR_FILE_NOT_FOUND.
    setFError(out.empty() ? int(FERR_FILE_NOT_FOUND) : 0);
    return out;
}

int DirMake(std::string_view path) {
    const std::string p = mapPath(path);
    if (!folderReachable(p)) {
        // folderResult reads errno, so the refusal is placed there first.
        errno = EACCES;
        return folderResult(-1);
    }
    return folderResult(::mkdir(p.c_str(), 0777));
}

int DirRemove(std::string_view path) {
    const std::string p = mapPath(path);
    if (!folderReachable(p)) {
        errno = EACCES;
        return folderResult(-1);
    }
    return folderResult(::rmdir(p.c_str()));
}

int DirChange(std::string_view path) { return folderResult(::chdir(mapPath(path).c_str())); }

std::string workingFolder() {
    // A working directory longer than the buffer makes getcwd fail, which answers an empty string;
    // resize cuts at the terminating NUL.
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

std::string CurDrive() {
    char drive = '\0';
    unmapPath(workingFolder(), &drive);
    return drive ? std::string(1, drive) : std::string();
}

std::string CurDir(std::string_view driveText) {
    char drive = '\0';
    std::string windows = unmapPath(workingFolder(), &drive);
    // Compares the upper-cased first letter of the request with the drive letter unmapPath gives
    // for the working folder.
    if (!driveText.empty() && rt::upperChar(driveText[0]) != drive) return {};
    if (!drive) return windows;
    return windows.substr(3);  // after "X:\"
}

std::string MemoRead(std::string_view path) {
    int h = FOpen(path, FO_READ | FO_DENYNONE);
    if (h == F_ERROR) return {};
    std::string out;
    int64_t size = FSize(h);
    // Reads at most the largest 32-bit signed count of bytes; an empty file skips FRead and
    // answers "".
    if (size > 0) FRead(h, out, size_t(std::min<int64_t>(size, int64_t(0x7FFFFFFF))));
    // The error is taken before FClose and put back after it, so the caller sees the read's result
    // rather than the close's.
    int err = FError();
    FClose(h);
    setFError(err);
    return out;
}

bool MemoWrit(std::string_view path, std::string_view text) {
    int h = FCreate(path);
    if (h == F_ERROR) return false;
    bool ok = FWrite(h, text) == text.size();
    int err = FError();
    FClose(h);
    setFError(err);
    return ok;
}

std::string programFolder() {
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL, so the string is cut to the count it answers;
    // "/usr/bin/app" gives "/usr/bin/", "/app" gives "/".
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./";
    buf.resize(size_t(n));
    return parentOf(buf) == "/" ? "/" : parentOf(buf) + "/";
}

std::string GetTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
    std::string dir = folder.empty() ? GetTempPath() : mapPath(folder);
    if (dir.empty()) dir = "./";
    if (dir.back() != '/') dir += '/';
    std::string pfx;
    // Keeps at most the first three characters of the prefix and drops '/', '\' and NUL from them.
    for (char c : prefix.substr(0, std::min<size_t>(prefix.size(), 3)))
        if (c != '/' && c != '\\' && c != '\0') pfx += c;
    std::string templ = dir + pfx + "XXXXXX.TMP";
    if (!folderReachable(templ)) {
        setFError(fileErrorFromErrno(EACCES));
        return {};
    }
    // Suffix length 4 tells mkstemps to keep ".TMP" and replace the six X before it; the file is
    // created and closed but stays on disk.
    int fd = ::mkstemps(templ.data(), 4);
    if (fd < 0) {
        setFError(fileErrorFromErrno(errno));
        return {};
    }
    ::close(fd);
    setFError(0);
    return templ;
}

std::string makePrivateFolder(std::string_view parent, std::string_view prefix) {
    std::string dir = parent.empty() ? GetTempPath() : mapPath(parent);
    if (dir.empty()) dir = "./";
    if (dir.back() != '/') dir += '/';
    std::string name;
    for (char c : prefix)
        if (c != '/' && c != '\\' && c != '\0') name += c;
    std::string templ = dir + name + "XXXXXX";
    // mkdtemp creates the folder with mode 0700 and replaces the trailing six X; unlike the
    // temporary file name, the whole prefix is kept.
    if (!::mkdtemp(templ.data())) {
        setFError(fileErrorFromErrno(errno));
        return {};
    }
    setFError(0);
    return templ + "/";
}

}  // namespace os
