#include "engine/objects/served_root.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& p, const fs::path& root) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

// The parts of a client's name with "." and ".." resolved by name; nullopt
// for names that are refused outright.
std::optional<std::vector<std::string>> splitName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text(name);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.size() >= 2 && text[1] == ':') return std::nullopt;                    // drive prefix
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') return std::nullopt;  // network name
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::vector<std::string> partsOf(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const fs::path& p : relative) {
        std::string s = p.string();
        if (!s.empty() && s != ".") parts.push_back(std::move(s));
    }
    return parts;
}

}  // namespace

ServedRoot::ServedRoot(const fs::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    root_ = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec) root_ = fs::absolute(root).lexically_normal();
}

bool ServedRoot::holds(const fs::path& existing) const {
    std::error_code ec;
    fs::path real = fs::canonical(existing, ec);
    return !ec && !root_.empty() && inside(real, root_);
}

std::optional<Located> ServedRoot::locate(std::string_view name) const {
    if (root_.empty()) return std::nullopt;
    auto parts = splitName(name);
    if (!parts) return std::nullopt;
    return locateParts(*parts, 0);
}

std::optional<Located> ServedRoot::locateParts(const std::vector<std::string>& parts, int linksFollowed) const {
    fs::path folder = root_;
    std::string leaf = ".";
    if (!parts.empty()) {
        fs::path parent = root_;
        for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
        // Links among the folders are fine while they end inside the root.
        std::error_code ec;
        folder = fs::canonical(parent, ec);
        if (ec || !inside(folder, root_)) return std::nullopt;
        leaf = parts.back();
    }
    // The canonical folder has no links left: each step is opened without
    // following one, so a link swapped in since is refused, never followed.
    OwnedFd dir(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::nullopt;
    for (const std::string& step : partsOf(folder.lexically_relative(root_))) {
        OwnedFd next(::openat(dir.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return std::nullopt;
        dir = std::move(next);
    }
    struct stat st{};
    if (leaf != "." && ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        // A canonical target has no links: meeting one again means a swap.
        if (linksFollowed > 0) return std::nullopt;
        std::error_code ec;
        fs::path target = fs::canonical(folder / leaf, ec);
        if (ec || !inside(target, root_)) return std::nullopt;
        return locateParts(partsOf(target.lexically_relative(root_)), linksFollowed + 1);
    }
    fs::path path = leaf == "." ? folder : folder / leaf;
    return Located{std::move(dir), std::move(leaf), std::move(path)};
}

std::optional<fs::path> ServedRoot::resolve(std::string_view name) const {
    // The root itself is asked for at every table opened and in every reply
    // that names a table: its path needs no descriptor.
    if (root_.empty()) return std::nullopt;
    if (auto parts = splitName(name); parts && parts->empty()) return root_;
    auto at = locate(name);
    if (!at) return std::nullopt;
    return at->path;
}

int ServedRoot::open(std::string_view name, int flags, mode_t mode) const {
    auto at = locate(name);
    if (!at) {
        errno = EACCES;
        return -1;
    }
    return ::openat(at->folder.get(), at->leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace engine
