// What tests and benchmarks read from and switch on a running engine server:
// a counter per command, a record of the decoded requests, a latency injected
// before every reply, and fault switches. Faults are armed for a number of
// uses (kAlways: until disarmed) and apply to whichever session meets them
// first. Thread-safe.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/frame_splitter.h"
#include "platform/runtime/array.h"

namespace engine {

enum class Fault {
    RefuseLogin,      // every login is refused with kLoginUnavailable
    RefuseRecovery,   // PID_RECOVER answers FALSE
    DropReply,        // the reply is not sent
    DropConnection,   // the connection closes instead of the reply; the session can be resumed
    CloseMidFrame,    // half of the reply's frame, then the connection closes
    Stall,            // half of the reply's frame, a pause of the stall time, then the rest
    SplitBytes,       // frames go out one byte per write
    MalformedReply,   // the reply's blob carries an unknown tag in its second element
    NegativeLength,   // a frame length with its top bit set goes out instead of the reply
    PingBeforeReply,  // a ping (4 zero bytes) goes out ahead of the reply
    Count_
};
inline constexpr uint32_t kAlways = UINT32_MAX;

struct RecordedRequest {
    uint64_t session = 0;
    uint16_t objectId = 0;
    uint16_t flagsWord = 0;
    uint32_t flags2 = 0;
    rt::Array command;  // as decoded
    Bytes blob;         // the value blob as received, for blobs up to 1 MiB
};

class Instruments {
public:
    // Counters by command name: the command symbol, the system command's second
    // symbol for {#_SYS, #X, ...}, "ELON", "LI", "TLS", "PID_RECOVER" for logins,
    // and "PING" for the pings (keep-alives) a session skipped.
    void count(std::string_view name, uint64_t n = 1);
    uint64_t counter(std::string_view name) const;
    std::map<std::string, uint64_t> counters() const;
    void resetCounters();

    // Recording is on from the start and keeps the newest 10,000 requests.
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    void record(RecordedRequest r);
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    void setReplyLatency(uint32_t ms) { latencyMs_ = ms; }
    uint32_t replyLatency() const { return latencyMs_; }
    // Runs on the session's thread after a request ran and before its reply
    // goes out, with the request's command (a test's clock, for instance).
    using ReplyHook = std::function<void(const rt::Array& command)>;
    void setBeforeReply(ReplyHook hook);
    void beforeReply(const rt::Array& command) const;
    // Runs right after beforeReply and may change the reply {call status,
    // values...} that goes out: a test's server that lies.
    using ReplyRewrite = std::function<void(const rt::Array& command, rt::Array& reply)>;
    void setReplyRewrite(ReplyRewrite rewrite);
    void rewriteReply(const rt::Array& command, rt::Array& reply) const;
    bool rewritesReplies() const { return hasRewrite_; }
    // The pause of the Stall fault (default 60 s of the clock).
    void setStallMs(uint32_t ms) { stallMs_ = ms; }
    uint32_t stallMs() const { return stallMs_; }

    void arm(Fault f, uint32_t times = 1);
    void disarm(Fault f) { arm(f, 0); }
    // Uses one arming; false when the fault is not armed.
    bool take(Fault f);
    bool armed(Fault f) const;

private:
    static constexpr size_t kRecordCap = 10000;
    static constexpr size_t kRecordBlobCap = 1 << 20;

    // Every request counts and asks for the hooks: sessions count side by side
    // (a counter's node stays where it is once made), and the hooks' locks are
    // taken only while a hook is set.
    mutable std::shared_mutex countersMu_;
    std::map<std::string, std::atomic<uint64_t>, std::less<>> counters_;
    mutable std::mutex mu_;
    std::deque<RecordedRequest> records_;
    std::atomic<bool> recording_{true};
    std::atomic<uint32_t> latencyMs_{0};
    std::atomic<bool> hasBeforeReply_{false}, hasRewrite_{false};
    ReplyHook beforeReply_;
    ReplyRewrite rewriteReply_;
    std::atomic<uint32_t> stallMs_{60000};
    std::array<std::atomic<uint32_t>, size_t(Fault::Count_)> faults_{};
};

}  // namespace engine
