// The byte stream under the frame reader and writer. In the library it is a
// socket of the OS layer; tests put a plain loopback socket behind it. Errors
// are the socket error numbers the frame code compares (10035 would block,
// 10060 timed out, 10053/10054 connection ended...). One reader and one writer
// at a time per channel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zor40 {

namespace wsa {
inline constexpr int32_t kEINTR = 10004;
inline constexpr int32_t kEWOULDBLOCK = 10035;
inline constexpr int32_t kENOTSOCK = 10038;
inline constexpr int32_t kEMSGSIZE = 10040;  // a frame length the client refuses: the stream is lost
inline constexpr int32_t kECONNABORTED = 10053;
inline constexpr int32_t kECONNRESET = 10054;
inline constexpr int32_t kENOTCONN = 10057;
inline constexpr int32_t kETIMEDOUT = 10060;
}  // namespace wsa

class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Receives up to n bytes, waiting at most `waitMs` milliseconds of the clock.
    // Answers the count (> 0), 0 when the peer closed, or -1 with `error` set
    // (10060 when nothing came within the wait).
    virtual long receive(uint8_t* buf, size_t n, uint32_t waitMs, int32_t& error) = 0;
    // Sends up to n bytes without waiting for room; answers the count sent, or
    // -1 with `error` set (10035 when the send buffer is full).
    virtual long send(const uint8_t* buf, size_t n, int32_t& error) = 0;
};

}  // namespace zor40
