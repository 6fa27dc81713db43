/*
 * Runs the library's start-up steps: makes the two thread locks, starts sockets and trims an
 * oversized client log, reads three flag files and the MaxTcpPacket registry value, and prepares
 * the suspend request blob. All results sit in one never-deleted struct under a mutex;
 * initZorClient runs the steps once per process, rerunStartup runs them again.
 */
#include "zor40/session/startup.h"

#include <filesystem>
#include <mutex>

#include "platform/runtime/memory.h"
#include "platform/os/registry_store.h"
#include "zor40/diag/client_log.h"
#include "zor40/session/frame_io.h"
#include "zor40/net/socket_utils.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

// High word 5, low word 0.
constexpr int32_t kSuspendRequestWord = 5 << 16;  // MAKELONG(0, 5)

struct StartupState {
    std::mutex mu;
    StartupFlags flags;
    std::vector<uint8_t> suspend;
};

StartupState& startupState() {
    static StartupState* s = new StartupState;
    return *s;
}

// The error-code form answers false for a path it cannot check instead of throwing.
bool exists(const char* name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

void runSteps() {
    xqOut(std::string_view(" --------------- Z.O.R. THREADED --------------------"));
    // Called for their side effect, so both locks exist before any connection uses them.
    thLock();
    thBLock();
    // Without sockets no connection can open; the log stays as it is then.
    if (zorWinSockInit()) eraseOversizedClientLog();
    StartupState& s = startupState();
    std::lock_guard lk(s.mu);
    s.flags.sendTrace = exists("Zor.test");
    s.flags.stats = exists("Zor.stats");
    s.flags.debFile = exists("Zor.debfile");
    // A missing value (the default -1) or a non-positive one passes 0.
    long long maxPacket = os::registryGetInt("ZOR_Socket", "MaxTcpPacket", -1);
    setMaxTcpPacket(maxPacket > 0 ? uint32_t(maxPacket) : 0);
    // Made only while empty: a rerun keeps a blob already made, and when array2Bin fails the blob
    // stays empty and the next run tries again.
    if (s.suspend.empty()) {
        rt::Array cmd{rt::Usual(rt::Symbol("_SYS")), rt::Usual(rt::Symbol("POWERCHANGE")),
                      rt::Usual(rt::Symbol("SUSPEND"))};
        rt::Array request{rt::Usual(kSuspendRequestWord), rt::Usual(cmd), rt::Usual(0)};
        uint32_t len = 0;
        if (uint8_t* blob = array2Bin(request, len)) {
            s.suspend.assign(blob, blob + len);
            rt::MemFree(blob);
        }
    }
}

}  // namespace

void initZorClient() {
    static std::once_flag once;
    std::call_once(once, runSteps);
}

void rerunStartup() { runSteps(); }

StartupFlags startupFlags() {
    StartupState& s = startupState();
    std::lock_guard lk(s.mu);
    return s.flags;
}

// The reference outlives the lock; the blob changes only while empty, so a non-empty one stays as
// it is.
const std::vector<uint8_t>& suspendMessage() {
    StartupState& s = startupState();
    std::lock_guard lk(s.mu);
    return s.suspend;
}

}  // namespace zor40
