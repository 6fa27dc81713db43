// Opening a connection: the build of a record in the connection table
// (Zor_BuildHttp, Zor_BuildWSHttp), the one-step open with its login in one of
// three forms, the response thread and the protocol negotiation
// (__OpenConnectionHttp), and the older two-step open (__OpenConnection). A
// failed open stops what it started and leaves the record with status 10038.
// Opens are expected from one thread at a time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "zor40/connection/connection_table.h"

namespace zor40 {

inline constexpr const char* kTryLegacyLogOn = "TryLegacyLogOn";
inline constexpr const char* kEncryptionCaption = "Z.O.R. Encryption";
inline constexpr const char* kNoCryptoText = "CryptoAPI not supported on this system or key not valid!";
inline constexpr const char* kVerifyCertificateText = "\r\nPlease verify the supplied certificate.";
inline constexpr int32_t kProtocolPlain = 2;
inline constexpr int32_t kProtocolSecure = 3;

// OpenHttpZORConnection / OpenWSConnection: TRUE when the connection is open and current.
bool openHttpConnection(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                        bool ws = false);
// Zor_BuildHttp / Zor_BuildWSHttp: the new record's handle, or null.
ConnHandle buildHttp(std::string_view host, std::string_view user, std::string_view password, uint16_t port,
                     bool ws = false);
// __OpenConnectionHttp.
bool openConnectionHttp(ConnHandle conn, bool newLogon);
// __OpenConnection (two-step).
bool openConnectionTwoStep(ConnHandle conn, bool newLogon);
// The host an open connects to: "" and "localhost" become "127.0.0.1".
std::string normalisedHost(std::string_view host);

}  // namespace zor40
