/*
 * Keeps one private folder per session in a mutex-guarded map: sessionFolder makes it on the first
 * call and answers the stored path after that, existingSessionFolder only looks it up, and
 * dropSessionFolder forgets it and deletes it from disk.
 */
#include "engine/queries/session_folders.h"

#include <map>
#include <mutex>

#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"
#include "platform/os/file_confinement.h"
#include "platform/os/file_system.h"

namespace engine {
namespace {

struct Folders {
    std::mutex mu;
    std::map<uint64_t, std::filesystem::path> bySession;
};

Folders& folders() {
    // Allocated once and never deleted, so no destructor runs on the map during static destruction
    // at exit.
    static Folders* f = new Folders;
    return *f;
}

}  // namespace

std::filesystem::path sessionFolder(uint64_t session, const std::string& privateRoot) {
    Folders& f = folders();
    // The lock stays held while the folder is made, so two calls for one session make one folder.
    std::lock_guard lk(f.mu);
    auto it = f.bySession.find(session);
    if (it != f.bySession.end()) return it->second;
    std::string made = os::makePrivateFolder(privateRoot, "zor-engine-session-");
    if (made.empty()) throw ServerError(proto::kErrCallFailed, "The session's private folder cannot be made");
    os::confineAlso(made);
    // Kept as its real path: the confinement of the session's commands takes it as it stands.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(made, ec);
    return f.bySession[session] = ec ? std::filesystem::path(made) : real;
}

std::optional<std::filesystem::path> existingSessionFolder(uint64_t session) {
    Folders& f = folders();
    std::lock_guard lk(f.mu);
    auto it = f.bySession.find(session);
    if (it == f.bySession.end()) return std::nullopt;
    return it->second;
}

void dropSessionFolder(uint64_t session) {
    std::filesystem::path folder;
    {
        Folders& f = folders();
        std::lock_guard lk(f.mu);
        auto it = f.bySession.find(session);
        if (it == f.bySession.end()) return;
        folder = it->second;
        // The entry leaves the map under the lock; the removal from disk runs after the lock is
        // released, and its errors are ignored.
        f.bySession.erase(it);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace engine
