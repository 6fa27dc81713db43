#include "platform/os/path_map.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/runtime/text.h"

namespace os {
namespace {

struct PathSettings {
    std::mutex mu;
    std::map<char, std::string> driveOverrides;
    std::string uncOverride;
};

PathSettings& settings() {
    static PathSettings* s = new PathSettings;
    return *s;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeFolder(const char* sub, const char* noHome) {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.zor/" + sub;
    return noHome;
}

std::string stripTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> splitComponents(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == '/') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != '/') ++j;
        if (j > i) parts.push_back(s.substr(i, j - i));
        i = j;
    }
    return parts;
}

// "." and ".." resolved lexically; ".." at the root stays at the root.
std::vector<std::string_view> normaliseBelowRoot(const std::vector<std::string_view>& parts) {
    std::vector<std::string_view> out;
    for (auto p : parts) {
        if (p == ".") continue;
        if (p == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

// Walks the components below `base` ("" for a relative path), taking each as it
// exists, or as it exists in another letter case, or as written once nothing
// matches; `absent` when a folder read on the way holds no spelling of the next
// component (nothing below it can exist).
std::string resolveCase(const std::string& base, const std::vector<std::string_view>& parts, bool trailingSlash,
                        Absent& absent) {
    std::string cur = base;
    bool matching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view comp = parts[i];
        std::string candidate = cur.empty() ? std::string(comp) : (cur == "/" ? "/" : cur + "/") + std::string(comp);
        if (matching && !exists(candidate)) {
            bool listed = false;
            std::string found = matchInFolder(cur.empty() ? "." : cur, comp, listed);
            if (!found.empty()) {
                candidate = cur.empty() ? found : (cur == "/" ? "/" : cur + "/") + found;
            } else {
                matching = false;
                if (listed) absent = i + 1 == parts.size() ? Absent::Name : Absent::Folder;
            }
        }
        cur = std::move(candidate);
    }
    if (trailingSlash && (cur.empty() || cur.back() != '/')) cur += '/';
    return cur;
}

}  // namespace

std::string driveRoot(char letter) {
    char up = rt::upperChar(letter);
    PathSettings& s = settings();
    {
        std::lock_guard lk(s.mu);
        auto it = s.driveOverrides.find(up);
        if (it != s.driveOverrides.end()) return it->second;
    }
    std::string var = std::string("ZOR_DRIVE_") + up;
    const char* v = std::getenv(var.c_str());
    if (v && *v) return stripTrailingSlash(v);
    std::string drives = envOr("ZOR_DRIVES", homeFolder("drives", "/tmp/zor-drives"));
    return stripTrailingSlash(drives) + "/" + rt::lowerChar(up);
}

std::string uncRoot() {
    PathSettings& s = settings();
    {
        std::lock_guard lk(s.mu);
        if (!s.uncOverride.empty()) return s.uncOverride;
    }
    return stripTrailingSlash(envOr("ZOR_UNC_ROOT", homeFolder("unc", "/tmp/zor-unc")));
}

void setDriveRoot(char letter, std::string_view root) {
    PathSettings& s = settings();
    std::lock_guard lk(s.mu);
    if (root.empty())
        s.driveOverrides.erase(rt::upperChar(letter));
    else
        s.driveOverrides[rt::upperChar(letter)] = stripTrailingSlash(std::string(root));
}

void setUncRoot(std::string_view root) {
    PathSettings& s = settings();
    std::lock_guard lk(s.mu);
    s.uncOverride = root.empty() ? std::string() : stripTrailingSlash(std::string(root));
}

void reloadPathSettings() {
    PathSettings& s = settings();
    std::lock_guard lk(s.mu);
    s.driveOverrides.clear();
    s.uncOverride.clear();
}

namespace {

// The names of the folders asked about lately, so that a name that is not
// there (a probe for an optional file, at every open) costs a look at the
// folder's identity instead of a reading of the whole folder. The kernel
// tells of every entry made, removed or renamed in a kept folder (inotify),
// by name: the kept names follow, and the folder is not read again (a table
// copied in afresh would otherwise cost a reading at its next open). A folder
// that was itself moved or removed, that no longer is the one listed (another
// folder at its path), or whose news the kernel lost count of, is read again.
std::atomic<uint64_t> g_folderReadings{0};

class FolderListings {
public:
    // The names of `dir` through `use`; false when the folder cannot be read.
    template <class Use>
    bool with(const std::string& dir, Use&& use) {
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        std::lock_guard lk(mu_);
        if (forked_) restartAfterFork();
        takeEvents();
        auto it = byPath_.find(dir);
        if (it != byPath_.end() && (it->second.device != st.st_dev || it->second.inode != st.st_ino)) {
            forget(it);
            it = byPath_.end();
        }
        if (it == byPath_.end()) {
            Listing fresh;
            fresh.device = st.st_dev;
            fresh.inode = st.st_ino;
            // Watched before it is read: a change made while it is read is told.
            // The kernel tells only of changes made on this machine: a folder
            // on a network file system is read at every question, as before.
            fresh.watch = onNetworkFileSystem(dir) ? -1 : watchFolder(dir);
            // The same folder under another path has the same watch: the
            // listing is then not kept, as one watch cannot tell both paths.
            const bool shared = fresh.watch >= 0 && byWatch_.count(fresh.watch) != 0;
            struct stat listed;
            if (!readNames(dir, fresh.names, listed)) {
                if (fresh.watch >= 0 && !shared) ::inotify_rm_watch(fd_, fresh.watch);
                return false;
            }
            if (fresh.watch < 0 || shared || listed.st_dev != st.st_dev || listed.st_ino != st.st_ino) {
                if (fresh.watch >= 0 && !shared) ::inotify_rm_watch(fd_, fresh.watch);
                use(fresh.names);
                return true;
            }
            if (byPath_.size() >= kKept) forget(oldest());
            byWatch_[fresh.watch] = dir;
            it = byPath_.emplace(dir, std::move(fresh)).first;
        }
        it->second.used = ++clock_;
        use(it->second.names);
        return true;
    }

    static FolderListings& instance() {
        static FolderListings* kept = [] {
            auto* k = new FolderListings;
            ::pthread_atfork(nullptr, nullptr, [] { instance().forked_ = true; });
            return k;
        }();
        return *kept;
    }

    static constexpr size_t kKept = 64;

private:
    struct Listing {
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
        uint64_t used = 0;
        std::vector<std::string> names;
    };
    using Kept = std::unordered_map<std::string, Listing>;

    static bool readNames(const std::string& dir, std::vector<std::string>& names, struct stat& listed) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return false;
        g_folderReadings.fetch_add(1, std::memory_order_relaxed);
        if (::fstat(::dirfd(d), &listed) != 0) listed = {};
        while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        return true;
    }

    static bool onNetworkFileSystem(const std::string& dir) {
        struct statfs fs;
        if (::statfs(dir.c_str(), &fs) != 0) return true;
        switch (static_cast<unsigned long>(fs.f_type)) {
            case 0x6969UL:      // NFS
            case 0x517BUL:      // SMB
            case 0xFF534D42UL:  // CIFS
            case 0xFE534D42UL:  // SMB2
            case 0x65735546UL:  // FUSE
            case 0x01021997UL:  // 9P
            case 0x00C36400UL:  // Ceph
            case 0x564C0000UL:  // NCP
            case 0x5346414FUL:  // AFS
                return true;
            default:
                return false;
        }
    }

    int watchFolder(const std::string& dir) {
        if (fd_ < 0 && !failed_) {
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            failed_ = fd_ < 0;
        }
        if (fd_ < 0) return -1;
        return ::inotify_add_watch(fd_, dir.c_str(),
                                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR);
    }

    // Drops every folder the kernel told of; all of them when it lost count.
    void takeEvents() {
        if (fd_ < 0 || byPath_.empty()) return;
        alignas(struct inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
                at += ssize_t(sizeof(struct inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    while (!byPath_.empty()) forget(byPath_.begin());
                    continue;
                }
                auto w = byWatch_.find(ev->wd);
                if (w == byWatch_.end()) continue;
                auto it = byPath_.find(w->second);
                if (ev->mask & IN_IGNORED) {
                    // The kernel dropped the watch itself (the folder is gone).
                    byWatch_.erase(w);
                    if (it != byPath_.end()) byPath_.erase(it);
                } else if (it != byPath_.end()) {
                    if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || ev->len == 0 || !follow(it->second.names, *ev))
                        forget(it);
                }
            }
        }
    }

    // An entry made or removed, as the kernel told it; false for news of
    // another kind. Replayed news of what the listing already shows change
    // nothing: each names the entry's state after it.
    static bool follow(std::vector<std::string>& names, const struct inotify_event& ev) {
        const std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
        auto found = std::find(names.begin(), names.end(), name);
        if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
            if (found == names.end()) names.emplace_back(name);
            return true;
        }
        if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
            if (found != names.end()) {
                *found = std::move(names.back());
                names.pop_back();
            }
            return true;
        }
        return false;
    }

    void forget(Kept::iterator it) {
        ::inotify_rm_watch(fd_, it->second.watch);
        byWatch_.erase(it->second.watch);
        byPath_.erase(it);
    }

    Kept::iterator oldest() {
        auto found = byPath_.begin();
        for (auto it = byPath_.begin(); it != byPath_.end(); ++it)
            if (it->second.used < found->second.used) found = it;
        return found;
    }

    // A forked child shares the parent's inotify instance: it must neither
    // take the parent's events nor remove its watches, so it lets go of it.
    void restartAfterFork() {
        forked_ = false;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        failed_ = false;
        byPath_.clear();
        byWatch_.clear();
    }

    std::mutex mu_;
    int fd_ = -1;
    bool failed_ = false;
    bool forked_ = false;
    uint64_t clock_ = 0;
    Kept byPath_;
    std::unordered_map<int, std::string> byWatch_;
};

}  // namespace

uint64_t folderReadings() { return g_folderReadings.load(std::memory_order_relaxed); }

std::string matchInFolder(const std::string& dir, std::string_view name, bool& listed) {
    std::string best;
    listed = FolderListings::instance().with(dir, [&](const std::vector<std::string>& names) {
        for (const std::string& entry : names) {
            if (!rt::equalsIgnoreCase(entry, name)) continue;
            if (entry == name) {
                best = entry;
                return;
            }
            // Several spellings of one name: take the lowest, so that the answer is stable.
            if (best.empty() || entry < best) best = entry;
        }
    });
    return best;
}

std::string matchNameIgnoringCase(const std::string& dir, std::string_view name) {
    bool listed = false;
    return matchInFolder(dir, name, listed);
}

namespace {

// The part of `path` below `root` ("" for the root itself), or false when the
// root does not hold it.
bool below(std::string_view root, std::string_view path, std::string_view& rest) {
    if (root.empty()) return false;
    if (root == "/") {
        rest = path.substr(1);
        return true;
    }
    if (path.substr(0, root.size()) != root) return false;
    if (path.size() > root.size() && path[root.size()] != '/') return false;
    rest = path.substr(std::min(path.size(), root.size() + 1));
    return true;
}

std::string canonical(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

}  // namespace

std::string unmapPath(std::string_view posixPath, char* drive) {
    if (drive) *drive = '\0';
    std::string path = stripTrailingSlash(std::string(posixPath));
    if (path.empty() || path[0] != '/') return std::string(posixPath);
    char best = '\0';
    size_t bestLen = 0;
    std::string_view bestRest;
    std::string roots[2];
    for (char letter : std::string_view("CABDEFGHIJKLMNOPQRSTUVWXYZ")) {
        roots[0] = driveRoot(letter);
        roots[1] = canonical(roots[0]);
        for (const std::string& root : roots) {
            std::string_view rest;
            if (below(root, path, rest) && (best == '\0' || root.size() > bestLen)) {
                best = letter;
                bestLen = root.size();
                bestRest = rest;
            }
        }
    }
    if (best == '\0') return std::string(posixPath);
    if (drive) *drive = best;
    std::string out = std::string(1, best) + ":\\";
    for (char c : bestRest) out += c == '/' ? '\\' : c;
    return out;
}

namespace {

// A path whose folder is not there as written: the nearest folder above it that
// is goes on matching from there. The folders above that one exist as written,
// so a walk from the root would take them as they are: no look at each.
std::string fromNearestFolder(const std::string& slashed, Absent& absent) {
    const std::vector<std::string_view> parts = splitComponents(slashed);
    const std::string base = slashed[0] == '/' ? "/" : "";
    // The folder holding parts[k]: the first k parts under the base.
    auto folderOf = [&](size_t k) {
        std::string path = base;
        for (size_t i = 0; i < k; ++i) path += (i == 0 ? "" : "/") + std::string(parts[i]);
        return path;
    };
    for (size_t k = parts.size() - 1; k-- > 0;) {
        const std::string folder = folderOf(k);
        bool listed = false;
        const std::string found = matchInFolder(folder.empty() ? "." : folder, parts[k], listed);
        if (!listed) continue;
        if (found.empty()) {
            absent = Absent::Folder;
            return slashed;
        }
        const std::string cur = folder.empty() ? found : (folder == "/" ? "/" : folder + "/") + found;
        return resolveCase(cur, {parts.begin() + long(k) + 1, parts.end()}, false, absent);
    }
    return resolveCase(base, parts, false, absent);
}

}  // namespace

std::string mapPath(std::string_view text) {
    Absent absent = Absent::Unknown;
    return mapPath(text, absent);
}

std::string mapPath(std::string_view text, Absent& absent) {
    absent = Absent::Unknown;
    if (text.empty()) return {};
    std::string slashed(text);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    bool trailing = isSeparator(text.back());

    // UNC: two leading backslashes.
    if (text.size() >= 2 && text[0] == '\\' && isSeparator(text[1])) {
        auto parts = normaliseBelowRoot(splitComponents(std::string_view(slashed).substr(2)));
        return resolveCase(uncRoot(), parts, trailing, absent);
    }
    // Drive letter, rooted or drive-relative ("C:\X", "C:X").
    bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (text.size() >= 2 && letter && text[1] == ':') {
        auto parts = normaliseBelowRoot(splitComponents(std::string_view(slashed).substr(2)));
        if (parts.empty()) trailing = true;
        return resolveCase(driveRoot(text[0]), parts, trailing, absent);
    }
    // Rooted on the current drive.
    if (text[0] == '\\') {
        auto parts = normaliseBelowRoot(splitComponents(slashed));
        return resolveCase(driveRoot('C'), parts, trailing, absent);
    }
    // A POSIX path, or a relative one: components kept, letter case matched.
    if (exists(slashed)) return slashed;
    // Mostly a file that is not there, in a folder that is: only its own name
    // is matched, without a look at every folder above it. The folder's
    // listing tells as well that no spelling of the name is there.
    if (!trailing && slashed.find("//") == std::string::npos) {
        size_t slash = slashed.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && slash + 1 < slashed.size()) {
            std::string parent = slashed.substr(0, slash);
            std::string_view name = std::string_view(slashed).substr(slash + 1);
            if (name != "." && name != "..") {
                bool listed = false;
                std::string found = matchInFolder(parent, name, listed);
                if (listed) {
                    if (found.empty()) absent = Absent::Name;
                    return found.empty() ? slashed : parent + "/" + found;
                }
                return fromNearestFolder(slashed, absent);
            }
        }
    }
    auto parts = splitComponents(slashed);
    std::string base = slashed[0] == '/' ? "/" : "";
    return resolveCase(base, parts, trailing, absent);
}

}  // namespace os
