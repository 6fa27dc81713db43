// Writes a file of the engine server that holds secrets (its key pair, the
// users file) in one step: a new file beside the target, readable by the
// owner only, written and synced, then renamed over the target, so that a
// reader sees the old file or the new one, never a part. Thread-safe.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// False with `error` when the file cannot be written; the target is then unchanged.
bool replaceFilePrivately(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace engine
