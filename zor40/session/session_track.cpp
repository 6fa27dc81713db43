/*
 * Sends one call's request and reports its failure, runs queued server events through the call's
 * event target, and keeps a legacy read path that buffers socket bytes and hands the first
 * complete frame to the callback. invoke packs a command into a three-element request and passes
 * it to sendChecked, which sends it through sendOn, clears the connection's busy flag and hands an
 * empty awaited reply to failedCall. The recovery and release-flush hooks share one mutex, and
 * each is copied out before it runs, so a hook may set a hook without deadlocking. Each thread
 * keeps one emptied send buffer between calls.
 */
#include "zor40/session/session_track.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "platform/os/socket.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/session/listener_registry.h"
#include "zor40/wire/request_format.h"
#include "zor40/session/suspension.h"
#include "zor40/connection/thread_locks.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/blob_format.h"
#include "zor40/wire/frame_codec.h"
#include "zor40/wire/frame_format.h"
#include "zor40/wire/value_blob.h"
#include "zor40/net/byte_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/session/startup.h"

namespace zor40 {
namespace {

// The two replaceable hooks; both are read and written only under mu.
struct Hooks {
    std::mutex mu;
    RecoveryFn recovery;
    ReleaseFlushFn flusher;
};

// Allocated on first use and never deleted, so a call made while static objects are being
// destroyed still finds it.
Hooks& trackHooks() {
    static Hooks* h = new Hooks;
    return *h;
}

// The least size of the block that sockAvailable receives into; initSession sets it back to
// kLegacyReadSize.
std::atomic<uint32_t> legacyReadSize{kLegacyReadSize};

// The frame buffer of the thread's last request, kept empty for its next one,
// which then writes its frame without allocating; one of more than
// kKeptSendBuffer bytes is not kept.
constexpr size_t kKeptSendBuffer = 64 * 1024;

// One per thread: a SessionTrack's constructor takes it, and destroy puts a cleared buffer back.
std::vector<uint8_t>& spareSendBuffer() {
    thread_local std::vector<uint8_t> spare;
    return spare;
}

}  // namespace

// The swap gives abLastSent the spare's capacity, so the first frame reuses it; a second
// SessionTrack made on the same thread meanwhile gets an empty vector.
SessionTrack::SessionTrack(ConnHandle conn) : pConn(conn ? conn : currentConnection()) {
    abLastSent.swap(spareSendBuffer());
}

SessionTrack::~SessionTrack() { destroy(); }

void SessionTrack::destroy() {
    abLastSent.clear();
    std::vector<uint8_t>& spare = spareSendBuffer();
    // A cleared buffer goes back only when the thread holds none and its capacity is at most 65536
    // bytes; a 100000-byte one is asked to release its memory instead. The second destroy that
    // follows systemCommand's explicit one finds the spare filled and only shrinks an empty
    // vector.
    if (spare.capacity() == 0 && abLastSent.capacity() <= kKeptSendBuffer) abLastSent.swap(spare);
    else abLastSent.shrink_to_fit();
    pConn = nullptr;
    uCallBack = rt::Usual();
    uResetCallBack = rt::Usual();
    aCurCommand = rt::Array::null();
    aRetValue = rt::Array::null();
    oErrorState = rt::Usual();
    wireSwitch = nullptr;
    ipClear(readBuffer);
    lDataReady = false;
}

// Resets only the call's command, reply and counters; the connection, callbacks and buffers stay.
void SessionTrack::clear() {
    aCurCommand = rt::Array::null();
    aRetValue = rt::Array::null();
    CallbackType = 0;
    iLastSent = 0;
    iLastRecv = 0;
}

// With no connection nothing is sent, and the answer is a one-element array holding NIL.
rt::Array SessionTrack::invoke(int32_t objectId, const rt::Array& command, uint32_t flags) {
    if (!pConn) {
        xqOut(std::string_view("SessionTrack:Invoke\t\tpConn NULL!!!!"));
        return rt::Array{rt::Usual()};
    }
    aCurCommand = command;
    // Set only when every bit of kNoReplyFlags is present; nothing in this file sets it back to
    // false, so it stays set for later calls on this SessionTrack.
    if ((flags & request::kNoReplyFlags) == request::kNoReplyFlags) lNoResponse = true;
    // The request keeps the command's elements as they are now: a retry sends
    // them, whatever the caller's array holds by then.
    rt::Array copy;
    copy.items() = command.items();
    // Two flag bits added together: a listener object called with no reply gets kFlag2Listener +
    // kFlag2NoReply, a plain call 0.
    int32_t flags2 = (isListenerObject(objectId) ? request::kFlag2Listener : 0) + (lNoResponse ? request::kFlag2NoReply : 0);
    rt::Array req;
    std::vector<rt::Usual>& items = req.items();
    items.reserve(3);
    items.emplace_back(request::makeLong(uint32_t(objectId), flags));
    items.emplace_back(copy);
    items.emplace_back(flags2);
    return sendChecked(req);
}

// pConn is resolved once, so the send, the busy flag and the failure report all act on the same
// record.
rt::Array SessionTrack::sendChecked(const rt::Array& req) {
    ConnectionPtr c = resolve(pConn);
    rt::Array result = sendOn(c, req);
    // The busy flag is cleared whatever the send answered.
    if (c) c->lBusy.store(false);
    // An empty result is a failure only when a reply was awaited; a no-reply call hands its empty
    // result back.
    if (result.empty() && !lNoResponse) {
        failedCall(c, req);
        return rt::Array();
    }
    return result;
}

// Inside a collection it only logs the traceable command and returns. Otherwise it makes an error
// object when oErrorState holds none, describes the connection's status and raises only at stack
// index 1.
void SessionTrack::failedCall(const ConnectionPtr& c, const rt::Array& req) {
    if (rt::InCollect()) {
        writeLogLine("-----runtime error trap (InCollect)");
        writeLogLine(xShowArray(traceableCommand(req.at(1).array()), "aToSend"));
        return;
    }
    writeLogLine("-----runtime error handling");
    rt::Array shown = req;
    if (shown.size() > 1 && shown.at(1).isArray()) shown[1] = rt::Usual(traceableCommand(shown.at(1).array()));
    xqOut(xShowArray(shown, "aSendTo"));
    int32_t status = c ? c->nStatus.load() : kStatusClosed;
    uint32_t index = c ? c->iStackIndex : 0;
    xqOut("oErrorState=" + std::string(oErrorState.isObject() ? "object" : "NIL"));
    xqOut("pConn.nStatus=" + std::to_string(status));
    xqOut("pConn.iStackIndex=" + std::to_string(index));
    if (!oErrorState.isObject()) {
        rt::ErrorInfo info;
        info.subsystem = "Z.O.R.";
        rt::ObjectRef fresh = rt::makeError(info);
        rt::errSet(fresh, "DESCRIPTION", rt::Usual(""));
        oErrorState = rt::Usual(fresh);
    }
    rt::ObjectRef err(oErrorState.object());
    std::string description;
    // The three known statuses always replace the description; the generic text, with status,
    // stack index, suspension count and call stack, is written only when the description is still
    // empty.
    if (status == kStatusUnavailable) description = "Z.O.R. Server-Side Session End";
    else if (status == kStatusRefused) description = "Z.O.R. is unreachable";
    else if (status == wsa::kEMSGSIZE)
        description = "Z.O.R. connection broken: the server sent a frame length the client refuses";
    else if (rt::errGet(err, "DESCRIPTION").str().empty())
        description = "Z.O.R. Generic Error - Status: " + std::to_string(status) + " iStackIndex: " +
                      std::to_string(index) + " __iContaSuspend: " + std::to_string(suspendCount()) +
                      "\r\nCallstack:\r\n" + callStackLines();
    if (!description.empty()) rt::errSet(err, "DESCRIPTION", rt::Usual(description));
    // Only the outermost level (index 1) raises; deeper levels log the description and return, and
    // sendChecked then answers an empty array.
    if (index == 1) rt::Raise(err);
    else writeLogLine(rt::errGet(err, "DESCRIPTION").string());
}

// Answers how many events ran; when another thread holds the lock it runs none and answers the
// number still queued.
int SessionTrack::dispatchEvents() {
    ConnectionPtr c = resolve(pConn);
    if (!c) return 0;
    std::deque<ServerEvent> taken;
    {
        std::unique_lock lk(thLock(), std::try_to_lock);
        if (!lk.owns_lock()) {
            xqOut(std::string_view("!TryLockThread() "));
            // The list itself changes under the lock that another thread holds.
            return int(c->nEvents.load());
        }
        // Taken out under the lock, run after it: none is lost, their order kept.
        taken.swap(c->aEvents);
        c->nEvents.store(0);
    }
    int ran = 0;
    for (ServerEvent& e : taken) {
        evalCallBackWithData(e, uCallBack);
        ++ran;
    }
    return ran;
}

void SessionTrack::evalCallBackWithData(ServerEvent& event, const rt::Usual& callBack) {
    // The blob is cleared once decoded, so its bytes are not kept alive while the callback runs.
    rt::Usual decoded = bin2Array(event.blob.data(), event.blob.size());
    event.blob.clear();
    runEventCallback(decoded.array(), callBack);
}

// The entry block is freed first, the frame after it has been decoded; a null frame gives an empty
// value, so no callback runs.
void SessionTrack::evalCallBackWithData(EventEntry* entry, const rt::Usual& callBack) {
    if (!entry) return;
    uint8_t* frame = entry->frame;
    rt::MemFree(entry);
    rt::Usual decoded = frame ? bin2Array(frame, rt::MemSize(frame)) : rt::Usual();
    rt::MemFree(frame);
    runEventCallback(decoded.array(), callBack);
}

// Nothing runs for a NIL target or an empty event. The temporary error block breaks out with the
// error value, so an error in the callback ends the sequence, is logged, and the previous error
// block is put back.
void SessionTrack::runEventCallback(const rt::Array& a, const rt::Usual& callBack) {
    if (callBack.isNil() || a.empty()) return;
    rt::Usual previous = rt::ErrorBlock(rt::Usual(rt::makeBlock([](rt::Args args) -> rt::Usual {
        rt::Usual v = args.empty() ? rt::Usual() : args[0];
        rt::Break(v);
    }, 1)));
    bool ok = rt::Sequence([&] {
        if (callBack.isObject()) {
            rt::Usual arg = a.at(1);
            rt::Send(callBack, symEventMethodName, rt::Args(&arg, 1));
        } else if (callBack.isBlock()) {
            // A block's answer is kept in uResetCallBack; a one-element event evaluates the block
            // without an argument.
            uResetCallBack = a.size() >= 2 ? rt::Eval(callBack, {a.at(1)}) : rt::Eval(callBack);
        }
    });
    if (!ok) xqOut(std::string_view("!!! ERROR IN SESSIONTRACK:EVALCALLBACKWITHDATA"));
    rt::ErrorBlock(previous);
}

// Answers the size it set, 1000.
uint32_t initSession() {
    legacyReadSize.store(kLegacyReadSize);
    return kLegacyReadSize;
}

// A null socket means the call's main socket, resolved through pConn; answers -1 when none
// resolves or its count cannot be read.
int32_t SessionTrack::sockAvailable(SocketRecord* socket) {
    ConnectionPtr owner;
    if (!socket) socket = resolveSocket(pConn, owner);
    if (!socket) return -1;
    const bool logged = startupFlags().debFile;
    int32_t waiting = sockReceivedBytes(*socket);
    if (waiting < 0) return -1;
    if (logged) writeLogLine("Available on socket:" + std::to_string(waiting));
    // Nothing waits: a receive would block the caller until the peer sends.
    if (waiting == 0) return 0;
    // The block is at least legacyReadSize: 200 waiting bytes are read into a 1000-byte block,
    // 5000 into a 5000-byte one.
    std::vector<uint8_t> block(std::max<size_t>(size_t(waiting), legacyReadSize.load()));
    int got = os::recv(os::SOCKET(socket->hSocket.load()), reinterpret_cast<char*>(block.data()), int(block.size()), 0);
    if (got == os::SOCKET_ERROR) {
        socket->nLastError = os::WSAGetLastError();
        return -1;
    }
    if (logged) writeLogLine("Temp read:" + std::to_string(got));
    // A receive of 0 bytes adds nothing and leaves lDataReady as it was.
    if (got > 0) {
        ipAddData(readBuffer, block.data(), size_t(got));
        lDataReady = true;
    }
    return got;
}

// The length prefix counts itself: a length below the prefix size cannot start a frame, and one
// above the buffered count waits for more, so length 40 with 30 bytes buffered answers NIL.
rt::Usual SessionTrack::callBack() {
    ConnectionPtr c = resolve(pConn);
    ipPack(readBuffer);
    std::vector<uint8_t>& bytes = readBuffer.data;
    if (bytes.size() < frame::kPrefixSize) return rt::Usual();
    const uint32_t length = blob::getU32(bytes.data());
    if (length < frame::kPrefixSize) {
        ipClear(readBuffer);  // no frame starts here; nothing later can be read
        return rt::Usual();
    }
    if (length > bytes.size()) return rt::Usual();  // the rest has not come yet
    std::vector<uint8_t> frameBytes(bytes.begin(), bytes.begin() + length);
    // The frame's bytes are consumed before decoding, so one that fails to decode or yields an
    // empty array is dropped, not read again.
    ipMove(readBuffer, length);
    lDataReady = ipUnread(readBuffer) > 0;
    Bytes decodedBlob;
    if (!decodeFrame(frameBytes, c && c->lCompress.load(), {}, decodedBlob)) return rt::Usual();
    rt::Array a = bin2Array(decodedBlob.data(), decodedBlob.size()).array();
    if (a.empty()) return rt::Usual();
    rt::Usual first = a.at(0);
    if (uCallBack.isObject()) return rt::Send(uCallBack, symEventMethodName, rt::Args(&first, 1));
    if (uCallBack.isBlock()) return rt::Eval(uCallBack, {first});
    return rt::Usual();
}

// Sent through netSend directly, so a failure is not reported as sendChecked reports it; the
// explicit destroy is followed by the destructor's, which finds the buffer already handed back.
rt::Array systemCommand(ConnHandle conn, const rt::Array& command, ReplyHook wireSwitch) {
    SessionTrack track(conn);
    track.wireSwitch = std::move(wireSwitch);
    rt::Array result = track.netSend(rt::Array{rt::Usual(0), rt::Usual(command), rt::Usual(0)});
    track.destroy();
    return result;
}

void setRecoveryHandler(RecoveryFn fn) {
    std::lock_guard lk(trackHooks().mu);
    trackHooks().recovery = std::move(fn);
}

// With a handler set, its answer decides; without one the connection's status becomes
// kStatusUnavailable, which failedCall then describes as a server-side session end.
bool recoverConnection(SessionTrack& track) {
    RecoveryFn fn;
    {
        std::lock_guard lk(trackHooks().mu);
        fn = trackHooks().recovery;
    }
    if (fn) return fn(track);
    // Nothing here can rebuild a connection: it is given up.
    if (ConnectionPtr c = resolve(track.pConn)) c->nStatus.store(kStatusUnavailable);
    return false;
}

void setReleaseFlusher(ReleaseFlushFn fn) {
    std::lock_guard lk(trackHooks().mu);
    trackHooks().flusher = std::move(fn);
}

// Does nothing when no flusher is set.
void flushReleases(SessionTrack& track) {
    ReleaseFlushFn fn;
    {
        std::lock_guard lk(trackHooks().mu);
        fn = trackHooks().flusher;
    }
    if (fn) fn(track);
}

}  // namespace zor40
