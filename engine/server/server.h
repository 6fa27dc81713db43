// Folder engine/server: the server, its sessions and the command dispatch: the
// server with its configuration and its core, the sessions, the runner of a
// session's requests, the login of an accepted connection, the system commands
// on object 0. Uses every folder below it; the program zor-engine (main.cpp,
// options.h) sits above, at the top of engine/.
//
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

#include "engine/login/rsa_key.h"
#include "engine/net/instruments.h"
#include "engine/server/config.h"

namespace engine {

struct ServerCore;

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

private:
    std::unique_ptr<ServerCore> core_;
};

}  // namespace engine
