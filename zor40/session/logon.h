// The login messages and what they carry: the machine identity, the session
// key, the port that scrambles the new logon's key ("FAKEPORT_" + host), the
// three message forms, and the secure logon's key pair and encryption (the
// CryptoAPI class, EncryptData and DecryptData). Keys and
// passwords are returned to the caller only, never logged. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"

namespace zor40 {

inline constexpr const char* kNewLogon = "ELON";
inline constexpr const char* kLegacyLogon = "LI";
inline constexpr const char* kSecureLogon = "TLS";
inline constexpr const char* kFakePortPrefix = "FAKEPORT_";
// Generate_KeyPair's flags: an exchange key of 1024 bits (the length in the upper 16 bits).
inline constexpr uint32_t kClientKeyFlags = 67108864;
inline constexpr size_t kComputerNameBuffer = 16;

// GetMachineName: the computer name, "" when it does not fit the 16-byte buffer.
std::string machineName();
// "\\" + computer + ":" + domain + "\" + user.
std::string machineIdentity(std::string_view computer, std::string_view domain, std::string_view user);
std::string machineIdentity();
// 8 upper-case hexadecimal digits.
std::string hex8(uint32_t v);
// The port whose text scrambles the new logon's key: FAKEPORT_<host> when set.
uint16_t logonKeyPort(uint16_t port, std::string_view host);

rt::Array newLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                          std::string_view identity, uint32_t tick, uint16_t keyPort);
rt::Array legacyLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                             std::string_view identity);

// The client's key pair for one secure logon, made in memory.
struct ClientKeys {
    std::string publicBlob;  // ValuePublicKey
    std::string keyPair;     // ValuePublicPrivateKey, wrapped under the computer name
};
bool makeClientKeys(std::string_view password, ClientKeys& out);
// EncryptData in public-key mode; "" when it cannot be done.
std::string encryptWithServerKey(std::string_view text, std::string_view serverKey);
// DecryptData with the client's key pair; "" when it cannot be done.
std::string decryptWithClientKeys(std::string_view text, const ClientKeys& keys, std::string_view password);
// The encrypted text of the secure logon: the blob of {"LI", user, password,
// session port, identity, client public key} under the server key; "" on failure.
std::string secureLogonText(std::string_view user, std::string_view password, uint16_t sessionPort,
                            std::string_view identity, const ClientKeys& keys, std::string_view serverKey);

}  // namespace zor40
