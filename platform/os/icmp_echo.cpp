/*
 * Sends one ICMP echo request to an IPv4 address and waits for the reply that matches it. It first
 * tries an unprivileged datagram ICMP socket and falls back to a raw socket only for root. The
 * request carries a process-wide sequence number and a checksum computed over the whole packet.
 * Replies are read until the deadline, and any packet that is not an echo reply from that address
 * with the matching sequence, and under a raw socket the matching identifier, is skipped.
 */
#include "platform/os/posix_net.h"  // first: see there

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/icmp_echo.h"
#include "platform/os/socket_internal.h"

namespace os {
namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr size_t kHeaderSize = 8;  // type, code, checksum, identifier, sequence
constexpr size_t kMaxData = 65000;

// The counter is shared across threads so that concurrent pings can tell their replies apart. It
// wraps at 65536.
std::atomic<uint16_t> nextSequence{1};

// This is the Internet checksum: big-endian 16-bit words are summed, an odd last byte is padded
// with a zero, and carries are folded back in. For example, bytes 08 00 00 00 sum to 0x0800, which
// gives 0xF7FF.
uint16_t checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i]) << 8 | p[i + 1];
    if (n & 1) sum += uint32_t(p[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool IcmpEcho(uint32_t address, const void* data, size_t size, uint8_t ttl, uint32_t timeoutMs) {
    // The 0 and all-ones addresses are refused, as is data over kMaxData or a size given without
    // data.
    if (address == 0 || address == 0xFFFFFFFFu || size > kMaxData || (size && !data)) return false;
    Descriptor d;
    bool raw = false;
    d.fd = ::socket(posix::kAfInet, posix::kSockDgram | SOCK_NONBLOCK | SOCK_CLOEXEC, posix::kIpprotoIcmp);
    if (d.fd < 0) {
        // Only root can open a raw socket, so any other process gives up here.
        if (::geteuid() != 0) return false;
        d.fd = ::socket(posix::kAfInet, posix::kSockRaw | SOCK_NONBLOCK | SOCK_CLOEXEC, posix::kIpprotoIcmp);
        if (d.fd < 0) return false;
        raw = true;
    }
    int t = ttl;
    ::setsockopt(d.fd, posix::kIpprotoIp, IP_TTL, &t, sizeof t);

    uint16_t seq = nextSequence++;
    // A datagram socket's identifier is set by the system; a raw one carries ours.
    uint16_t id = raw ? uint16_t(::getpid() ^ (seq << 8)) : 0;
    std::vector<uint8_t> packet(kHeaderSize + size);
    packet[0] = kEchoRequest;
    packet[4] = uint8_t(id >> 8);
    packet[5] = uint8_t(id);
    packet[6] = uint8_t(seq >> 8);
    packet[7] = uint8_t(seq);
    if (size) std::memcpy(packet.data() + kHeaderSize, data, size);
    // The checksum bytes are still zero from the vector's initialisation while the sum is
    // computed, then they are filled in.
    uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = uint8_t(sum >> 8);
    packet[3] = uint8_t(sum);

    ::sockaddr_in to{};
    to.sin_family = posix::kAfInet;
    to.sin_addr.s_addr = address;
    if (::sendto(d.fd, packet.data(), packet.size(), 0, reinterpret_cast<::sockaddr*>(&to), sizeof to) < 0)
        return false;

    uint64_t deadline = nowMs() + timeoutMs;
    // The 128 spare bytes leave room for the IP header that a raw socket prepends, which is at
    // most 60 bytes.
    std::vector<uint8_t> buf(kHeaderSize + size + 128);
    for (;;) {
        // A result of 0 or less means the deadline passed or the wait failed.
        if (sock::waitFd(d.fd, POLLIN, deadline) <= 0) return false;
        ::sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(d.fd, buf.data(), buf.size(), 0, reinterpret_cast<::sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        const uint8_t* p = buf.data();
        size_t len = size_t(n);
        if (raw) {  // a raw socket hands over the IP header too
            if (len < 1) continue;
            // The low nibble of the first byte counts 32-bit words: 0x45 gives a 20-byte header.
            size_t ipHeader = size_t(p[0] & 0x0F) * 4;
            if (len < ipHeader + kHeaderSize) continue;
            p += ipHeader;
            len -= ipHeader;
        }
        // Unrelated ICMP traffic on the socket is skipped, and waiting continues toward the same
        // deadline.
        if (len < kHeaderSize || p[0] != kEchoReply || from.sin_addr.s_addr != address) continue;
        if ((uint16_t(p[6]) << 8 | p[7]) != seq) continue;
        if (raw && (uint16_t(p[4]) << 8 | p[5]) != id) continue;
        return true;
    }
}

}  // namespace os
