// SessionTrack:NetSend and __NetPost: the attempts of one request, each in a
// fresh wait slot, the wait in 500 ms steps, the recovery passes and retries.
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/socket_notify.h"
#include "platform/os/sync.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "zor40/net/byte_channel.h"
#include "zor40/wire/blob_format.h"
#include "zor40/diag/client_log.h"
#include "zor40/connection/connection_callbacks.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/wire/frame_format.h"
#include "zor40/session/frame_io.h"
#include "zor40/session/hidden_windows.h"
#include "zor40/wire/request_format.h"
#include "zor40/diag/request_stats.h"
#include "zor40/session/response_thread.h"
#include "zor40/session/session_track.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/session/startup.h"
#include "zor40/session/suspension.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"
#include "zor40/diag/value_text.h"

namespace zor40 {
namespace {

std::atomic<uint32_t> requestSerial{0};
std::atomic<uint32_t> waitedSends{0};

// Linear scan of the list; used for the small sets of socket errors and statuses in this file.
bool isOneOf(int32_t v, std::initializer_list<int32_t> list) {
    for (int32_t x : list)
        if (v == x) return true;
    return false;
}

// Socket errors after which a stored reply is not trusted.
bool unusableStatus(int32_t s) {
    return isOneOf(s, {10049, 10038, 10061, 10093, 10053, 10054, 10065, 10057, 10014});
}

// Checked once in sendOn and again before each attempt. A null record, a closed (-1) or
// unavailable connection, or a stack index of 0 all count as closed.
bool closedForRequests(const ConnectionPtr& c) {
    if (!c) return true;
    int32_t st = c->nStatus.load();
    return st == kStatusClosed || st == kStatusUnavailable || c->iStackIndex == 0;
}

// Broken on a frame the client refuses, and never rebuilt: sending would only fail.
bool brokenForGood(const ConnectionPtr& c) {
    // With auto-reconnect on, this status does not stop the request here: the attempt is made and
    // the recovery path decides.
    return c->nStatus.load() == wsa::kEMSGSIZE && !c->lAutoReconnect.load();
}

// 0xFFFFFFFF means no override. setRecoveryLimitMs stores any other value, 0 included, and
// recoveryLimitMs then answers it. Storing 0xFFFFFFFF again brings back the configured limit.
std::atomic<uint32_t> recoveryLimitOverride{0xFFFFFFFFu};

uint32_t configuredRecoveryLimit() {
    // Read once per process. ZOR_RECOVERY_MS must be plain decimal milliseconds up to 86400000.
    // "45000" gives 45000. "45s", an empty value, or anything above the bound gives
    // kDefaultRecoveryMs. A leading minus wraps to a huge value in strtoull and so also falls back
    // to the default.
    static const uint32_t value = [] {
        const char* v = std::getenv("ZOR_RECOVERY_MS");
        if (!v || !*v) return kDefaultRecoveryMs;
        char* end = nullptr;
        unsigned long long n = std::strtoull(v, &end, 10);
        if (*end || n > 86400000ull) return kDefaultRecoveryMs;
        return uint32_t(n);
    }();
    return value;
}

// Element 0 of a request is its id word; log lines show it as text.
std::string idWordText(const rt::Array& request) { return valueText(request.at(0)); }

// Element 1 of a request is an array whose first element names the command. Any other value yields
// an empty Symbol, which the stats and the wait slot then receive.
rt::Symbol commandSymbol(const rt::Array& request) {
    rt::Usual cmd = request.at(1).array().at(0);
    return cmd.isSymbol() ? cmd.asSymbol() : rt::Symbol();
}

}  // namespace

// The command as the send trace shows it: the arguments of a command that
// carries a credential or a table key become their lengths, so a password or
// key never reaches the trace.
rt::Array traceableCommand(const rt::Array& command) {
    static const rt::Symbol sys("_SYS"), setPassword("SETUSERPASSWORD"), setKey("SETDBENCRYPTION"),
        modify("DBMODIFY");
    auto is = [&](size_t i, const rt::Symbol& s) {
        return command.size() > i && command.at(i).isSymbol() && command.at(i).asSymbol() == s;
    };
    // Example: {_SYS, SETUSERPASSWORD, "secret"} shows as {_SYS, SETUSERPASSWORD, "<6 bytes
    // hidden>"}. For DBMODIFY only element 0 stays, and every later argument becomes its length,
    // with 0 for a non-string. Any other command is returned as it is, uncopied.
    size_t shownUpTo = is(0, sys) && is(1, setPassword) ? 2 : is(0, setKey) || is(0, modify) ? 1 : 0;
    if (shownUpTo == 0) return command;
    rt::Array shown;
    for (size_t i = 0; i < shownUpTo; ++i) shown.push_back(command.at(i));
    for (size_t i = shownUpTo; i < command.size(); ++i)
        shown.push_back(rt::Usual("<" + std::to_string(command.at(i).isString() ? command.at(i).str().size() : 0) +
                                  " bytes hidden>"));
    return shown;
}

namespace {

// A 1 ms sleep rather than a plain yield, so the loops below give the other threads real time
// between steps.
void yieldThread() { os::Sleep(1); }

// 4 zero bytes on the main socket, between whole frames.
int sendKeepAlive(Connection& c) {
    // sendMu keeps the 4 bytes out of the middle of a frame another thread is writing. Answers the
    // send's result, or -1 when there is no socket; callers treat anything below 1 as a failure.
    std::unique_lock lk(c.sendMu);
    os::SOCKET s = os::SOCKET(c.hCSocket.hSocket.load());
    if (!s) return -1;
    int n = os::send(s, reinterpret_cast<const char*>(frame::kKeepAlive), int(sizeof frame::kKeepAlive), 0);
    return n;
}

// An error object from the server's error array of 8 or more elements.
rt::Usual errorFromServerArray(const rt::Array& e) {
    // Server error array layout: 0 subcode text, 1 function, 2 general code, 3 calling function, 4
    // argument, 5 description, 6 file name, 7 server stack. The stack is appended to the
    // description.
    rt::ObjectRef err = rt::makeError();
    rt::errSet(err, "SUBSYSTEM", rt::Usual("Z.O.R."));
    rt::errSet(err, "SUBCODETEXT", e.at(0));
    rt::errSet(err, "FUNCSYM", e.at(1));
    rt::errSet(err, "GENCODE", e.at(2));
    rt::errSet(err, "CALLFUNCSYM", e.at(3));
    rt::errSet(err, "ARG", e.at(4));
    rt::errSet(err, "DESCRIPTION", rt::Usual(e.at(5).string() + "\r\nServer Stack: \r\n" + e.at(7).string()));
    rt::errSet(err, "FILENAME", e.at(6));
    return rt::Usual(err);
}

}  // namespace

uint32_t lastRequestSerial() { return requestSerial.load(); }

uint32_t waitedRequests() { return waitedSends.load(); }

// The override wins unless it holds the sentinel.
uint32_t recoveryLimitMs() {
    uint32_t o = recoveryLimitOverride.load();
    return o != 0xFFFFFFFFu ? o : configuredRecoveryLimit();
}

void setRecoveryLimitMs(uint32_t ms) { recoveryLimitOverride.store(ms); }

// Resends the frame last written into abLastSent, on the record pConn names now.
int SessionTrack::netPost() { return postOn(resolve(pConn)); }

// Sends abLastSent as one frame under sendMu, with the connection's compression flag and frame
// key. Answers 0 on success, -1 otherwise. A missing socket records ENOTSOCK as the last error.
int SessionTrack::postOn(const ConnectionPtr& c) {
    if (!c) return -1;
    bool ok = false;
    {
        std::unique_lock lk(c->sendMu);
        os::SOCKET s = os::SOCKET(c->hCSocket.hSocket.load());
        if (!s) {
            c->hCSocket.nLastError = wsa::kENOTSOCK;
        } else {
            SocketChannel ch(s);
            ok = sendBlob(ch, c->hCSocket, abLastSent, c->lCompress.load(), frameKeyOf(*c));
        }
    }
    if (ok) return 0;
    // Reset, abort, fault or not-connected errors mark the connection refused. The recovery loop
    // treats a refused connection as one to keep trying.
    if (isOneOf(c->hCSocket.nLastError.load(), {10054, 10053, 10014, 10057})) c->nStatus.store(kStatusRefused);
    return -1;
}

rt::Array SessionTrack::netSend(const rt::Array& request) {
    // A caller's array is sent as it is now, whatever the caller puts in it
    // during the wait; the request path's own arrays (sendChecked) go uncopied.
    rt::Array copy;
    copy.items() = request.items();
    return sendOn(resolve(pConn), copy);
}

// Returns an empty array for a discarded request: closed connection, out-of-range stack index, or
// suspension (the last without a log line). Otherwise it counts and traces the request, takes a
// new serial and runs the attempts.
rt::Array SessionTrack::sendOn(const ConnectionPtr& c, const rt::Array& request) {
    if (closedForRequests(c)) {
        writeLogLine("Connection is closed. Request has been discarded " + idWordText(request));
        return rt::Array();
    }
    if (c->iStackIndex > uint32_t(kMaxStackConn)) {
        writeLogLine("Connection stackindex [" + std::to_string(c->iStackIndex) +
                     "] is invalid. Request has been discarded " + idWordText(request));
        return rt::Array();
    }
    if (suspendCount() > 0) return rt::Array();
    StartupFlags flags = startupFlags();
    if (flags.stats) countRequest(commandSymbol(request));
    if (flags.sendTrace) {
        xqOut(std::string_view("server req"));
        xqOut(xShowArray(traceableCommand(request.at(1).array()), "cmd"));
    }
    // Pending releases are flushed only outside a garbage collection.
    if (!rt::InCollect()) flushReleases(*this);
    // Every attempt of this request, retries included, uses the same serial to claim and read its
    // wait slots.
    uint32_t serial = ++requestSerial;
    if (uintptr_t w = notifyWindow()) os::KillTimer(reinterpret_cast<os::HWND>(w), request::kNotifyTimer);
    return sendAttempts(c, request, serial);
}

namespace {

// Writes the blob of a request sent with `word` as its element 1 into `out`,
// without changing the request (the caller's own): an integer word is put in
// place in the blob written from the request as it is; any other element 1
// is replaced in a copy. Answers the blob's length, 0 when it cannot be made.
uint32_t writeRequest(const rt::Array& req, const rt::Usual& word, std::vector<uint8_t>& out) {
    // Example: with req[0] an integer, the blob is written from req and its 32-bit word at
    // kRequestWordOffset is overwritten with `word`. With req[0] a string, a copy carries `word`
    // as element 0 instead.
    const bool inPlace = req.empty() || req[0].kind() == rt::Kind::Integer;
    rt::Array copy = rt::Array::null();
    if (!inPlace) {
        copy = rt::Array();
        copy.items() = req.items();
        copy[0] = word;
    }
    const rt::Array& shown = inPlace ? req : copy;
    uint32_t len = blobLength(shown);
    // A zero length leaves `out` empty. The caller then posts nothing and counts the attempt as
    // failed (iCall -1).
    if (len == 0) xqOut(std::string_view("ARRAY2BIN array nested too deep or too large"));
    try {
        out.resize(len);
    } catch (const std::bad_alloc&) {
        out.clear();
        len = 0;
    }
    if (len) {
        array2BinInto(shown, out.data());
        if (inPlace && !req.empty()) blob::putU32(out.data() + request::kRequestWordOffset, uint32_t(word.asInt()));
    }
    return len;
}

}  // namespace

rt::Array SessionTrack::sendAttempts(const ConnectionPtr& c, const rt::Array& req, uint32_t serial) {
    // The request word as sent (with its wait slot); the request itself is never changed.
    rt::Usual word = req.at(0);
    // The id word splits in two. The low 16 bits are the object id and the high 16 bits are flags.
    // Example: 0x00030005 gives object id 5 and flags 3.
    const uint32_t idWord = uint32_t(word.toInt64());
    const uint32_t objectId = idWord & 0xFFFF;
    const uint32_t flagsWord = idWord >> 16;
    const rt::Symbol command = commandSymbol(req);
    // A request waits for a reply unless all the no-reply flags are set or the track has
    // lNoResponse.
    const bool waits = (flagsWord & request::kNoReplyFlags) != request::kNoReplyFlags && !lNoResponse;
    int32_t iCall = 0;
    bool received = false;
    int retry = 0;
    // A command that switches the frame form keeps every other frame back until its reply switched it.
    std::unique_lock<std::recursive_timed_mutex> exclusive(c->sendMu, std::defer_lock);
    // The lock is held across all attempts. postOn locks sendMu again on this thread; the mutex is
    // recursive, so that cannot deadlock.
    if (wireSwitch && waits) exclusive.lock();

    while (retry < kMaxAttempts) {
        if (closedForRequests(c)) {
            writeLogLine("Connection is closed. Request has been discarded " + valueText(word));
            aRetValue = rt::Array();
            break;
        }
        if (brokenForGood(c)) {
            writeLogLine("Connection is broken and is not rebuilt. Request has been discarded " + valueText(word));
            aRetValue = rt::Array();
            // A retry count above kMaxAttempts makes the final check return an empty array.
            retry = kMaxAttempts + 1;
            break;
        }
        int slot = 0;
        if (waits) {
            // Without a free slot the request gives up at once: the exclusive lock is released,
            // and a break is raised where the runtime allows one.
            slot = takeWaitSlot(handleOf(*c), serial, command, wireSwitch);
            if (!slot) {
                writeLogLine("!!!!!! NO EMPTY SLOTS !!!?!?!?!?!");
                yieldThread();
                if (exclusive.owns_lock()) exclusive.unlock();
                if (rt::CanBreak()) rt::Break(rt::Usual());
                return rt::Array();
            }
            // The slot rides in the flags half of the word. Example: flags 3, slot 2 gives 3 + 2 *
            // kSlotFactor, so the reply can be matched to this slot.
            word = rt::Usual(request::makeLong(objectId, flagsWord + request::kSlotFactor * uint32_t(slot)));
        }
        {
            // Written straight into the frame kept for a resend: no blob of its own to copy and free.
            rt::DynLockGuard lock;
            // iLastSent keeps the frame's length, 0 when no frame could be made.
            iLastSent = int32_t(writeRequest(req, word, abLastSent));
        }
        // The record in hand, while pConn still names it.
        iCall = abLastSent.empty() ? -1 : postOn(stillNamedBy(*c, pConn) ? c : resolve(pConn));
        // Counted for every posted attempt that had a slot, even a failed post.
        if (slot) waitedSends.fetch_add(1, std::memory_order_relaxed);
        if (iCall != 0) xqOut("WSA POST ERR " + std::to_string(c->hCSocket.nLastError.load()));

        if (!lNoResponse && slot) {
            int32_t sockStatus = iCall != 0 ? c->hCSocket.nLastError.load() : 0;
            // A failed post leaves its socket error in the slot. The later read of the slot status
            // then takes the failure path.
            if (sockStatus) setWaitSlotStatus(slot, serial, sockStatus);
            if (suspendCount() == -1) setSuspendCount(0);
            // trySockConnect increments nReconnects on every connect attempt. A change during the
            // wait means another caller is rebuilding the connection, and this wait stops in order
            // to recover.
            const uint32_t reconnects = c->nReconnects.load();
            uint32_t steps = 0;
            os::HANDLE ev = waitSlotEvent(slot, serial);
            std::optional<OwnReplyRead> own;
            // Only the first wait step may read the reply on this thread; every later step leaves
            // that to the window.
            if (iCall == 0 && ev) own.emplace(c);
            while (iCall == 0 && ev && suspendCount() == 0) {
                if (c->nReconnects.load() != reconnects) {
                    xqOut(std::string_view("...need connection resume"));
                    break;
                }
                bool signalled;
                if (own && own->active()) {
                    signalled = own->wait(reinterpret_cast<uintptr_t>(ev), slot, kWaitStepMs);
                    own.reset();  // later steps, and what runs between them, leave the socket to the window
                } else {
                    signalled = os::WaitForSingleObject(ev, kWaitStepMs) == os::WAIT_OBJECT_0;
                }
                // With CallbackType 1 a signal alone does not end the wait. The loop keeps
                // dispatching until CallbackType is reset to 0 below, or until another exit
                // applies.
                if (signalled && CallbackType != 1) break;
                ++steps;
                int ran = dispatchEvents();
                if (ran > 0) {
                    // Once events ran, the step count restarts at 1. This delays both the socket
                    // kick and the keep-alive.
                    steps = 1;
                    yieldThread();
                    if (CallbackType == 1 && uResetCallBack.isLogic() && uResetCallBack.asLogic()) {
                        xqOut(std::string_view("completed"));
                    } else if (CallbackType == 1) {
                        // After a forced collection the step skips the status, kick and keep-alive
                        // checks.
                        rt::CollectForced();
                        continue;
                    }
                } else if (!uCallBack.isNil() && CallbackType == 1 && uResetCallBack.asLogic()) {
                    CallbackType = 0;
                } else {
                    yieldThread();
                }
                if (rt::InCollect()) xqOut(std::string_view("In GC Kick"));
                if (steps % kKickEverySteps == 0) {
                    xqOut(std::string_view("----socket window kick"));
                    announceRead(*c);
                }
                int32_t st = c->nStatus.load();
                if (isOneOf(st, {kStatusSuspended, kStatusClosed, kStatusUnavailable}) && suspendCount() <= 0) {
                    sockStatus = c->hCSocket.nLastError.load();
                    // A closed connection ends the wait whatever its last socket
                    // error says: another request that gave it up cleared that.
                    if (isOneOf(sockStatus, {10054, 10053, 10038}) || st == kStatusClosed ||
                        (isOneOf(st, {kStatusUnavailable, kStatusSuspended}) && suspendCount() == 0)) {
                        iCall = -1;
                        break;
                    }
                }
                // Every kKeepAliveEverySteps steps of waiting sends a keep-alive. A failed send
                // ends the wait with the system's last socket error.
                if (steps % kKeepAliveEverySteps == 0) {
                    xqOut(std::string_view("----connection check point"));
                    if (sendKeepAlive(*c) < 1) {
                        sockStatus = os::WSAGetLastError();
                        writeLogLine(":Waiting check error [" + std::to_string(sockStatus) + "] ");
                        iCall = -1;
                    }
                }
                if (iCall == -1) {
                    writeLogLine("NetSend SOCKET_ERROR " + std::to_string(sockStatus));
                    if (sockStatus < 10000)
                        writeLogLine("hCSocket.nLastError " + std::to_string(c->hCSocket.nLastError.load()) +
                                     "\r\nWSAGetLastError() " + std::to_string(os::WSAGetLastError()) + "\r\n");
                    // Every other error first sleeps, then marks the connection suspended before
                    // leaving. 0, would-block (10035) and timed-out (10060) leave at once with
                    // iCall -1 and the status unchanged.
                    if (!isOneOf(sockStatus, {0, 10035, 10060})) {
                        os::Sleep(kRecoverySleepMs);
                        c->nStatus.store(kStatusSuspended);
                        writeLogLine(" UNAVAIL CONN ?? = " + std::to_string(iCall) + "/" + std::to_string(slot) + " " +
                                     std::to_string(c->nStatus.load()) + " " + std::to_string(sockStatus));
                        break;
                    }
                }
                yieldThread();
                // The event is read again each step. Once the slot no longer answers to this
                // serial it is null, and the loop ends at its next check.
                ev = waitSlotEvent(slot, serial);
            }
            // Callbacks still queued are run before the outcome is read.
            if (!uCallBack.isNil())
                while (dispatchEvents() > 0) yieldThread();
            // A status the slot holds, set by the post or by wakeWaitSlots, replaces the one seen
            // here.
            int32_t slotStatus = waitSlotStatus(slot, serial);
            if (slotStatus) sockStatus = slotStatus;
            if (suspendCount() == -1) {
                xqOut(std::string_view("__iContaSuspend = -1"));
                setSuspendCount(0);
                sockStatus = wsa::kECONNRESET;
            }
            // Statuses 1 to 9 are logged and then handled as a connection reset.
            if (sockStatus >= 1 && sockStatus <= 9) {
                writeLogLine("pItem.iStatus = " + std::to_string(sockStatus));
                sockStatus = wsa::kECONNRESET;
            }
            std::vector<uint8_t> data;
            bool hasData = takeWaitSlotData(slot, serial, data);
            // Data in the slot is ignored when the connection is suspended or the status is one
            // after which a reply is not trusted.
            if (hasData && c->nStatus.load() != kStatusSuspended && !unusableStatus(sockStatus)) {
                received = true;
                iLastRecv = int32_t(data.size());
                rt::Array reply = (keepRawPath.empty() ? bin2Array(data.data(), data.size())
                                                       : bin2ArrayKeepingRun(data.data(), data.size(), keepRawPath, keepRawRun, keptRaw))
                                      .array();
                // The values own copies of their bytes: the buffer serves the next frame.
                keepFrameBuffer(c->iStackIndex, std::move(data));
                if (reply.size() < 2 || !reply.at(1).isArray()) {
                    aRetValue = rt::Array();
                    xqOut("SESSIONTRACK:NETSEND pItem.sockStatus:" + std::to_string(sockStatus) + " " +
                          std::string(command ? command.name() : "") + " " + std::to_string(iLastRecv));
                } else {
                    // The reply is this call's own: its values lose the status in place.
                    rt::Array inner = reply.at(1).array();
                    // Example: reply {word, {0, "a", 5}}. The call status iCall becomes 0 and the
                    // request answers {"a", 5}.
                    iCall = int32_t(inner.at(0).toInt64());
                    if (!inner.empty()) inner.items().erase(inner.items().begin());
                    aRetValue = inner;
                }
            } else {
                // The slot is released here, and zeroed so it is not released twice. The exclusive
                // lock is also dropped, so that the recovery and other senders are not held back.
                c->hCSocket.nLastError = 0;
                xqOut("pItem.Data " + std::to_string(hasData ? data.size() : 0));
                xqOut("pItem.sockStatus " + std::to_string(sockStatus));
                releaseWaitSlot(slot, serial);
                slot = 0;
                if (exclusive.owns_lock()) exclusive.unlock();
                if (sockStatus == wsa::kEMSGSIZE) {
                    // The server broke the protocol: a recovery would only ask it
                    // again. The request fails now; the status keeps the cause.
                    writeLogLine("NetSend: connection broken by a frame the client refuses. "
                                 "Request has been discarded " + valueText(word));
                    aRetValue = rt::Array();
                    retry = kMaxAttempts + 1;
                    break;
                }
                // Set on the first failure of the request and kept across all its attempts.
                // recoverSessionConnection bounds its connect and login by it.
                if (recoveryDeadline == 0) recoveryDeadline = os::nowMs() + recoveryLimitMs();
                // During suspension nothing is rebuilt; the connection is only marked ready for
                // the next attempt.
                if (suspendCount() != 0) {
                    c->nStatus.store(kStatusReady);
                } else {
                    recoverLoop(c, sockStatus);
                }
                int32_t st = c->nStatus.load();
                const bool inTime = os::nowMs() < recoveryDeadline;
                // A fresh attempt follows a rebuilt connection, never one that
                // is not rebuilt (auto-reconnect off) or past its recovery time.
                if (st != kStatusUnavailable &&
                    ((!safeTimeout(0) && c->lAutoReconnect.load() && inTime) || suspendCount() > 0)) {
                    iCall = 0;
                    // Set to -1, the increment below brings the count back to 0: a rebuilt
                    // connection gets a fresh set of attempts.
                    retry = -1;
                } else {
                    if (!inTime && c->lAutoReconnect.load())
                        writeLogLine("ZorNetSend: the connection was not rebuilt within " +
                                     std::to_string(recoveryLimitMs()) + " ms; the request fails");
                    writeLogLine("ZorNetSend: (2) recover connection Fail! Status: " + std::to_string(st) +
                                 " idx: " + std::to_string(c->iStackIndex));
                    // A refused connection without a state-change callback asks the
                    // lost-connection block, passing "" and NIL. A logical true answer marks the
                    // connection ready and restarts the attempts. Anything else makes it
                    // unavailable and ends every waiting request.
                    if (st == kStatusRefused) {
                        bool retryGranted = false;
                        bool hasCallback;
                        {
                            std::lock_guard lk(c->mu);
                            hasCallback = !c->pfnStateChange.isNil() || bool(c->stateChangeNative);
                        }
                        if (!hasCallback) {
                            rt::Usual block = lostConnectionBlock();
                            retryGranted = block.isBlock() && rt::Eval(block, {rt::Usual(""), rt::Usual()}).asLogic();
                        }
                        if (!retryGranted) {
                            c->nStatus.store(kStatusUnavailable);
                            // The requests still waiting on it end now, not at their next look.
                            wakeWaitSlots(handleOf(*c), wsa::kECONNRESET);
                            retry = kMaxAttempts + 1;
                            break;
                        }
                        c->nStatus.store(kStatusReady);
                        retry = 0;
                        aRetValue = rt::Array();
                        sockStatus = 0;
                    } else if (st == kStatusUnavailable || (st == kStatusSuspended && !c->lAutoReconnect.load())) {
                        c->nStatus.store(kStatusClosed);
                        wakeWaitSlots(handleOf(*c), wsa::kECONNRESET);
                        writeLogLine("ERROR_NO_SESSION: Quit!");
                        rt::ErrorInfo info;
                        info.description = "Missing server-side session.";
                        info.subsystem = "Z.O.R.";
                        info.subcode = kSessionLostSubCode;
                        rt::ObjectRef err = rt::makeError(info);
                        oErrorState = rt::Usual(err);
                        iCall = -1;
                        aRetValue = rt::Array();
                        retry = kMaxAttempts + 1;
                        rt::Raise(err);
                    } else if (!c->lAutoReconnect.load() || !inTime) {
                        // Nothing will rebuild the connection: asking again would
                        // only fail again, for ever.
                        aRetValue = rt::Array();
                        retry = kMaxAttempts + 1;
                        break;
                    }
                }
            }
            if (slot) releaseWaitSlot(slot, serial);
        }

        // A waiting request without a reply, outside suspension and with auto-reconnect on, sleeps
        // kRetrySleepMs and is sent again. A closed connection gets no retry.
        if (c->lAutoReconnect.load() && waits && !received && suspendCount() == 0 && retry <= kMaxAttempts) {
            ++retry;
            xqOut(" Retry Last Command (" + std::to_string(retry) + ") 'cause iCall=" + std::to_string(iCall) +
                  " aRet=" + std::to_string(aRetValue.size()));
            std::string host;
            {
                std::lock_guard lk(c->mu);
                host = c->pszHost;
            }
            xqOut("Callback:" + std::string(uCallBack.isNil() ? "NIL" : "set") + " s: " + host);
            xqOut("pConn.nStatus:" + std::to_string(c->nStatus.load()) +
                  " __iContaSuspend: " + std::to_string(suspendCount()));
            if (c->nStatus.load() != kStatusClosed) {
                os::Sleep(kRetrySleepMs);
                continue;
            }
        }
        // The server answered with a failure. Its first value becomes oErrorState when it is an
        // error object, or when it is an array of 8 or more elements, and the call returns an
        // empty array.
        if (iCall == -1 && received) {
            xqOut(std::string_view("raise runtime error"));
            writeLogLine("iCall = -1 .and. aRetValue!=NULL_ARRAY Cmd:" + std::string(command ? command.name() : ""));
            rt::Usual first = aRetValue.at(0);
            if (first.isObject()) oErrorState = first;
            else if (first.isArray() && first.array().size() > 7) oErrorState = errorFromServerArray(first.array());
            aRetValue = rt::Array();
            break;
        }
        if (received || lNoResponse || !waits) break;
        yieldThread();
    }
    if (exclusive.owns_lock()) exclusive.unlock();
    // Exhausted or aborted attempts answer an empty array. The loop also ends by reaching
    // kMaxAttempts.
    if (retry > kMaxAttempts - 1) {
        xqOut("Net_send error! Max Retries (" + std::to_string(retry) + ") " + std::to_string(iCall));
        return rt::Array();
    }
    if (lNoResponse || !waits) {
        // A request that waits for nothing answers {0, NIL}.
        aRetValue = rt::Array{rt::Usual(0), rt::Usual()};
        // A plain yield: a call that waits for nothing must not cost a sleep
        // of the clock's grain (the loader closes each file so).
        std::this_thread::yield();
    }
    if (startupFlags().sendTrace) xqOut(std::string_view("server response"));
    return aRetValue;
}

// Answers true as soon as one recovery succeeds. It then also clears the socket status and the
// last error, and resets a suspend count of -1.
bool SessionTrack::recoverLoop(const ConnectionPtr& c, int32_t& sockStatus) {
    bool ran = false;
    for (int pass = 0; pass < kRecoveryPasses && c->lAutoReconnect.load(); ++pass) {
        // The first pass always runs; the others only within the request's recovery time.
        if (ran && os::nowMs() >= recoveryDeadline) break;
        ran = true;
        writeLogLine("__RecoverConnection: " + std::to_string(pass) + " " + std::to_string(c->nStatus.load()) +
                     " idx: " + std::to_string(c->iStackIndex));
        if (recoverConnection(*this)) {
            sockStatus = 0;
            c->hCSocket.nLastError = 0;
            if (suspendCount() == -1) setSuspendCount(0);
            return true;
        }
        int32_t st = c->nStatus.load();
        // Giving up, on an invalid socket or when pass 3 or later finds the connection
        // unavailable, wakes every waiting request with a reset.
        if (int64_t(c->hCSocket.hSocket.load()) == -1 || (pass > 2 && st == kStatusUnavailable)) {
            setConnState(handleOf(*c), kStateGivenUp);
            setSuspendCount(0);
            c->nStatus.store(kStatusUnavailable);
            wakeWaitSlots(handleOf(*c), wsa::kECONNRESET);
            return false;
        }
        // A refused connection restarts the count, so refusals keep recovering until the recovery
        // time ends. With auto-reconnect off, the loop ends after this pass.
        if (c->lAutoReconnect.load() && st == kStatusRefused) pass = -1;
        else if (!c->lAutoReconnect.load()) pass = kRecoveryPasses + 1;
        os::Sleep(kRecoverySleepMs);
    }
    return false;
}

}  // namespace zor40
