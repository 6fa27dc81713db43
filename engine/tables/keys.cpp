/*
 * Keeps table keys per session and folder in one locked map, and runs each table open with a key
 * placed in a process environment variable. Folders are compared as lexically normal text with a
 * trailing separator, so the folder given to setFolderKey matches a table file's parent in
 * folderKey. withTableKey holds a second lock for the whole open, so keyed opens never overlap on
 * the variable.
 */
#include "engine/tables/keys.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/os/environment.h"

namespace engine {
namespace {

struct Keys {
    std::mutex mu;      // the list
    std::mutex openMu;  // one keyed open at a time
    std::map<std::pair<uint64_t, std::string>, std::string> byFolder;
};

Keys& keys() {
    static Keys* k = new Keys;
    return *k;
}

std::string folderText(const std::filesystem::path& folder) {
    return folder.lexically_normal().string();
}

}  // namespace

void setFolderKey(uint64_t session, const std::filesystem::path& folder, const std::string& key) {
    Keys& k = keys();
    std::lock_guard lk(k.mu);
    // Appending "" gives a trailing separator, so "data" and "data/" store under the same text
    // "data/".
    k.byFolder[{session, folderText(folder / "")}] = key;
}

std::string folderKey(uint64_t session, const std::filesystem::path& tableFile) {
    Keys& k = keys();
    std::lock_guard lk(k.mu);
    auto it = k.byFolder.find({session, folderText(tableFile.parent_path() / "")});
    return it == k.byFolder.end() ? std::string() : it->second;
}

void withTableKey(const std::string& key, const std::function<void()>& open) {
    Keys& k = keys();
    std::lock_guard lk(k.openMu);
    // The previous value is saved, and the Restore destructor puts it back (or unsets the
    // variable) even when open throws.
    std::optional<std::string> previous = os::GetEnv(kTableKeyVariable);
    os::SetEnv(kTableKeyVariable, key);
    struct Restore {
        std::optional<std::string> previous;
        ~Restore() {
            if (previous)
                os::SetEnv(kTableKeyVariable, *previous);
            else
                os::SetEnv(kTableKeyVariable, std::nullopt);
        }
    } restore{std::move(previous)};
    open();
}

void dropSessionKeys(uint64_t session) {
    Keys& k = keys();
    std::lock_guard lk(k.mu);
    // Removes every entry of the session, whatever its folder.
    std::erase_if(k.byFolder, [session](const auto& e) { return e.first.first == session; });
}

}  // namespace engine
