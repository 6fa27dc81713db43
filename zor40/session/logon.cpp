/*
 * Builds what a client sends to log on: the machine identity text, the plain legacy array, the new
 * logon array whose credentials are scrambled with the tick count, and the secure logon text
 * encrypted under the server's key with a freshly made client key pair. Serialised credential
 * blobs are wiped after use, so the password does not stay in freed memory.
 */
#include "zor40/session/logon.h"

#include <cstring>

#include "platform/os/environment.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/object.h"
#include "zor40/crypto/crypto_api.h"
#include "zor40/wire/pg_crypt.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

std::string blobText(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p;
    {
        rt::DynLockGuard lock;
        // Serialisation runs under the dynamic-memory lock; a null result becomes "".
        p = array2Bin(a, len);
    }
    if (!p) return {};
    std::string out(reinterpret_cast<const char*>(p), len);
    // The blob holds the password: wiped before it goes back.
    std::memset(p, 0, len);
    rt::MemFree(p);
    return out;
}

}  // namespace

std::string machineName() {
    std::string name = os::computerName();
    // A 15-character name is the longest kept; 16 or more characters give "".
    return name.size() < kComputerNameBuffer ? name : std::string();
}

std::string machineIdentity(std::string_view computer, std::string_view domain, std::string_view user) {
    // For computer "PC", domain "DOM" and user "bob" this gives \\PC:DOM\bob.
    return "\\\\" + std::string(computer) + ":" + std::string(domain) + "\\" + std::string(user);
}

std::string machineIdentity() {
    return machineIdentity(machineName(), os::GetEnv("USERDOMAIN", ""), os::GetEnv("USERNAME", ""));
}

std::string hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Fills from the right, four bits per digit: 0x1A2B gives "00001A2B".
    for (int i = 7; i >= 0; --i, v >>= 4) out[size_t(i)] = digits[v & 15];
    return out;
}

uint16_t logonKeyPort(uint16_t port, std::string_view host) {
    std::optional<std::string> fake = os::GetEnv(kFakePortPrefix + std::string(host));
    if (!fake) return port;
    long v = std::strtol(fake->c_str(), nullptr, 10);
    xqOut("Login using fake port: " + std::to_string(v));
    // The variable's text is read as decimal and truncated to 16 bits: "70000" gives 4464, and
    // non-numeric text gives 0.
    return uint16_t(v);
}

rt::Array newLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                          std::string_view identity, uint32_t tick, uint16_t keyPort) {
    const std::string tickText = hex8(tick);
    std::string creds = blobText(rt::Array{rt::Usual(std::string(user)), rt::Usual(std::string(password)),
                                           rt::Usual(int32_t(sessionPort)), rt::Usual(std::string(identity))});
    // The tick's hex text is the scramble key for the credentials; the tick text itself is then
    // scrambled under the key port's hex text.
    std::string scrambled = pgcrypt::scramble(creds, tickText);
    std::memset(creds.data(), 0, creds.size());
    return rt::Array{rt::Usual(kNewLogon), rt::Usual(scrambled), rt::Usual(pgcrypt::scramble(tickText, hex8(keyPort)))};
}

rt::Array legacyLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                             std::string_view identity) {
    return rt::Array{rt::Usual(kLegacyLogon), rt::Usual(std::string(user)), rt::Usual(std::string(password)),
                     rt::Usual(int32_t(sessionPort)), rt::Usual(std::string(identity))};
}

bool makeClientKeys(std::string_view password, ClientKeys& out) {
    // The key-blob texts are process-wide: the session lock keeps them ours until read.
    CryptoSessionLock session;
    CryptoAPI api;
    // The key blobs are read only if session start, generation and export all succeed; sessionEnd
    // below runs whatever happened.
    bool ok = rt::Sequence([&] {
        if (!api.sessionStart() || !api.generateKeyPair(true, kClientKeyFlags) || !api.exportKeyPair(password)) return;
        out.keyPair = CryptoAPI::valuePublicPrivateKey();
        out.publicBlob = CryptoAPI::valuePublicKey();
    });
    api.sessionEnd();
    // Success also needs the API to report no error and both blobs to be non-empty.
    return ok && !api.inError() && !out.publicBlob.empty() && !out.keyPair.empty();
}

std::string encryptWithServerKey(std::string_view text, std::string_view serverKey) {
    return encryptData(text, serverKey, "", true);
}

std::string decryptWithClientKeys(std::string_view text, const ClientKeys& keys, std::string_view password) {
    return decryptData(text, keys.keyPair, password, false);
}

std::string secureLogonText(std::string_view user, std::string_view password, uint16_t sessionPort,
                            std::string_view identity, const ClientKeys& keys, std::string_view serverKey) {
    std::string blob = blobText(rt::Array{rt::Usual(kLegacyLogon), rt::Usual(std::string(user)),
                                          rt::Usual(std::string(password)), rt::Usual(int32_t(sessionPort)),
                                          rt::Usual(std::string(identity)), rt::Usual(keys.publicBlob)});
    // An empty blob is not encrypted, and the result is "" just as for an encryption failure.
    std::string out = blob.empty() ? std::string() : encryptWithServerKey(blob, serverKey);
    std::memset(blob.data(), 0, blob.size());
    return out;
}

}  // namespace zor40
