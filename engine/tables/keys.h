// The table keys that clients register for folders of the served root
// (#SETDBENCRYPTION), per session: a table the session opens from a folder
// with a key is opened with that key, handed to the local table driver through
// "LUMCDX_ENCRYPTKEY" for the open alone. A key registered again for a folder
// replaces the older one. Keys are never logged. Thread-safe: one lock guards
// the list and each keyed open (the variable belongs to the whole process).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace engine {

inline constexpr const char* kTableKeyVariable = "LUMCDX_ENCRYPTKEY";

void setFolderKey(uint64_t session, const std::filesystem::path& folder, const std::string& key);
// The session's key of a table file's folder, "" when none.
std::string folderKey(uint64_t session, const std::filesystem::path& tableFile);
// Runs `open` with the variable set to `key` ("" for a folder without one, so
// that no other key of the process applies) and puts the variable back after.
void withTableKey(const std::string& key, const std::function<void()>& open);
// Forgets a session's keys (its end).
void dropSessionKeys(uint64_t session);

}  // namespace engine
