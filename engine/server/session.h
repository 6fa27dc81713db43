// One logged-in session of the engine server: who logged in, its server
// objects, its wire state (compression, scrambling key) and the connection it
// currently runs on. A session outlives a dropped connection for its life
// time-out, so that the client can resume it with its recovery id; it ends on
// #QUIT_SESSION, on misbehaviour, at that time-out, or when the server stops.
//
// Threads: the connection thread that owns the session runs its requests and
// alone touches its objects; any thread may send frames (events) through it.
// Frames go out whole and in order under the send lock, and a change of the
// wire state made right after a frame under that lock applies to every later
// frame. Ownership passes between connection threads with takeOver/release.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/net/connection.h"
#include "engine/net/wire.h"
#include "engine/objects/server_object.h"

namespace engine {

class Instruments;

enum class FrameRole { Reply, Event, LateResult };

class Session {
public:
    Session(uint64_t id, std::string user, int32_t userType, std::string identity, int32_t recoveryId, bool secure,
            uint32_t lifeTimeoutS);
    ~Session();

    const uint64_t id;
    // Who the table drivers work for while the session runs (area_owner.h):
    // unique in the process, also among the sessions of several servers.
    const uint64_t owner;
    const std::string user;
    const std::string identity;
    const int32_t recoveryId;
    const bool secure;  // logged in with the secure logon
    std::atomic<int32_t> userType;
    std::atomic<uint32_t> lifeTimeoutS;

    // --- ownership by a connection thread ---
    // Makes `conn` the session's connection: an earlier connection is shut down
    // and its thread's release awaited (up to waitMs of the clock). False when
    // the session ended or the wait ran out.
    bool takeOver(const std::shared_ptr<Connection>& conn, uint32_t waitMs);
    // The owning thread lets go; the session is then detached (its clock time
    // noted), holding locks or not (holdsLocks, asked before).
    void release(const std::shared_ptr<Connection>& conn, bool holdingLocks = false);
    // Ends the session: no frame goes out any more, connections are shut down.
    // Answers false when it had ended already. Objects are destroyed by clearObjects.
    bool end();
    bool ended() const;
    // Ends a session detached for longer than its life time-out at clock time
    // `now`, or than `lockedS` when it holds locks; true when it ended here
    // (its objects are then for the caller to clear), `why` saying which.
    bool endIfExpired(uint64_t now, uint32_t lockedS, std::string& why);
    bool attached() const;
    void setAux(std::shared_ptr<Connection> conn);
    // Shuts the current connections down (wakes the owning thread).
    void shutdownConnections();

    // --- frames ---
    WireState wireState() const;
    // Sends an array in the session's current form (Reply frames meet the
    // armed faults); `after` runs under the send lock once the frame is out and
    // may change the wire state for every later frame.
    bool send(const rt::Array& frame, FrameRole role, Instruments* faults,
              const std::function<void(WireState&)>& after = nullptr,
              const std::function<bool(uint32_t)>& pause = nullptr);
    // The same with the frame's blob already written.
    bool sendBlob(Blob& blob, FrameRole role, Instruments* faults, const std::function<void(WireState&)>& after = nullptr,
                  const std::function<bool(uint32_t)>& pause = nullptr);

    // A login message's answer, never compressed or scrambled.
    bool sendLoginReply(const rt::Array& reply);
    // Changes the wire state for every later frame (no frame goes with it).
    void changeWire(const std::function<void(WireState&)>& change);

    // --- objects (owning thread only, except liveObjects) ---
    // The lowest free id, or 0 when all are taken.
    uint16_t freeObjectId() const;
    void addObject(uint16_t id, std::unique_ptr<ServerObject> obj);
    ServerObject* object(uint16_t id) const;
    bool releaseObject(uint16_t id);
    void clearObjects();
    size_t liveObjects() const { return live_.load(); }
    // Whether an object holds locks or a transaction (owning thread, under the session's owner).
    bool holdsLocks() const;

    // State of the session's system commands (owning thread only).
    int32_t lastError = 0;
    std::string profile;
    rt::Array bagResults;
    uint32_t suspends = 0;

    // The listener of the two-step open, 0 when none (guarded inside).
    void setSessionListener(uint64_t id);
    uint64_t takeSessionListener();

private:
    // Whether a fault that writes a frame its own way is armed for this role.
    static bool frameFaultArmed(FrameRole role, Instruments* faults);
    bool writeFrame(Connection& conn, ByteView wire, FrameRole role, Instruments* faults,
                    const std::function<bool(uint32_t)>& pause);

    mutable std::mutex mu_;  // connection, owner, wire state, ended, detach time
    std::condition_variable cv_;
    std::shared_ptr<Connection> conn_, aux_;
    bool owned_ = false;
    bool ended_ = false;
    uint64_t detachedAt_ = 0;
    bool detachedHoldingLocks_ = false;
    WireState wire_;
    uint64_t sessionListener_ = 0;

    std::mutex sendMu_;  // one frame at a time, in order

    std::map<uint16_t, std::unique_ptr<ServerObject>> objects_;
    std::atomic<size_t> live_{0};
};

}  // namespace engine
