// Frames on a byte channel: the send loop, the receive of the response thread
// (pings skipped, bytes of the next frame kept pending for the connection's
// slot, back-off while the peer stalls), the short receive of the login, and
// the blob and array forms with compression and scrambling. Frames above the
// size cap are refused; the response thread's receive then sets nLastError
// 10040 (for a negative length too), as the stream can no longer be followed.
// A large frame is read into the buffer its connection kept from the frame
// before when that has room; otherwise a frame buffer grows as its bytes
// arrive. Failures set the socket record's nLastError; the blob forms keep
// its rate figure. One reader and one writer per channel at a time; the
// settings are thread-safe.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/runtime/array.h"
#include "zor40/net/byte_channel.h"
#include "zor40/connection/connection_table.h"
#include "zor40/wire/frame_codec.h"

namespace zor40 {

inline constexpr uint32_t kDefaultSocketWait = 5000;     // ms, receive wait of the response thread
inline constexpr uint32_t kLoginReceiveWait = 1000;      // ms per receive call of the login
inline constexpr uint32_t kLoginDeadline = 60000;        // ms for one login frame
inline constexpr uint32_t kMaxStalls = 60;               // more stalls than this give up
inline constexpr uint32_t kSendRetrySleep = 20;          // ms while the send buffer is full

// __SocketWaitTime: sets the response thread's receive wait (0 restores 5000); answers it.
uint32_t setSocketWaitTime(uint32_t ms);
uint32_t socketWaitTime();
// "MaxTcpPacket": most bytes asked for in one receive of a frame body (0: no limit).
void setMaxTcpPacket(uint32_t bytes);
uint32_t maxTcpPacket();
// A time of the clock (os::nowMs) after which a send stops waiting for a full send
// buffer; 0, the default, waits for as long as it takes. Set for the closes at exit.
void setSendGiveUpTime(uint64_t clockMs);

// Sends every byte; answers false on an error other than a full send buffer, or
// when a full send buffer lasts past the give-up time.
bool sendRaw(ByteChannel& ch, SocketRecord& sock, std::span<const uint8_t> bytes);
// One frame of a blob: compressed when asked, scrambled when the key is not empty.
bool sendBlob(ByteChannel& ch, SocketRecord& sock, std::span<const uint8_t> blob, bool compress, std::string_view key);
bool sendArray(ByteChannel& ch, SocketRecord& sock, const rt::Array& a, bool compress, std::string_view key);

// The response thread's receive of one raw frame (prefix included).
bool receiveFrame(ByteChannel& ch, SocketRecord& sock, uint32_t slot, Bytes& frame);
// The login's receive of one raw frame (reads no byte past it), given up
// after `limitMs` of the clock.
bool receiveLoginFrame(ByteChannel& ch, SocketRecord& sock, Bytes& frame, uint32_t limitMs = kLoginDeadline);

// The blob a frame carries, undoing the layers; `login` picks the login
// receive, with its time limit.
bool receiveBlob(ByteChannel& ch, SocketRecord& sock, uint32_t slot, bool compressed, std::string_view key,
                 bool login, Bytes& blob, uint32_t loginLimitMs = kLoginDeadline);
// The decoded array, or NIL.
rt::Usual receiveArray(ByteChannel& ch, SocketRecord& sock, uint32_t slot, bool compressed, std::string_view key,
                       bool login, uint32_t loginLimitMs = kLoginDeadline);

}  // namespace zor40
