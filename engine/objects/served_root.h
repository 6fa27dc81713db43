// The folder the engine server serves, and the one way a file name from a
// client becomes something on disk: backslashes count as slashes, a leading
// separator means the root itself, "." and ".." are resolved by name, drive
// prefixes ("C:") and network names ("\\host\share") are refused, and no link
// is ever followed out of the root. A name is located as an open descriptor of
// its folder (every folder below the root opened without following links)
// plus its last name; a last name that is a link is taken only when its target
// exists inside the root, and then stands for that target. Callers act on the
// last name with the *at calls and O_NOFOLLOW, so that a link swapped in
// meanwhile makes the call fail instead of leaving the root. Immutable;
// thread-safe.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/owned_fd.h"

namespace engine {

// A client's name found inside the root: its folder, open, and its last name
// there ("." for the root itself). `path` is the same place as a path, for
// messages and for callers that work with paths.
struct Located {
    OwnedFd folder;
    std::string leaf;
    std::filesystem::path path;
};

class ServedRoot {
public:
    ServedRoot() = default;
    // The root is made absolute and canonical; empty means nothing is served.
    explicit ServedRoot(const std::filesystem::path& root);

    bool empty() const { return root_.empty(); }
    const std::filesystem::path& path() const { return root_; }

    // The name's place, or nullopt when it would leave the root, its folder
    // does not exist, or its last name is a link whose target is missing or
    // lies outside.
    std::optional<Located> locate(std::string_view name) const;
    // The path of a client's name (locate's `path`), or nullopt.
    std::optional<std::filesystem::path> resolve(std::string_view name) const;
    // Opens a client's name with open(2) flags (O_NOFOLLOW and O_CLOEXEC are
    // added); -1 with errno when it cannot, EACCES for a name outside the root.
    int open(std::string_view name, int flags, mode_t mode = 0) const;
    // Whether a path that exists (links followed) lies inside the root.
    bool holds(const std::filesystem::path& existing) const;

private:
    std::optional<Located> locateParts(const std::vector<std::string>& parts, int linksFollowed) const;

    std::filesystem::path root_;
};

}  // namespace engine
