/*
 * Runs one connection's share of a session. run reads frames until the server stops, the session
 * ends, the connection drops or a frame is malformed. handleFrame decodes each frame with a
 * snapshot of the session's wire state, checks the request's shape and passes it to execute.
 * execute sends object 0 to serverCommand and every other id to objectCall, and turns any
 * exception into a {kCallFailed, error} reply. answer writes the Outcome into the reused reply_
 * blob and sends it, and the Outcome's switchWire then runs under the send lock. When run leaves
 * its loop it ends the session on quit or misbehaviour and otherwise releases it so it can be
 * resumed.
 */
#include "engine/server/session_runner.h"

#include <algorithm>

#include "engine/net/protocol.h"
#include "engine/tables/area_pool.h"
#include "platform/os/file_confinement.h"
#include "platform/os/later_drops.h"
#include "platform/rdd/core/area_owner.h"
#include "zor40/wire/value_blob.h"

namespace engine {
namespace {

// A recorded request keeps its raw blob only up to 1 << 20 = 1048576 bytes; a larger request is
// recorded without its blob.
constexpr size_t kRecordBlobCap = 1 << 20;

// The name under which a command is counted. {#_SYS, #PINGPONG} counts as "PINGPONG", {#_SYS, 5}
// counts as "_SYS", and a command with no symbol first counts as "?".
std::string commandName(const rt::Array& command) {
    rt::Symbol first = symbolOf(command.at(0));
    if (first == commands().sys) {
        rt::Symbol second = symbolOf(command.at(1));
        if (!second.empty()) return second.str();
    }
    return first.empty() ? std::string("?") : first.str();
}

// Copies the elements from index `from` onward, or none when from >= size. For example,
// tail({#SEEK, 1, 2}, 1) gives {1, 2}: the call's arguments without the method name.
rt::Array tail(const rt::Array& a, size_t from) {
    rt::Array out;
    out.reserve(a.size() > from ? a.size() - from : 0);
    for (size_t i = from; i < a.size(); ++i) out.push_back(a[i]);
    return out;
}

}  // namespace

// The set is created on first use and never deleted, so the reference stays valid for the rest of
// the process.
const CommandSymbols& commands() {
    static const CommandSymbols* symbols = new CommandSymbols;
    return *symbols;
}

rt::Symbol symbolOf(const rt::Usual& v) {
    if (v.isSymbol()) return v.asSymbol();
    if (v.isString() && !v.str().empty()) return rt::Symbol(v.str());
    return {};
}

// The reply always has at least two elements: {} becomes {kCallOk, NIL} and {1, 2} becomes
// {kCallOk, 1, 2}. The reserve keeps room for that NIL slot.
Outcome success(const rt::Array& values) {
    Outcome out;
    out.reply.reserve(1 + std::max<size_t>(values.size(), 1));
    out.reply.push_back(rt::Usual(proto::kCallOk));
    for (const rt::Usual& v : values) out.reply.push_back(v);
    if (values.empty()) out.reply.push_back(rt::Usual());
    return out;
}

Outcome success(const rt::Usual& value) { return success(rt::Array{value}); }

// With ready values, no NIL is added even when `values` is empty, because the ready values follow
// the reply's own values in the written blob.
Outcome success(CallReply values) {
    if (values.ready.count == 0) return success(values.values);
    Outcome out;
    out.reply.reserve(1 + values.values.size());
    out.reply.push_back(rt::Usual(proto::kCallOk));
    for (const rt::Usual& v : values.values) out.reply.push_back(v);
    out.ready = std::move(values.ready);
    return out;
}

SessionRunner::SessionRunner(ServerCore& core, std::shared_ptr<Session> s, std::shared_ptr<Connection> conn,
                             bool loginConnection)
    : core_(core), s_(std::move(s)), conn_(std::move(conn)), loginConnection_(loginConnection) {}

// Each pass checks for a stop or an end made by another thread before it blocks in readFrame;
// end() shuts the connections down, which wakes that read.
void SessionRunner::run() {
    ByteView frame;
    Step step = Step::Continue;
    std::string why;
    while (step == Step::Continue) {
        if (core_.stopping || s_->ended()) break;
        uint64_t pingsBefore = conn_->pings();
        Connection::Read r = conn_->readFrame(frame, 0, core_.cfg.stallLimitMs);
        // Counts the pings the connection handled during this read by taking the difference of its
        // counter. For example, 7 before and 9 after counts 2.
        if (uint64_t pings = conn_->pings() - pingsBefore) core_.instruments.count("PING", pings);
        if (r == Connection::Read::Frame) {
            step = handleFrame(frame);
        } else if (r == Connection::Read::Bad) {
            misbehaviour_ = conn_->readError();
            step = Step::Misbehaved;
        } else {
            why = conn_->readError();
            break;
        }
    }
    std::string who = "session " + std::to_string(s_->id) + " (" + conn_->peerText() + ")";
    if (step == Step::Quit) {
        core_.endSession(s_, "quit");
    } else if (step == Step::Misbehaved) {
        core_.endSession(s_, "closed for a malformed request: " + misbehaviour_);
    } else {
        // A session that waits holding locks keeps others from its rows: it waits less.
        bool holding = false;
        {
            // holdsLocks has to be asked under the session's owner, and that owner scope closes
            // before release runs.
            rdd::OwnerScope owner(s_->owner);
            holding = s_->holdsLocks();
        }
        // Passing `holding` lets endIfExpired apply the shorter locked limit to a session detached
        // while it holds locks.
        s_->release(conn_, holding);
        // Nothing is logged when the server is stopping or the session ended in the meantime,
        // because then the session cannot be resumed.
        if (!core_.stopping && !s_->ended()) core_.log(who + " lost its connection (" + why + "); it can be resumed");
    }
}

void SessionRunner::log(const std::string& line) const { core_.log("session " + std::to_string(s_->id) + ": " + line); }

// As in answer, the routing id goes on the wire with kRoutingBias subtracted.
bool SessionRunner::sendEvent(int32_t routingId, const rt::Usual& data) {
    return s_->send(rt::Array{rt::Usual(routingId - proto::kRoutingBias), data}, FrameRole::Event,
                    &core_.instruments);
}

void SessionRunner::answer(int32_t routingId, const Outcome& out, FrameRole role) {
    // When a reply-latency fault is armed, every answer waits that many ms before it is written.
    if (uint32_t ms = core_.instruments.replyLatency()) core_.sleepFor(ms);
    rt::Array frame{rt::Usual(routingId - proto::kRoutingBias), rt::Usual(out.reply)};
    Blob& blob = reply_;
    const char* cannot = nullptr;
    const ReadyValues& ready = out.ready;
    // With ready values the write succeeds only when they fit and blob.write accepts them; without
    // ready values the frame is written alone.
    if (!(ready.count ? ready.fits && blob.write(frame, ready.bytes, ready.count) : blob.write(frame)))
        cannot = "The reply is larger than a frame may be";
    else if (!zor40::readersTakeWhole(frame) || !ready.whole)
        cannot = "The reply holds an array of more than 64000 values, which the client would read as NIL";
    if (cannot) {
        // The caller waits for an answer: a reply that cannot travel whole becomes an error.
        ServerError refused(proto::kErrCallFailed, cannot);
        s_->lastError = refused.genCode();
        frame[1] = rt::Usual(rt::Array{rt::Usual(proto::kCallFailed), rt::Usual(refused.errorArray())});
        if (!blob.write(frame)) return;
    }
    // The frame goes out in the current wire form, and out.switchWire changes the form only for
    // later frames. So the reply to #SETCOMPRESSION still travels in the old form. `pause` lets an
    // armed fault sleep through the core, so that a stop can cut the sleep short.
    s_->sendBlob(blob, role, &core_.instruments, out.switchWire, [this](uint32_t ms) { return core_.sleepFor(ms); });
    // Blob memory above kKeptReplyBytes (32u << 20 = 33554432 bytes) is given back instead of
    // being kept for the next reply.
    if (blob.capacity() > kKeptReplyBytes) blob.release();
}

SessionRunner::Step SessionRunner::handleFrame(ByteView frame) {
    // Memory a request let go (a closed table's mapping and index pages) is
    // freed once its answer went out.
    os::LaterDrops later;
    // A snapshot taken per frame. A wire change made by the previous request has already been
    // applied, since the same thread ran it before reading this frame.
    WireState wire = s_->wireState();
    Bytes decoded;
    rt::Usual value = arrayOfFrame(frame, wire, &decoded);
    // In plain form the frame is itself the value blob; otherwise the decoded bytes are.
    ByteView blob = wire.plain() ? frame : ByteView(decoded);
    if (!value.isArray()) {
        // A plain or decoded frame that holds no array is called "no value blob"; an empty decode
        // means the frame failed to decode in the session's form.
        misbehaviour_ = wire.plain() || !decoded.empty() ? "the frame holds no value blob"
                                                          : "the frame does not decode in the session's form";
        return Step::Misbehaved;
    }
    rt::Array request = value.array();
    // An array of more than the readers' limit reads as NIL: such a request is
    // answered with an error, never run on an argument its client did not send.
    const bool oversize = zor40::holdsOversizeArray(blob.data(), blob.size());
    // A request is {word, command array, flags2 or NIL}. The command may be something other than
    // an array only when it held an oversize array, which reads as NIL.
    if (request.size() < 2 || !request[0].isNumeric() || !(request[1].isArray() || oversize) ||
        !(request.at(2).isNumeric() || request.at(2).isNil())) {
        misbehaviour_ = "the array is not a request";
        return Step::Misbehaved;
    }
    // The request word packs the object id into the bits of kObjectIdMask and the flags word above
    // kFlagsShift.
    uint32_t word = uint32_t(request[0].toInt64());
    uint16_t objectId = uint16_t(word & proto::kObjectIdMask);
    uint32_t flagsWord = word >> proto::kFlagsShift;
    uint32_t flags2 = uint32_t(request.at(2).toInt64());
    // An oversize command becomes an empty array here; refuseOversize answers it without running
    // anything.
    rt::Array command = request[1].isArray() ? request[1].array() : rt::Array();

    // A request on the login connection means a one-step open: no session port needed.
    if (firstRequest_ && loginConnection_) core_.closeSessionPort(*s_);
    // Cleared after the check, so the session port is closed at most once, on the first request.
    firstRequest_ = false;

    if (core_.instruments.recording()) {
        RecordedRequest r{s_->id, objectId, uint16_t(flagsWord), flags2, command, {}};
        if (blob.size() <= kRecordBlobCap) r.blob.assign(blob.begin(), blob.end());
        core_.instruments.record(std::move(r));
    }

    Outcome out = oversize ? refuseOversize(command) : execute(objectId, flagsWord, command);
    core_.instruments.beforeReply(command);
    if (out.ready.count && core_.instruments.rewritesReplies()) {
        // A rewrite sees the reply whole.
        for (const rt::Usual& v : out.ready.values()) out.reply.push_back(v);
        out.ready = {};
    }
    core_.instruments.rewriteReply(command, out.reply);
    // A request asks for no reply through the flags2 no-reply bit; #POWERCHANGE is never answered
    // either way.
    bool noReply = (flags2 & proto::kFlag2NoReply) || out.neverAnswer;
    // A nonzero slot is the client's wait slot, and the reply is routed to it.
    int32_t slot = int32_t(flagsWord >> proto::kSlotShift);
    if (!noReply && slot != 0) {
        answer(slot, out, FrameRole::Reply);
    } else {
        // A reply is asked for but there is no slot to route it to, so it is dropped and only
        // logged.
        if (!noReply) core_.log("session " + std::to_string(s_->id) + ": a request without a wait slot asks for a reply");
        // The wire change still applies without a reply, so that it holds for every later frame.
        if (out.switchWire) s_->changeWire(out.switchWire);
        // A late result goes to listener requests on objects 1 to kLastLateObject and is routed to
        // kLateResultBase + objectId. For example, object 3 is answered on kLateResultBase + 3.
        bool lateResult = (flags2 & proto::kFlag2Listener) && !out.neverAnswer && objectId >= 1 &&
                          objectId <= proto::kLastLateObject;
        if (noReply && lateResult) answer(proto::kLateResultBase + objectId, out, FrameRole::LateResult);
    }
    return out.quit ? Step::Quit : Step::Continue;
}

// Counts the command as execute would, and sets lastError to the refusal's gen code.
Outcome SessionRunner::refuseOversize(const rt::Array& command) {
    core_.instruments.count(commandName(command));
    ServerError refused(proto::kErrBadArgument,
                        "The request holds an array of more than 64000 values, which the server reads as NIL",
                        symbolOf(command.at(0)));
    s_->lastError = refused.genCode();
    Outcome out;
    out.reply = rt::Array{rt::Usual(proto::kCallFailed), rt::Usual(refused.errorArray())};
    return out;
}

// The scopes below hold for the call and end when it returns. On success lastError is left as it
// was, because it is set only on the failure path. A ServerError keeps its own gen code, while any
// other exception gets kErrCallFailed.
Outcome SessionRunner::execute(uint16_t objectId, uint32_t flagsWord, const rt::Array& command) {
    core_.instruments.count(commandName(command));
    // The table drivers keep what is the session's (a transaction's journal) apart from other sessions'.
    rdd::OwnerScope owner(s_->owner);
    // Every file the drivers open or make for the command, companions of a
    // table included, stays inside the served root (or the session's folder).
    os::ConfinementScope confined(core_.confinement(s_->id), true);
    // Its tables count against its user's share of the work areas.
    AreaShare share(s_->user, core_.cfg.areasPerUser);
    int32_t genCode = proto::kErrCallFailed;
    rt::Array error;
    try {
        // Object 0 is the server itself. Any other id is a call on one of the session's objects,
        // of the kind given by flagsWord & kKindMask.
        if (objectId == 0) return serverCommand(command);
        return objectCall(objectId, flagsWord & proto::kKindMask, command);
    } catch (const ServerError& e) {
        genCode = e.genCode();
        error = e.errorArray();
    } catch (const std::exception& e) {
        ServerError generic(proto::kErrCallFailed, std::string("The call failed: ") + e.what(), symbolOf(command.at(0)));
        error = generic.errorArray();
    } catch (...) {
        error = ServerError(proto::kErrCallFailed, "The call failed", symbolOf(command.at(0))).errorArray();
    }
    s_->lastError = genCode;
    Outcome out;
    out.reply = rt::Array{rt::Usual(proto::kCallFailed), rt::Usual(error)};
    return out;
}

Outcome SessionRunner::objectCall(uint16_t objectId, uint32_t kind, const rt::Array& command) {
    rt::Symbol name = symbolOf(command.at(0));
    if (name.empty()) throw ServerError(proto::kErrBadRequest, "The command names no method or field");
    // #AXIT is answered with releaseObject's result, so an unknown id gives false instead of an
    // error.
    if (name == commands().axit) return success(rt::Usual(s_->releaseObject(objectId)));
    ServerObject* obj = s_->object(objectId);
    if (!obj)
        throw ServerError(proto::kErrUnknownObject, "Unknown object " + std::to_string(objectId), name, {},
                          std::to_string(objectId));
    // Set before the call, so that objectId() on this context names the called object.
    current_ = objectId;
    switch (kind) {
        case proto::kKindFieldRead: return success(obj->read(*this, name));
        case proto::kKindFieldWrite: return success(obj->write(*this, name, command.at(1)));
        // Anything that is not a field read or write is a method call, whose arguments are the
        // command after its name.
        default: return success(obj->callReply(*this, name, tail(command, 1)));
    }
}

// The second connection of a two-step open. takeOver waits up to loginDeadlineMs for the earlier
// thread to let go and, when it fails, returns without running. loginConnection is false here, so
// this runner does not close the session port.
void runSessionPort(ServerCore& core, std::shared_ptr<Session> s, std::shared_ptr<Connection> conn) {
    if (!s->takeOver(conn, core.cfg.loginDeadlineMs)) return;
    core.log("session " + std::to_string(s->id) + " continues on its session port from " + conn->peerText());
    SessionRunner(core, s, conn, false).run();
}

}  // namespace engine
