// Why a connection to the engine server failed, in the words of the loader's
// log. The client library keeps only a generic status after a failed open, so
// the loader asks the network itself: it looks the host up and opens a plain
// TCP connection to the port (no byte is sent), and names what the system
// answered: an unknown host, a refused connection, an unreachable network or
// no answer in time. When the TCP connection works, the failure came from the
// server's side: the login was not accepted. Texts are Windows-1252.
// Thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace zorloader {

inline constexpr uint32_t kProbeTimeoutMs = 5000;

// The cause, as a short Italian text for the log line.
std::string probeConnectionFailure(const std::string& host, int port, const std::string& user,
                                   uint32_t timeoutMs = kProbeTimeoutMs);

}  // namespace zorloader
