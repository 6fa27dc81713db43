/*
 * Builds the pieces of a client logon: the machine identity text, a random session key, the logon
 * message in a scrambled form, a legacy plain form and a public-key encrypted form, and the client
 * key pair. Credentials are packed into a value blob by blobText, then either scrambled with
 * pgcrypt keyed by the hex tick or encrypted through exports of the CRYPTOAPI part, and the plain
 * copies are zeroed once used. secureLogonText and decryptWithClientKeys read the keys that
 * makeClientKeys fills, so makeClientKeys must succeed first.
 */
#include "zor40/logon.h"

#include <openssl/rand.h>

#include <cstring>

#include "platform/os/environment.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "zor40/pg_crypt.h"
#include "zor40/trace_out.h"
#include "zor40/value_blob.h"

namespace zor40 {
namespace {

std::string blobText(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p;
    {
        // array2Bin runs under the dynamic-memory lock; the copy into a string happens after the
        // lock is released.
        rt::DynLockGuard lock;
        p = array2Bin(a, len);
    }
    // A failed conversion gives an empty string, which secureLogonText treats as nothing to
    // encrypt.
    if (!p) return {};
    std::string out(reinterpret_cast<const char*>(p), len);
    // The blob holds the password: wiped before it goes back.
    std::memset(p, 0, len);
    rt::MemFree(p);
    return out;
}

// Calls an export of the CryptoAPI part by name; "" when it is not there or fails.
std::string callCrypto(const char* name, std::initializer_list<rt::Usual> args) {
    const rt::FunctionEntry* f = rt::findFunction(rt::Symbol(name));
    if (!f) return {};
    std::vector<rt::Usual> v(args);
    rt::Usual r;
    bool ok = rt::Sequence([&] { r = f->fn(rt::Args(v)); });
    // If rt::Sequence reports failure, or the result is not a string, the answer is an empty
    // string.
    return ok && r.isString() ? r.string() : std::string();
}

}  // namespace

std::string machineName() {
    std::string name = os::computerName();
    // A name of kComputerNameBuffer characters or more becomes an empty string.
    return name.size() < kComputerNameBuffer ? name : std::string();
}

std::string machineIdentity(std::string_view computer, std::string_view domain, std::string_view user) {
    return "\\\\" + std::string(computer) + ":" + std::string(domain) + "\\" + std::string(user);
}

std::string machineIdentity() {
    return machineIdentity(machineName(), os::GetEnv("USERDOMAIN", ""), os::GetEnv("USERNAME", ""));
}

std::string hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Fills from the right, one nibble per digit, so 0x1A2B gives "00001A2B".
    for (int i = 7; i >= 0; --i, v >>= 4) out[size_t(i)] = digits[v & 15];
    return out;
}

std::string newSessionKey(std::string_view computer, uint32_t tick) {
    uint64_t bits = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), int(sizeof bits)) != 1) return {};
    // The top 53 random bits are divided by 2^53.
    double fraction = double(bits >> 11) / double(uint64_t(1) << 53);  // [0, 1)
    uint8_t bytes[sizeof fraction];
    std::memcpy(bytes, &fraction, sizeof bytes);
    std::string hex;
    // Each of the 8 bytes of the double's in-memory form becomes the last two digits of its hex8
    // text, giving 16 hex digits in the machine's byte order.
    for (uint8_t b : bytes) hex += hex8(b).substr(6);
    // The result is the computer name, a dash, the 8-digit tick, a dash and the 16 digits; it is
    // empty when RAND_bytes fails.
    return std::string(computer) + "-" + hex8(tick) + "-" + hex;
}

uint16_t logonKeyPort(uint16_t port, std::string_view host) {
    // An environment variable named kFakePortPrefix followed by the host overrides the port.
    std::optional<std::string> fake = os::GetEnv(kFakePortPrefix + std::string(host));
    if (!fake) return port;
    // Parsed as decimal. Text that is not a number gives 0, and a value above 65535 keeps only its
    // low 16 bits, so 65537 gives 1.
    long v = std::strtol(fake->c_str(), nullptr, 10);
    xqOut("Login using fake port: " + std::to_string(v));
    return uint16_t(v);
}

rt::Array newLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                          std::string_view identity, uint32_t tick, uint16_t keyPort) {
    const std::string tickText = hex8(tick);
    std::string creds = blobText(rt::Array{rt::Usual(std::string(user)), rt::Usual(std::string(password)),
                                           rt::Usual(int32_t(sessionPort)), rt::Usual(std::string(identity))});
    // The credentials are scrambled with the 8-digit hex tick as key, and the tick itself is sent
    // scrambled with the hex key port as key.
    std::string scrambled = pgcrypt::scramble(creds, tickText);
    // The plain blob is zeroed as soon as the scrambled text exists.
    std::memset(creds.data(), 0, creds.size());
    return rt::Array{rt::Usual(kNewLogon), rt::Usual(scrambled), rt::Usual(pgcrypt::scramble(tickText, hex8(keyPort)))};
}

rt::Array legacyLogonMessage(std::string_view user, std::string_view password, uint16_t sessionPort,
                             std::string_view identity) {
    return rt::Array{rt::Usual(kLegacyLogon), rt::Usual(std::string(user)), rt::Usual(std::string(password)),
                     rt::Usual(int32_t(sessionPort)), rt::Usual(std::string(identity))};
}

bool makeClientKeys(std::string_view password, ClientKeys& out) {
    static const rt::Symbol cls("CRYPTOAPI");
    // Without the CRYPTOAPI class nothing is tried and out is left untouched.
    if (!rt::findClass(cls)) return false;
    bool ok = rt::Sequence([&] {
        rt::Usual api = rt::CreateInstance(cls);
        if (!api.isObject()) return;
        rt::Send(api, rt::Symbol("SESSIONSTART"));
        rt::Usual gen[] = {rt::Usual(true), rt::Usual(int32_t(kClientKeyFlags))};
        rt::Send(api, rt::Symbol("GENERATE_KEYPAIR"), rt::Args(gen));
        rt::Usual pw[] = {rt::Usual(std::string(password))};
        // The key pair is exported under this password, which decryptWithClientKeys later passes
        // along with the key pair.
        rt::Send(api, rt::Symbol("EXPORT_KEYPAIR"), rt::Args(pw));
        rt::Send(api, rt::Symbol("SESSIONEND"));
        out.keyPair = rt::IVarGet(api, rt::Symbol("VALUEPUBLICPRIVATEKEY")).string();
        out.publicBlob = rt::IVarGet(api, rt::Symbol("VALUEPUBLICKEY")).string();
    });
    // Success needs the sequence to finish and both key strings to be non-empty.
    return ok && !out.publicBlob.empty() && !out.keyPair.empty();
}

std::string encryptWithServerKey(std::string_view text, std::string_view serverKey) {
    // Answers "" when ENCRYPTDATA is not registered, fails or answers something other than a
    // string.
    return callCrypto("ENCRYPTDATA", {rt::Usual(std::string(text)), rt::Usual(std::string(serverKey)), rt::Usual(""),
                                      rt::Usual(true)});
}

std::string decryptWithClientKeys(std::string_view text, const ClientKeys& keys, std::string_view password) {
    return callCrypto("DECRYPTDATA", {rt::Usual(std::string(text)), rt::Usual(keys.keyPair),
                                      rt::Usual(std::string(password)), rt::Usual(false)});
}

std::string secureLogonText(std::string_view user, std::string_view password, uint16_t sessionPort,
                            std::string_view identity, const ClientKeys& keys, std::string_view serverKey) {
    // Has the same fields as legacyLogonMessage, with the client's public key blob appended.
    std::string blob = blobText(rt::Array{rt::Usual(kLegacyLogon), rt::Usual(std::string(user)),
                                          rt::Usual(std::string(password)), rt::Usual(int32_t(sessionPort)),
                                          rt::Usual(std::string(identity)), rt::Usual(keys.publicBlob)});
    std::string out = blob.empty() ? std::string() : encryptWithServerKey(blob, serverKey);
    // The plain blob is zeroed whether or not encryption worked.
    std::memset(blob.data(), 0, blob.size());
    return out;
}

}  // namespace zor40
