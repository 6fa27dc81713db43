// The engine server stand-in: a loopback TCP server that speaks the client
// library's protocol (logins, sessions, requests and replies, events, system
// commands, server objects from a class table). Tests and benchmarks start it
// in-process on an ephemeral port; the program zor-engine serves a folder with
// it. Every time-out and injected pause runs on the project's clock.
//
// The Server owns its threads (one acceptor, one per connection) and its
// sessions; stop() (or the destructor) closes everything and joins. All
// methods are thread-safe.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/class_table.h"
#include "engine/instruments.h"
#include "engine/options.h"
#include "engine/rsa_key.h"
#include "engine/user_table.h"

namespace engine {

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
    uint32_t lifeTimeoutS = 300;       // a detached session waits this long to be resumed
    uint32_t expiryTickMs = 1000;      // how often detached sessions are checked
    ClassTable classes = standardClasses();
    LogSink log = logToStderr;
};

struct SessionInfo {
    uint64_t id;
    std::string user;
    bool attached;
    size_t liveObjects;
};

class Server {
public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens and starts serving; false with `error` (nothing left running).
    bool start(std::string& error);
    void stop();

    uint16_t port() const;
    Instruments& instruments();
    // The server's public key as the client's CryptoAPI class imports it.
    std::string publicKeyBlob() const;
    std::shared_ptr<RsaKey> key() const;

    std::vector<SessionInfo> sessions() const;
    size_t sessionCount() const;
    // Live server objects over all sessions, or of one session.
    size_t liveObjects() const;
    size_t liveObjects(uint64_t sessionId) const;
    // Sends {routing id − 10000, data} to a session now; false when it has no connection.
    bool sendEvent(uint64_t sessionId, int32_t routingId, const rt::Usual& data);
    // Drops a session's connection as a network failure would; the session stays resumable.
    bool dropConnection(uint64_t sessionId);
    // #SLOW HOLD() waits while the gate is closed (it starts open).
    void setGate(bool open);

    struct Core;

private:
    std::unique_ptr<Core> core_;
};

}  // namespace engine
