/*
 * Resolves client file names against a root fixed at construction. resolve rebuilds the name part
 * by part, joins the parts to the root and follows links with weakly_canonical. It accepts the
 * result only when inside finds the root as its leading components.
 */
#include "engine/served_root.h"

#include <string>
#include <vector>

namespace engine {
namespace {

// Whole components are compared, so the root /srv/a does not contain /srv/ab.
bool inside(const std::filesystem::path& p, const std::filesystem::path& root) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

}  // namespace

ServedRoot::ServedRoot(const std::filesystem::path& root) {
    if (root.empty()) return;
    std::error_code ec;
    root_ = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec);
    // When canonicalising fails, the absolute path is only normalised lexically.
    if (ec) root_ = std::filesystem::absolute(root).lexically_normal();
}

std::optional<std::filesystem::path> ServedRoot::resolve(std::string_view name) const {
    if (root_.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text(name);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.size() >= 2 && text[1] == ':') return std::nullopt;            // drive prefix
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') return std::nullopt;  // network name
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts from repeated or leading slashes are skipped, as are "." parts, so "/x" and "x"
    // name the same file.
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Example: "a/../b\c" gives the parts b and c, while "../x" pops from an empty list and is
        // refused.
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::filesystem::path p = root_;
    for (const std::string& part : parts) p /= part;
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(p, ec);
    if (ec || !inside(real, root_)) return std::nullopt;
    return real;
}

}  // namespace engine
