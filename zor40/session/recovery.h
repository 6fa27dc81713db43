// Connection recovery: when a request finds its connection broken, the
// connection is rebuilt in place on the same record and the session resumed
// with the recovery id of the login ({"PID_RECOVER", id}, or its secure form)
// instead of a new login; the state-change callback sees -2 and then 1. A
// connection its owner closed (-1) is never rebuilt. Recovery is exclusive per
// connection: a caller that fails while another recovers waits for that
// outcome. Thread-safe.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/os/socket.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

class SessionTrack;

inline constexpr uint32_t kReconnectWindowMs = 30000;
inline constexpr uint32_t kConnectRetryMs = 4000;
inline constexpr uint32_t kLoginRetryMs = 1000;
inline constexpr int32_t kAlreadyConnected = 10056;
inline constexpr const char* kRecoverMessage = "PID_RECOVER";

// SessionTrack:__RecoverConnection: TRUE when the connection works again.
bool recoverSessionConnection(SessionTrack& track);
// TrySock_connect: one blocking connect of the socket to the connection's
// server; with `limitMs`, one given up after that many ms of the clock.
bool trySockConnect(os::SOCKET s, ConnHandle conn, uint32_t limitMs = 0);
// IsConnClosed: null, closed (-1), without response thread, or not connected.
bool isConnClosed(ConnHandle conn);
// ConnectSyn: one blocking connect to a dotted address; 0 or SOCKET_ERROR.
int connectSyn(os::SOCKET s, std::string_view address, uint16_t port);
// ConnectAsyn: a connect bounded by `timeoutMs`; 0 or a socket error.
int connectAsyn(os::SOCKET s, std::string_view address, uint16_t port, uint32_t timeoutMs);

// Installs the recovery as the request engine's recovery handler.
void installConnectionRecovery();

}  // namespace zor40
