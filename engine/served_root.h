// The folder the engine server serves, and the one way a file name from a
// client becomes a path: backslashes count as slashes, a leading separator
// means the root itself, "." and ".." are resolved by name, and the result must
// stay inside the root also after following links. Drive prefixes ("C:") and
// network names ("\\host\share") are refused. Immutable; thread-safe.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace engine {

class ServedRoot {
public:
    ServedRoot() = default;
    // The root is made absolute and canonical; empty means nothing is served.
    explicit ServedRoot(const std::filesystem::path& root);

    bool empty() const { return root_.empty(); }
    const std::filesystem::path& path() const { return root_; }
    // The path of a client's name, or nullopt when it would leave the root.
    std::optional<std::filesystem::path> resolve(std::string_view name) const;

private:
    std::filesystem::path root_;
};

}  // namespace engine
