/*
 * Receives length-prefixed frames and the blobs and arrays they carry. receiveFrame, used by the
 * response thread, starts from bytes left pending for the connection's slot and skips ping
 * prefixes. It hands any bytes past the frame back to the pending store, then reads the body in
 * chunks, backing off while the peer stalls. receiveLoginFrame reads the prefix and then the body
 * under a clock deadline, never asking for a byte past the frame. receiveBlob picks one of the
 * two, undoes compression and scrambling, and updates the socket's rate figure. receiveArray
 * decodes that blob. The wait and packet settings are atomics, where 0 selects the default.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "platform/os/clock.h"
#include "zor40/wire/blob_format.h"
#include "zor40/diag/client_log.h"
#include "zor40/wire/frame_format.h"
#include "zor40/session/frame_io.h"
#include "zor40/wire/frame_limits.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

// Caps each body receive when no MaxTcpPacket is set.
constexpr size_t kBodyChunk = 1u << 20;  // most bytes asked for at once without MaxTcpPacket
constexpr size_t kLoginChunk = 8192;

// 0 means the default wait of kDefaultSocketWait.
std::atomic<uint32_t> waitSetting{0};
std::atomic<uint32_t> maxTcpSetting{0};

// Errors after which the connection is gone, so waiting for more bytes is pointless.
bool connectionEnded(int32_t err) {
    return err == wsa::kECONNRESET || err == wsa::kECONNABORTED || err == wsa::kENOTSOCK || err == wsa::kENOTCONN;
}

// Counts the failed receives of a frame that is still missing bytes.
class StallCounter {
public:
    // Answers false once the peer has stalled too often; sleeps otherwise.
    bool failed(size_t missing) {
        // A failure counts as a stall only when the same number of bytes is still missing as at
        // the previous failure; the first failure just records that number.
        if (noted_ && missing == missing_) ++stalls_;
        noted_ = true;
        missing_ = missing;
        if (stalls_ > kMaxStalls) return false;
        // Sleeps 1 ms before any stall counts, then 10 ms per stall. The sleeps grow 10, 20, … 600
        // ms, about 18.3 s in all, before the 61st stall gives up; each receive wait adds to that.
        os::Sleep(stalls_ ? 10 * stalls_ : 1);
        return true;
    }
    void progress() {
        // Any received bytes reset the count.
        noted_ = false;
        stalls_ = 0;
    }

private:
    bool noted_ = false;
    size_t missing_ = 0;
    uint32_t stalls_ = 0;
};

// Receives up to `chunk` (at most frame::kReadChunk) more bytes at the end of
// `buf`. They land in a scratch buffer of the thread and only what came is
// appended: growing `buf` by the whole chunk on the chance of more would clear
// it, every read.
long receiveInto(ByteChannel& ch, Bytes& buf, size_t chunk, uint32_t waitMs, int32_t& err) {
    // One scratch buffer per thread, allocated on first use and sized to the largest read.
    thread_local std::unique_ptr<uint8_t[]> scratch(new uint8_t[frame::kReadChunk]);
    // The request is capped so it never overruns the scratch buffer.
    long n = ch.receive(scratch.get(), std::min(chunk, frame::kReadChunk), waitMs, err);
    if (n > 0) buf.insert(buf.end(), scratch.get(), scratch.get() + n);
    return n;
}

bool refuseLength(uint32_t len) {
    // Checked before the size cap, so a negative length is reported as negative rather than as too
    // large.
    if (len & frame::kNegativeBit) {
        xqOut(std::string_view("nStreamSize <= 0"));
        xqOut(std::string_view("negative stream! "));
        return true;
    }
    if (len > maxFrameBytes()) {
        writeLogLine("Frame length " + std::to_string(len) + " above the limit " + std::to_string(maxFrameBytes()));
        return true;
    }
    return false;
}

// Stores milliseconds per 1000 delivered bytes, averaged with the previous figure. For example,
// 200 ms for 50000 bytes gives 4; averaged with an old figure of 10 this gives 7. The figure is -1
// when nothing was delivered.
void updateRate(SocketRecord& sock, uint32_t startTick, size_t delivered) {
    if (delivered == 0) {
        sock.nNetRate = -1;
        return;
    }
    // Unsigned subtraction keeps the elapsed time right across a tick-counter wrap.
    uint32_t elapsed = uint32_t(os::GetTickCount() - startTick);
    auto rate = int32_t(std::llround(double(elapsed) * 1000.0 / double(delivered)));
    int32_t old = sock.nNetRate.load();
    // A previous figure below 1, whether unset or -1, is replaced outright rather than averaged.
    sock.nNetRate = old < 1 ? rate : int32_t((int64_t(old) + rate) / 2);
}

}  // namespace

uint32_t setSocketWaitTime(uint32_t ms) {
    waitSetting = ms;
    return socketWaitTime();
}

uint32_t socketWaitTime() {
    uint32_t w = waitSetting.load();
    return w ? w : kDefaultSocketWait;
}

void setMaxTcpPacket(uint32_t bytes) { maxTcpSetting = bytes; }
uint32_t maxTcpPacket() { return maxTcpSetting.load(); }

bool receiveFrame(ByteChannel& ch, SocketRecord& sock, uint32_t slot, Bytes& frame) {
    frame.clear();
    // Cleared so that a success leaves no earlier error behind.
    sock.nLastError = 0;
    const uint32_t waitMs = socketWaitTime();
    StallCounter stalls;
    // Pending bytes of this connection come first, whatever their size.
    Bytes buf = takePendingBytes(slot);
    size_t pos = 0;
    uint32_t len = 0;
    for (;;) {
        bool skipped = false;
        // Prefixes below kPingBelow are pings with no body; each is stepped over until a real
        // length or too few bytes remain.
        while (buf.size() - pos >= frame::kPrefixSize && blob::getU32(buf.data() + pos) < frame::kPingBelow) {
            xqOut(std::string_view("Server ping detected (1).....ignore it"));
            pos += frame::kPrefixSize;
            skipped = true;
        }
        if (skipped) xqOut(std::string_view("Adjust buffer index > 1"));
        if (buf.size() - pos >= frame::kPrefixSize) {
            len = blob::getU32(buf.data() + pos);
            break;
        }
        // Consumed bytes are dropped before reading, so buf holds only unparsed bytes and pos
        // restarts at 0.
        buf.erase(buf.begin(), buf.begin() + long(pos));
        pos = 0;
        int32_t err = 0;
        long n = receiveInto(ch, buf, frame::kReadChunk, waitMs, err);
        if (n > 0) {
            stalls.progress();
            if (buf.size() < frame::kPrefixSize) xqOut("!!! too few bytes received !!! " + std::to_string(buf.size()));
            continue;
        }
        // A receive of 0 bytes means the peer closed, which is recorded as aborted.
        sock.nLastError = n == 0 ? wsa::kECONNABORTED : err;
        if (err == wsa::kEWOULDBLOCK) xqOut(std::string_view("  BSOCK_GETBINARRAY   WSAEWOULDBLOCK !!!??"));
        // 1 to 3 bytes of a length already came: wait for the rest unless the connection ended.
        if (n < 0 && !buf.empty() && !connectionEnded(err) && stalls.failed(frame::kPrefixSize - buf.size())) continue;
        // Whatever bytes arrived are kept for the slot, so the next call resumes with them.
        restorePendingBytes(slot, std::move(buf));
        return false;
    }
    if (refuseLength(len)) {
        // Nothing tells where the next frame would start: the stream is lost.
        sock.nLastError = wsa::kEMSGSIZE;
        return false;
    }
    size_t avail = buf.size() - pos;
    // Bytes past this frame belong to the next one and go to the slot's pending store.
    if (avail > len) {
        addPendingBytes(slot, buf.data() + pos + len, avail - len);
        avail = len;
    }
    // A large frame is read into the slot's kept buffer when that has room:
    // its stale bytes are overwritten, never cleared. Otherwise the buffer
    // grows as the bytes arrive, so that a length alone reserves nothing.
    if (pos == 0 && avail == len && buf.size() == len) {
        // The whole frame came in the bytes read: they become the frame, uncopied.
        frame.swap(buf);
    } else {
        // Only frames longer than one read chunk borrow the kept buffer. A kept buffer too small
        // for this frame is released, not grown.
        if (len > frame::kReadChunk) {
            frame = takeFrameBuffer(slot);
            if (frame.capacity() < len) Bytes().swap(frame);
        }
        // Resizing within the capacity does not reallocate, so the old bytes are overwritten in
        // place.
        if (frame.capacity() >= len) {
            frame.resize(len);
            std::copy(buf.begin() + long(pos), buf.begin() + long(pos + avail), frame.begin());
        } else {
            // Without enough room, only the bytes already received are allocated, and the frame
            // grows as the rest arrives.
            frame.assign(buf.begin() + long(pos), buf.begin() + long(pos + avail));
        }
    }
    // Swapping with an empty vector releases buf's memory before the long body read.
    Bytes().swap(buf);
    size_t got = avail;
    while (got < len) {
        size_t missing = len - got;
        // For example, with len 3000000, 100000 bytes got and no MaxTcpPacket, the chunk is
        // min(2900000, 1048576) = 1048576. The chunk never exceeds what is missing, so the frame
        // never grows past len.
        size_t chunk = std::min<size_t>(missing, maxTcpPacket() ? maxTcpPacket() : kBodyChunk);
        if (frame.size() < got + chunk) frame.resize(got + chunk);
        int32_t err = 0;
        long n = ch.receive(frame.data() + got, chunk, waitMs, err);
        if (n > 0) {
            got += size_t(n);
            stalls.progress();
            continue;
        }
        if (n == 0) {
            sock.nLastError = wsa::kECONNABORTED;
            xqOut(std::string_view("err r 295"));
            break;
        }
        sock.nLastError = err;
        if (connectionEnded(err)) {
            xqOut(std::string_view("err r 274"));
            break;
        }
        // Timeouts and would-block errors count as stalls; only too many stalls end the read.
        if (!stalls.failed(missing)) {
            xqOut(std::string_view("err r 284"));
            break;
        }
    }
    if (got != len) {
        // A buffer already sized to the frame is kept for the slot, so the next large frame can
        // reuse it.
        if (frame.size() >= len) keepFrameBuffer(slot, std::move(frame));
        frame.clear();
        xqOut(std::string_view("nBytesReceived != nStreamSize"));
        xqOut(std::string_view("nBytesReceived < nStreamSize .OR. nStreamSize = 0"));
        return false;
    }
    frame.resize(len);
    return true;
}

bool receiveLoginFrame(ByteChannel& ch, SocketRecord& sock, Bytes& frame, uint32_t limitMs) {
    frame.clear();
    sock.nLastError = 0;
    // Start of the clock deadline that bounds the whole frame.
    const uint32_t start = os::GetTickCount();
    uint8_t prefix[frame::kPrefixSize];
    size_t have = 0;
    uint32_t len = 0;
    bool body = false;
    for (;;) {
        // Checked on every pass, so retried timeouts cannot run past limitMs.
        if (os::tickElapsed(start, limitMs, os::GetTickCount())) {
            xqOut(std::string_view("GETBINARRAY TIMEOUT"));
            break;
        }
        int32_t err = 0;
        if (!body) {
            // Asks only for the missing prefix bytes, so nothing past this frame is consumed.
            long n = ch.receive(prefix + have, frame::kPrefixSize - have, std::min(kLoginReceiveWait, limitMs), err);
            if (n == 0) {
                xqOut(std::string_view("GRACEFULLY CLOSED..."));
                break;
            }
            if (n < 0) {
                sock.nLastError = err;
                // Timeouts and would-block errors retry until the deadline.
                if (err == wsa::kEWOULDBLOCK || err == wsa::kETIMEDOUT) continue;
                writeLogLine("....gracefully closed " + std::to_string(n) + " : " + std::to_string(err));
                xqOut(std::string_view("GETBINARRAY gracefully closed"));
                break;
            }
            have += size_t(n);
            if (have < frame::kPrefixSize) {
                xqOut(std::string_view("WAIT FOR MORE BYTES..."));
                os::Sleep(1);
                continue;
            }
            len = blob::getU32(prefix);
            // Reset so that, after a ping, the next prefix is read from the start.
            have = 0;
            if (len == 0) {
                xqOut(std::string_view("Server ping detected (3).....ignore it"));
                continue;
            }
            if (len & frame::kNegativeBit) {
                writeLogLine("ERROR nStreamSize " + std::to_string(int32_t(len)));
                break;
            }
            // Unlike receiveFrame, a nonzero length below kPingBelow is not skipped but ends the
            // login read.
            if (len < frame::kPingBelow) {
                writeLogLine("nStreamSize < nNumchars\r\n" + std::to_string(len) + " < " +
                             std::to_string(frame::kPingBelow));
                break;
            }
            if (refuseLength(len)) break;
            // The raw frame keeps its prefix, so len counts the prefix bytes too.
            frame.assign(prefix, prefix + frame::kPrefixSize);
            body = true;
            continue;
        }
        // A frame no longer than its prefix is complete before any body receive.
        if (frame.size() == len) return true;
        // At most 8192 bytes per call, and never more than the frame still lacks.
        long n = receiveInto(ch, frame, std::min<size_t>(kLoginChunk, len - frame.size()),
                             std::min(kLoginReceiveWait, limitMs), err);
        if (n == 0) {
            sock.nLastError = wsa::kECONNABORTED;
            writeLogLine("....(partial) gracefully closed " + std::to_string(frame.size()) + " : " +
                         std::to_string(err));
            break;
        }
        if (n < 0) {
            sock.nLastError = err;
            xqOut("GetBinArray: 2E" + std::to_string(err));
            // Other errors, such as timeouts, fall through and retry until the deadline.
            if (connectionEnded(err) || err == wsa::kEINTR) break;
        }
        if (frame.size() == len) return true;
        if (lastHostLocal()) os::Sleep(1);
    }
    if (body && frame.size() != len)
        xqOut("SOCK_GETBINARRAY Data mismatch! " + std::to_string(frame.size()) + "/" + std::to_string(len) + "-" +
              std::to_string(len - frame.size()));
    xqOut(std::string_view("GETBINARRAY no data"));
    // The frame is empty on every failure.
    frame.clear();
    return false;
}

bool receiveBlob(ByteChannel& ch, SocketRecord& sock, uint32_t slot, bool compressed, std::string_view key,
                 bool login, Bytes& blob, uint32_t loginLimitMs) {
    blob.clear();
    // Start time for the rate figure, which covers the receive and the decoding.
    uint32_t start = os::GetTickCount();
    Bytes frame;
    bool ok = login ? receiveLoginFrame(ch, sock, frame, loginLimitMs) : receiveFrame(ch, sock, slot, frame);
    // A plain frame is its blob: it is handed on as it came.
    if (ok && !compressed && key.empty()) blob.swap(frame);
    else ok = ok && decodeFrame(frame, compressed, key, blob);
    // An empty blob on failure makes updateRate record -1.
    if (!ok) blob.clear();
    updateRate(sock, start, blob.size());
    return ok;
}

rt::Usual receiveArray(ByteChannel& ch, SocketRecord& sock, uint32_t slot, bool compressed, std::string_view key,
                       bool login, uint32_t loginLimitMs) {
    Bytes blob;
    if (!receiveBlob(ch, sock, slot, compressed, key, login, blob, loginLimitMs)) return rt::Usual();
    return bin2Array(blob.data(), blob.size());
}

}  // namespace zor40
