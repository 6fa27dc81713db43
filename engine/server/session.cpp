/*
 * Implements a session: its ownership by one connection at a time, its ending and expiry, its
 * framed sends and its table of server objects. takeOver and release hand ownership over under
 * mu_, and cv_ wakes waiters when the owner leaves or the session ends; expiry applies only while
 * no connection owns it. Every send holds sendMu_ for the whole write, so frames never interleave,
 * and copies the connection and wire state under mu_ before writing outside it. The object table
 * takes no lock here; its size is stored in the atomic live_ after each change.
 */
#include "engine/server/session.h"

#include "engine/net/instruments.h"
#include "platform/os/clock.h"
#include "zor40/wire/blob_format.h"

namespace engine {
namespace {

// The tag of a reply's second element: header, then element 1 (an integer).
constexpr size_t kSecondTagOffset = zor40::blob::kHeaderSize + zor40::blob::kElementHeader + 4;
// The tag written over that byte by the malformed-reply switch.
constexpr uint8_t kUnknownTag = zor40::blob::kCodeblock;
// A length prefix of all ones, sent alone by the negative-length switch.
constexpr uint8_t kNegativeLength[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// Four zero bytes written ahead of a reply by the ping switch.
constexpr uint8_t kPing[4] = {0, 0, 0, 0};

// Owner numbers count up from 1 across all sessions of the process; relaxed order suffices since
// only uniqueness is needed.
uint64_t nextOwner() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Session::Session(uint64_t id_, std::string user_, int32_t userType_, std::string identity_, int32_t recoveryId_,
                 bool secure_, uint32_t lifeTimeout)
    : id(id_),
      owner(nextOwner()),
      user(std::move(user_)),
      identity(std::move(identity_)),
      recoveryId(recoveryId_),
      secure(secure_),
      userType(userType_),
      lifeTimeoutS(lifeTimeout) {}

Session::~Session() { clearObjects(); }

// A different connection already attached is shut down first, so its thread lets go and release
// wakes this wait; it then waits up to waitMs for no owner. With waitMs 0, as for a new login, it
// succeeds only when nobody owns the session. False when the session ends or is still owned at the
// deadline.
bool Session::takeOver(const std::shared_ptr<Connection>& conn, uint32_t waitMs) {
    std::unique_lock lk(mu_);
    if (ended_) return false;
    if (conn_ && conn_ != conn) conn_->shutdown();
    os::waitFor(cv_, lk, waitMs, [this] { return !owned_ || ended_; });
    if (ended_ || owned_) return false;
    owned_ = true;
    conn_ = conn;
    // A zero detach time keeps endIfExpired away while owned.
    detachedAt_ = 0;
    return true;
}

// conn_ is cleared only when it is this connection; ownership goes in any case, and the detach
// time starts the expiry clock.
void Session::release(const std::shared_ptr<Connection>& conn, bool holdingLocks) {
    std::lock_guard lk(mu_);
    if (conn_ == conn) conn_.reset();
    owned_ = false;
    detachedAt_ = os::nowMs();
    detachedHoldingLocks_ = holdingLocks;
    cv_.notify_all();
}

// False on a second call. Wakes takeOver waiters, which then return false.
bool Session::end() {
    std::lock_guard lk(mu_);
    if (ended_) return false;
    ended_ = true;
    if (conn_) conn_->shutdown();
    if (aux_) aux_->shutdown();
    cv_.notify_all();
    return true;
}

bool Session::ended() const {
    std::lock_guard lk(mu_);
    return ended_;
}

// Only an unowned, detached, not yet ended session expires. The locked time-out applies when it
// detached holding locks and lockedS is below the life time-out. Example: life 600 s, lockedS 60,
// holding locks, detached 61000 ms ago: 61000 ≥ 60000, so it ends with the locks reason.
bool Session::endIfExpired(uint64_t now, uint32_t lockedS, std::string& why) {
    std::lock_guard lk(mu_);
    if (ended_ || owned_ || detachedAt_ == 0) return false;
    const uint32_t life = lifeTimeoutS.load();
    const bool locks = detachedHoldingLocks_ && lockedS < life;
    // The seconds are widened to 64 bits before multiplying by 1000.
    if (now - detachedAt_ < uint64_t(locks ? lockedS : life) * 1000) return false;
    why = locks ? "not resumed within " + std::to_string(lockedS) + " s while holding locks"
                : "not resumed within its life time-out";
    ended_ = true;
    if (aux_) aux_->shutdown();
    cv_.notify_all();
    return true;
}

bool Session::attached() const {
    std::lock_guard lk(mu_);
    return conn_ != nullptr;
}

// A connection set after the session ended is stored but shut down at once.
void Session::setAux(std::shared_ptr<Connection> conn) {
    std::lock_guard lk(mu_);
    if (aux_) aux_->shutdown();
    aux_ = std::move(conn);
    if (ended_) aux_->shutdown();
}

void Session::shutdownConnections() {
    std::lock_guard lk(mu_);
    if (conn_) conn_->shutdown();
    if (aux_) aux_->shutdown();
}

WireState Session::wireState() const {
    std::lock_guard lk(mu_);
    return wire_;
}

bool Session::send(const rt::Array& frame, FrameRole role, Instruments* faults,
                   const std::function<void(WireState&)>& after, const std::function<bool(uint32_t)>& pause) {
    Blob blob;
    return blob.write(frame) && sendBlob(blob, role, faults, after, pause);
}

bool Session::sendBlob(Blob& blob, FrameRole role, Instruments* faults, const std::function<void(WireState&)>& after,
                       const std::function<bool(uint32_t)>& pause) {
    std::lock_guard sending(sendMu_);
    std::shared_ptr<Connection> conn;
    WireState wire;
    {
        std::lock_guard lk(mu_);
        if (ended_ || !conn_) return false;
        conn = conn_;
        wire = wire_;
    }
    // armed is checked before take, so the switch is used up only by a reply long enough to
    // contain that byte.
    if (role == FrameRole::Reply && faults && faults->armed(Fault::MalformedReply) &&
        blob.bytes().size() > kSecondTagOffset && faults->take(Fault::MalformedReply))
        blob.data()[kSecondTagOffset] = kUnknownTag;
    Bytes layered;
    // A non-plain wire state wraps the blob first; if wrapping fails, nothing is written.
    if (!wire.plain() && !layeredFrame(blob.bytes(), wire, layered)) return false;
    bool ok;
    // The two-part write serves only a plain wire with no frame switch armed, because writeFrame's
    // switches cut the frame as one byte range.
    if (wire.plain() && !blob.apart().empty() && !frameFaultArmed(role, faults))
        ok = conn->writeAll(blob.head(), blob.apart());  // the block from its own string
    else
        ok = writeFrame(*conn, wire.plain() ? blob.bytes() : ByteView(layered), role, faults, pause);
    // The wire state changes only after the frame was written, under mu_ so wireState reads a
    // whole value.
    if (ok && after) {
        std::lock_guard lk(mu_);
        after(wire_);
    }
    return ok;
}

// Always frames with a fresh WireState, whatever the session's wire state, and uses no switches;
// sendMu_ still keeps it from interleaving with another send.
bool Session::sendLoginReply(const rt::Array& reply) {
    std::lock_guard sending(sendMu_);
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lk(mu_);
        if (ended_ || !conn_) return false;
        conn = conn_;
    }
    Bytes out;
    return frameOfArray(reply, WireState{}, out) && conn->writeAll(out);
}

// Takes sendMu_ before mu_, the order sendBlob uses, so a change never lands in the middle of a
// send.
void Session::changeWire(const std::function<void(WireState&)>& change) {
    std::lock_guard sending(sendMu_);
    std::lock_guard lk(mu_);
    change(wire_);
}

// True when any switch writeFrame would act on for this role is armed; SplitBytes counts for every
// role, the rest only for replies.
bool Session::frameFaultArmed(FrameRole role, Instruments* faults) {
    if (!faults) return false;
    if (faults->armed(Fault::SplitBytes)) return true;
    if (role != FrameRole::Reply) return false;
    for (Fault f : {Fault::DropReply, Fault::DropConnection, Fault::NegativeLength, Fault::PingBeforeReply,
                    Fault::CloseMidFrame, Fault::Stall})
        if (faults->armed(f)) return true;
    return false;
}

// The reply switches are tried in this order; DropReply reports success though nothing is written,
// and a ping can still be followed by a half write or a stall.
bool Session::writeFrame(Connection& conn, ByteView wire, FrameRole role, Instruments* faults,
                         const std::function<bool(uint32_t)>& pause) {
    bool split = faults && faults->take(Fault::SplitBytes);
    if (role == FrameRole::Reply && faults) {
        if (faults->take(Fault::DropReply)) return true;
        if (faults->take(Fault::DropConnection)) {
            conn.shutdown();
            return false;
        }
        if (faults->take(Fault::NegativeLength)) return conn.writeAll(kNegativeLength, sizeof kNegativeLength, split);
        if (faults->take(Fault::PingBeforeReply) && !conn.writeAll(kPing, sizeof kPing, split)) return false;
        // Example: a 9-byte frame is cut into 4 and 5 bytes.
        size_t half = wire.size() / 2;
        if (faults->take(Fault::CloseMidFrame)) {
            conn.writeAll(wire.data(), half, split);
            conn.shutdown();
            return false;
        }
        if (faults->take(Fault::Stall)) {
            if (!conn.writeAll(wire.data(), half, split)) return false;
            // The pause's result is ignored; the second half follows either way.
            if (pause) pause(faults->stallMs());
            return conn.writeAll(wire.data() + half, wire.size() - half, split);
        }
    }
    return conn.writeAll(wire, split);
}

// Walks the keys while they run 1, 2, 3…, relying on objects_ iterating in key order; keys {1, 2,
// 4} give 3. 0 means every id up to 65535 is taken.
uint16_t Session::freeObjectId() const {
    uint32_t want = 1;
    for (const auto& [id, obj] : objects_) {
        if (id != want) break;
        ++want;
    }
    return want > 0xFFFF ? 0 : uint16_t(want);
}

// An object already under this id is replaced.
void Session::addObject(uint16_t id_, std::unique_ptr<ServerObject> obj) {
    objects_[id_] = std::move(obj);
    live_.store(objects_.size());
}

ServerObject* Session::object(uint16_t id_) const {
    auto it = objects_.find(id_);
    return it == objects_.end() ? nullptr : it->second.get();
}

bool Session::releaseObject(uint16_t id_) {
    bool found = objects_.erase(id_) > 0;
    live_.store(objects_.size());
    return found;
}

bool Session::holdsLocks() const {
    for (const auto& [id, obj] : objects_)
        if (obj->holdsLocks()) return true;
    return false;
}

void Session::clearObjects() {
    objects_.clear();
    live_.store(0);
}

void Session::setSessionListener(uint64_t id_) {
    std::lock_guard lk(mu_);
    sessionListener_ = id_;
}

uint64_t Session::takeSessionListener() {
    std::lock_guard lk(mu_);
    uint64_t l = sessionListener_;
    sessionListener_ = 0;
    return l;
}

}  // namespace engine
