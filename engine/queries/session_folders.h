// The private folder of each session: made on first use inside the folder the
// table options name ("" the temporary folder), readable by the engine's user
// only and never inside the served root, so that no client reaches it by name.
// Query tables write their results there. The folder goes with the session.
// A folder made during a command joins the calling thread's file confinement
// (platform/os/file_confinement.h), as it does for the session's later commands.
// Thread-safe.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The session's folder; throws ServerError when it cannot be made.
std::filesystem::path sessionFolder(uint64_t session, const std::string& privateRoot);
// The session's folder when it has been made.
std::optional<std::filesystem::path> existingSessionFolder(uint64_t session);
// Removes the session's folder and what it holds (its end).
void dropSessionFolder(uint64_t session);

}  // namespace engine
