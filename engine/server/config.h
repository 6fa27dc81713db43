// What an engine server is started with: its addresses and port, the served
// folder, the users and the key, the switches of its protocol, its limits and
// time-outs, the class table its sessions create objects from, and where it
// logs. Plain values; the server copies them at its construction.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/login/login_throttle.h"
#include "engine/login/rsa_key.h"
#include "engine/login/user_table.h"
#include "engine/objects/class_table.h"

namespace engine {

inline constexpr uint32_t kDefaultMaxPendingLogins = 128;

// Every class a session can create: the test classes, #__FILESYSTEM and the
// table classes.
ClassTable standardClasses();

using LogSink = std::function<void(std::string_view line)>;
// Writes "zor-engine: <line>" to stderr.
void logToStderr(std::string_view line);

struct ServerConfig {
    // Every address listens on the same port (host order); 127.0.0.2 serves
    // clients that must see a non-local server.
    std::vector<std::string> addresses{"127.0.0.1"};
    uint16_t port = 0;  // 0: a free port
    std::filesystem::path root;  // the served folder; empty: none
    std::shared_ptr<UserTable> users;  // required; no account is built in
    std::shared_ptr<RsaKey> key;       // null: a new key pair at start
    unsigned keyBits = 2048;
    uint16_t unscramblePort = 0;  // the port that unscrambles the new logon's key; 0: the listening port
    bool offerServerKey = false;  // the login reply carries the server's public key
    bool twoStepOpen = true;      // the login reply names a session port
    bool bulkInvoke = true;       // #ISSUPPORTED #BAGCOMMIT2 answers TRUE
    std::vector<std::string> profiles{"DBFENGINE", "Ftp"};  // what #CNGDLL accepts; the loader selects "Ftp"
    uint32_t loginDeadlineMs = 60000;  // for the login message, and for a session port to be used
    // The largest first frame of a connection (a login or a recovery); the
    // full frame cap (ZOR_MAX_FRAME_BYTES) applies once it is logged in.
    uint32_t loginFrameBytes = 8192;
    // Connections that have not logged in yet; while this many wait, new
    // connections are closed at once.
    uint32_t maxPendingLogins = kDefaultMaxPendingLogins;
    uint32_t stallLimitMs = 60000;     // silence allowed inside a frame
    // The time a whole frame may take from its first byte: frameTimeMs, and
    // one second more for each frameBytesPerS bytes of its length. The rule
    // holds at every moment (a frame is dropped as soon as it has fewer bytes
    // than this rate allows), so a sender that trickles bytes, each within
    // the stall limit, cannot hold a frame open.
    uint32_t frameTimeMs = 60000;
    uint32_t frameBytesPerS = 64 * 1024;
    uint32_t lifeTimeoutS = 300;       // a detached session waits this long to be resumed
    // The most #SETLIFETIMEOUT may set; larger values are clamped to it.
    uint32_t maxLifeTimeoutS = 3600;
    // A detached session that holds record or file locks, or a transaction,
    // ends after this at most, whatever its life time-out: other users wait
    // no longer for its rows.
    uint32_t lockedLifeTimeoutS = 60;
    // The work areas one user (all its sessions together) may hold at once.
    uint32_t areasPerUser = 256;
    LoginThrottleConfig loginThrottle;
    uint32_t expiryTickMs = 1000;      // how often detached sessions are checked
    ClassTable classes = standardClasses();
    LogSink log = logToStderr;
};

}  // namespace engine
