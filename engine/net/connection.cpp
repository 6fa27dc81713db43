#include "engine/net/connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/spin_wait.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kLargeReadSize = 4 * 1024 * 1024;
// Real-time slice of one poll, so that a wait follows the clock when its scale changes.
constexpr int kPollSliceMs = 200;

// Real milliseconds for poll until the clock reaches `until` (-1: no limit).
int pollMillis(uint64_t until) {
    if (until == 0) return -1;
    uint64_t now = os::nowMs();
    if (now >= until) return 0;
    auto real = std::chrono::ceil<std::chrono::milliseconds>(os::realDuration(until - now)).count();
    return int(std::clamp<long long>(real, 1, kPollSliceMs));
}

// Sessions that look for their next request before they sleep, at most a
// quarter of the cores at once (at least one). The look saves a lone busy
// client a wake-up per request; with many sessions the cores are better spent
// on the requests themselves, and the sessions past the limit sleep at once.
class SpinSlots {
public:
    SpinSlots() : free_(std::max(1, os::coresToRunOn() / 4)) {}
    bool take() {
        int n = free_.load(std::memory_order_relaxed);
        while (n > 0)
            if (free_.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }
    void give() { free_.fetch_add(1); }

private:
    std::atomic<int> free_;
};

SpinSlots& spinSlots() {
    static SpinSlots* s = new SpinSlots;
    return *s;
}

// Whether `ready` holds after a short look, when a spin slot is free;
// nullopt when no look was made.
template <class Ready>
std::optional<bool> lookAWhile(Ready ready) {
    if (os::spinMicros() == 0 || !spinSlots().take()) return std::nullopt;
    const bool found = os::spinUntil(ready);
    spinSlots().give();
    return found;
}

}  // namespace

std::string addressText(uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string("?");
}

Connection::Connection(int fd, const sockaddr_in& peer, const sockaddr_in& local, uint32_t maxFrame)
    : fd_(fd), peer_(peer), local_(local), splitter_(maxFrame) {}

Connection::~Connection() { ::close(fd_); }

std::string Connection::peerText() const { return addressText(peerAddress()) + ":" + std::to_string(ntohs(peer_.sin_port)); }

void Connection::shutdown() {
    if (!shut_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

Connection::Read Connection::readFrame(ByteView& frame, uint64_t deadlineMs, uint32_t stallMs) {
    readError_.clear();
    uint64_t lastByte = os::nowMs();
    while (true) {
        switch (splitter_.next(frame)) {
            case FrameSplitter::Next::Frame: frameStart_ = 0; return Read::Frame;
            case FrameSplitter::Next::Bad: readError_ = splitter_.error(); return Read::Bad;
            case FrameSplitter::Next::NeedMore: break;
        }
        bool inFrame = splitter_.midFrame();
        if (!inFrame) frameStart_ = 0;
        else if (frameStart_ == 0) frameStart_ = lastByte;
        uint64_t until = inFrame ? lastByte + stallMs : deadlineMs;
        bool deadlineFirst = deadlineMs && until > deadlineMs;  // the deadline bounds the whole frame
        if (deadlineFirst) until = deadlineMs;
        // The frame's time: what has come so far buys its time, the rest must follow.
        bool frameFirst = false;
        if (inFrame && frameMs_) {
            const uint64_t bought = frameBytesPerS_ ? uint64_t(splitter_.received()) * 1000 / frameBytesPerS_ : 0;
            const uint64_t frameUntil = frameStart_ + frameMs_ + bought;
            if (frameUntil < until) {
                until = frameUntil;
                frameFirst = true;
                deadlineFirst = false;
            }
        }
        size_t want = std::max(kReadSize, std::min(splitter_.missing(), kLargeReadSize));
        uint8_t* room = splitter_.prepare(want);
        if (!room) {
            readError_ = "no memory for the frame";
            return Read::Failed;
        }
        // Each look is the read itself: bytes that are there cost one call.
        ssize_t n = -1;
        auto readNow = [&](int flags) {
            n = ::recv(fd_, room, want, flags);
            return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        };
        const std::optional<bool> looked = lookAWhile([&] { return readNow(MSG_DONTWAIT); });
        bool got = looked.value_or(false);
        // Nothing to time (a session between requests): one call takes the
        // bytes that are there or sleeps until they come (or the end, or a
        // shutdown), where a try, a poll and a read took three. The socket
        // blocks, as accepted.
        if (!got && until == 0)
            got = readNow(0);
        else if (!looked)
            got = readNow(MSG_DONTWAIT);
        if (!got) {
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, pollMillis(until));
            if (ready < 0 && errno != EINTR) {
                readError_ = std::string("poll: ") + std::strerror(errno);
                return Read::Failed;
            }
            if (ready <= 0 && until != 0 && os::nowMs() >= until) {
                if (frameFirst) {
                    readError_ = "the frame did not come whole in time (" + std::to_string(splitter_.received()) +
                                 " bytes in " + std::to_string(os::nowMs() - frameStart_) + " ms)";
                    return Read::Stalled;
                }
                bool stalled = inFrame && !deadlineFirst;
                readError_ = stalled ? "no byte of the frame came within the stall limit" : "nothing came in time";
                return stalled ? Read::Stalled : Read::Timeout;
            }
            continue;
        }
        if (n == 0) {
            readError_ = inFrame ? "closed in the middle of a frame" : "closed";
            return Read::Closed;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            readError_ = std::string("receive: ") + std::strerror(errno);
            return Read::Failed;
        }
        splitter_.commit(size_t(n));
        lastByte = os::nowMs();
    }
}

bool Connection::writeAll(ByteView first, ByteView second) {
    iovec parts[2] = {{const_cast<uint8_t*>(first.data()), first.size()},
                      {const_cast<uint8_t*>(second.data()), second.size()}};
    iovec* at = parts;
    size_t left = 2;
    while (left > 0) {
        if (at->iov_len == 0) {
            ++at, --left;
            continue;
        }
        msghdr m{};
        m.msg_iov = at;
        m.msg_iovlen = left;
        ssize_t sent = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (size_t done = size_t(sent); done > 0 && left > 0;) {
            size_t take = std::min(done, at->iov_len);
            at->iov_base = static_cast<uint8_t*>(at->iov_base) + take;
            at->iov_len -= take;
            done -= take;
            if (at->iov_len == 0) ++at, --left;
        }
    }
    return true;
}

bool Connection::writeAll(const uint8_t* p, size_t n, bool byteByByte) {
    size_t off = 0;
    while (off < n) {
        size_t chunk = byteByByte ? 1 : n - off;
        ssize_t sent = ::send(fd_, p + off, chunk, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += size_t(sent);
    }
    return true;
}

}  // namespace engine
