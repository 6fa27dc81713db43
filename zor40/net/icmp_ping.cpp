// _Ping: one ICMP echo of the 4 bytes "ping", answered within 1000 ms. A
// datagram ICMP socket where the system allows it, else a raw one (as root).
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/socket.h"
#include "zor40/net/socket_channel.h"
#include "zor40/net/socket_utils.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
// The identifier goes in bytes 4 and 5 of the request, high byte first; replies on a raw socket
// are matched against it.
constexpr uint16_t kIdentifier = 0x5A4F;
constexpr uint32_t kReplyWait = 1000;
constexpr size_t kReplyBuffer = 128;

// Internet checksum: 16-bit big-endian words are summed, carries are folded back in and the result
// is inverted. An odd last byte counts as the high half of a word.
uint16_t checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1) sum += uint32_t(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// A datagram ICMP socket is tried first; raw is set only when that fails and a raw socket is asked
// for instead.
os::SOCKET icmpSocket(bool& raw) {
    raw = false;
    os::SOCKET s = os::socket(os::AF_INET, os::SOCK_DGRAM, os::IPPROTO_ICMP);
    if (s != os::INVALID_SOCKET) return s;
    raw = true;
    return os::socket(os::AF_INET, os::SOCK_RAW, os::IPPROTO_ICMP);
}

}  // namespace

bool icmpPing(std::string_view host) {
    std::string text(host);
    // A dotted address is used as is; a name, or any text inet_addr rejects, is resolved through
    // ipAddressOf.
    uint32_t addr = text.empty() ? os::INADDR_NONE : os::inet_addr(text.c_str());
    if (addr == os::INADDR_NONE) {
        std::string resolved = ipAddressOf(host);
        addr = resolved.empty() ? os::INADDR_NONE : os::inet_addr(resolved.c_str());
    }
    // Both 0 and INADDR_NONE mean no usable address.
    if (addr == 0 || addr == os::INADDR_NONE) {
        xqOut(std::string_view("nIP = 0"));
        return false;
    }
    bool raw = false;
    os::SOCKET s = icmpSocket(raw);
    if (s == os::INVALID_SOCKET) return false;
    os::sockaddr_in to{};
    to.sin_family = os::AF_INET;
    to.sin_addr.s_addr = addr;
    bool answered = false;
    if (os::connect(s, reinterpret_cast<const os::sockaddr*>(&to), int(sizeof to)) == 0) {
        // The packet holds type 8, code 0, a zero checksum field, the identifier, sequence 1 and
        // the 4 payload bytes; the checksum is computed with its field still zero.
        uint8_t packet[12] = {kEchoRequest, 0, 0, 0, uint8_t(kIdentifier >> 8), uint8_t(kIdentifier), 0, 1, 'p', 'i', 'n', 'g'};
        uint16_t sum = checksum(packet, sizeof packet);
        packet[2] = uint8_t(sum >> 8);
        packet[3] = uint8_t(sum);
        // The wait for a reply starts only if all 12 bytes were sent.
        if (os::send(s, reinterpret_cast<const char*>(packet), int(sizeof packet), 0) == int(sizeof packet)) {
            SocketChannel ch(s);
            uint32_t start = os::GetTickCount();
            // A raw socket also sees other ICMP traffic (on the loopback, the request itself).
            while (!answered) {
                // Each packet that does not match shrinks the remaining wait, so the whole loop
                // stays within 1000 ms.
                uint32_t spent = uint32_t(os::GetTickCount() - start);
                if (spent >= kReplyWait) break;
                uint8_t reply[kReplyBuffer];
                int32_t err = 0;
                long n = ch.receive(reply, sizeof reply, kReplyWait - spent, err);
                // A time-out, an error or a close ends the wait with answered still false.
                if (n <= 0) break;
                // A raw socket hands over the IP header too.
                size_t at = raw ? size_t(reply[0] & 0x0F) * 4 : 0;
                // On a datagram socket a reply is accepted on its type alone; on a raw socket it
                // must also carry kIdentifier.
                answered = size_t(n) >= at + 8 && reply[at] == kEchoReply &&
                           (!raw || (reply[at + 4] == uint8_t(kIdentifier >> 8) && reply[at + 5] == uint8_t(kIdentifier)));
            }
        }
    }
    // Once the socket is opened, it is closed on every path.
    os::closesocket(s);
    return answered;
}

}  // namespace zor40
