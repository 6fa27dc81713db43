/*
 * Sends raw bytes and encoded frames. sendRaw loops until every byte is out. On a full send buffer
 * it sleeps kSendRetrySleep and retries, unless a give-up time is set and reached; any other error
 * ends it. sendBlob sends a plain blob directly and encodes the others with encodeFrame first.
 * sendArray serializes an array under the runtime's lock, sends it, then frees the serialized
 * blob.
 */
#include <atomic>

#include "platform/os/clock.h"
#include "platform/runtime/memory.h"
#include "zor40/session/frame_io.h"
#include "zor40/session/startup.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

// A clock time in ms; 0 means sends never give up.
std::atomic<uint64_t> sendGiveUpTime{0};

bool timeToGiveUp() {
    uint64_t t = sendGiveUpTime.load(std::memory_order_relaxed);
    return t != 0 && os::nowMs() >= t;
}

}  // namespace

void setSendGiveUpTime(uint64_t clockMs) { sendGiveUpTime.store(clockMs, std::memory_order_relaxed); }

bool sendRaw(ByteChannel& ch, SocketRecord& sock, std::span<const uint8_t> bytes) {
    const bool traced = startupFlags().sendTrace;
    sock.nLastError = 0;
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (traced) xqOut(std::string_view("Sending..."));
        int32_t err = 0;
        long n = ch.send(bytes.data() + sent, bytes.size() - sent, err);
        if (traced) xqOut("Sent..." + std::to_string(n));
        if (n > 0) {
            sent += size_t(n);
            if (traced) xqOut("Sent..." + std::to_string(sent) + "/" + std::to_string(bytes.size()));
            continue;
        }
        sock.nLastError = err;
        // Any other error ends the send at once. A full buffer ends it only once the give-up time,
        // such as the exit deadline, is reached.
        if (err != wsa::kEWOULDBLOCK || timeToGiveUp()) break;
        os::Sleep(kSendRetrySleep);
    }
    // A partial send answers false.
    return sent == bytes.size();
}

bool sendBlob(ByteChannel& ch, SocketRecord& sock, std::span<const uint8_t> blob, bool compress, std::string_view key) {
    // A plain frame is its blob: sent from where it lies, not from a copy.
    if (!compress && key.empty()) return sendRaw(ch, sock, blob);
    Bytes frame;
    if (!encodeFrame(blob, compress, key, frame)) return false;
    return sendRaw(ch, sock, frame);
}

bool sendArray(ByteChannel& ch, SocketRecord& sock, const rt::Array& a, bool compress, std::string_view key) {
    uint32_t len = 0;
    uint8_t* blob;
    {
        // The collector must not move strings while they are copied.
        rt::DynLockGuard lock;
        blob = array2Bin(a, len);
    }
    if (!blob) return false;
    bool ok = sendBlob(ch, sock, {blob, len}, compress, key);
    // Freed with the runtime's allocator on both outcomes.
    rt::MemFree(blob);
    return ok;
}

}  // namespace zor40
