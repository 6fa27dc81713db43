// Folder engine/login: who may log in, and how: the login messages and their
// replies, the users file and its password hashes, the server's RSA key, files
// that hold secrets. Uses net/.
//
// The first message of a connection and the replies to it. The new logon's
// credentials are unscrambled with the tick text that its key carries, the key
// itself with the port text (8 upper-case hexadecimal digits); the secure
// logon's text is decrypted with the server's private key and carries the
// client's public key, with which the reply is encrypted. Pure functions of
// their arguments; thread-safe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/login/rsa_key.h"
#include "platform/runtime/array.h"

namespace engine {

enum class LoginForm { NewLogon, Legacy, Secure, Recover, Unknown };

struct LoginRequest {
    LoginForm form = LoginForm::Unknown;
    bool viaSecure = false;  // a recovery that came inside the secure logon
    std::string user, password, identity;
    int32_t sessionPort = 0;
    int32_t recoveryId = 0;
    std::shared_ptr<RsaKey> clientKey;  // secure logon
    int32_t refusal = 0;                // non-zero: refuse with this number
    std::string why;                    // for the log; never holds a secret
};

// The name the login counters use ("ELON", "LI", "TLS", "PID_RECOVER", "?").
const char* loginFormName(LoginForm f);

// Reads a login message; `unscramblePort` unscrambles the new logon's key and
// `serverKey` (may be null) decrypts the secure logon.
LoginRequest readLogin(const rt::Array& message, uint16_t unscramblePort, const RsaKey* serverKey);

// {session port, 0, NIL, server public key blob or NIL, recovery id}.
rt::Array loginReply(int32_t sessionPort, const std::string& serverKeyBlob, int32_t recoveryId);
// {0, error}: a refusal, for every login form.
rt::Array loginRefusal(int32_t error);
// The secure logon's answer: {reply's blob encrypted with the client's key}; NIL when it cannot be made.
rt::Usual secureReply(const rt::Array& reply, const RsaKey& clientKey);

// The 8 hexadecimal digits of a number, upper case.
std::string hex8(uint32_t v);

}  // namespace engine
