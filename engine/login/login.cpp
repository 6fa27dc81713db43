/*
 * Reads the first message of a connection into a LoginRequest and builds the replies. readLogin
 * picks the form by the text in the message's first element; the new logon and the secure logon
 * each have a helper that unscrambles or decrypts an inner binary array, and every form that
 * carries a user reads it through takeCredentials. Any fault returns a request whose refusal
 * number and why are set, with form already set when the form was recognised. secureReply encrypts
 * a reply built by loginReply with the client's key.
 */
#include "engine/login/login.h"

#include "engine/net/protocol.h"
#include "engine/net/wire.h"
#include "zor40/wire/pg_crypt.h"
#include "zor40/wire/value_blob.h"

namespace engine {
namespace {

// True only for exactly kHexDigits characters, each a digit or a letter A to F in either case.
bool isHexText(const std::string& s) {
    if (s.size() != size_t(proto::kHexDigits)) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// {user, password, session port, identity, ...}: the fields of both plain forms.
bool takeCredentials(const rt::Array& a, size_t first, LoginRequest& r) {
    if (a.size() < first + proto::kCredentialsLength) return false;
    const rt::Usual &user = a[first], &password = a[first + 1], &port = a[first + 2], &identity = a[first + 3];
    if (!user.isString() || !password.isString() || !(port.isNumeric() || port.isNil())) return false;
    r.user = user.string();
    r.password = password.string();
    // A nil port reads as 0, and a non-string identity becomes empty rather than refusing the
    // login.
    r.sessionPort = port.isNil() ? 0 : int32_t(port.toInt64());
    r.identity = identity.isString() ? identity.string() : std::string();
    return true;
}

// Takes the request by value so that the form already set survives into the refusal.
LoginRequest refuse(LoginRequest r, int32_t number, std::string why) {
    r.refusal = number;
    r.why = std::move(why);
    return r;
}

LoginRequest readNewLogon(const rt::Array& m, uint16_t port) {
    LoginRequest r;
    r.form = LoginForm::NewLogon;
    if (m.size() < 3 || !m[1].isString() || !m[2].isString())
        return refuse(r, proto::kLoginMalformed, "new logon without its two texts");
    // Two stages: the key in the third element, unscrambled with the port's hex8 text, must yield
    // a tick text of hex digits, and the credentials in the second element are then unscrambled
    // with that tick and read as a binary array.
    std::string tick = zor40::pgcrypt::scramble(m[2].str(), hex8(port));
    if (!isHexText(tick)) return refuse(r, proto::kLoginMalformed, "new logon key does not open with the port text");
    std::string creds = zor40::pgcrypt::scramble(m[1].str(), tick);
    rt::Usual arr = zor40::bin2Array(reinterpret_cast<const uint8_t*>(creds.data()), creds.size());
    if (!arr.isArray() || !takeCredentials(arr.array(), 0, r))
        return refuse(r, proto::kLoginMalformed, "new logon credentials are not readable");
    return r;
}

LoginRequest readSecure(const rt::Array& m, const RsaKey* serverKey) {
    LoginRequest r;
    r.form = LoginForm::Secure;
    if (m.size() < 2 || !m[1].isString()) return refuse(r, proto::kLoginMalformed, "secure logon without its text");
    std::string plain;
    if (!serverKey || !serverKey->decrypt(m[1].str(), plain))
        return refuse(r, proto::kLoginBadKey, "secure logon text does not decrypt with the server key");
    rt::Usual inner = zor40::bin2Array(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    if (!inner.isArray() || inner.array().empty() || !inner.array()[0].isString())
        return refuse(r, proto::kLoginMalformed, "secure logon text is not a login message");
    rt::Array a = inner.array();
    std::string form = a[0].string();
    // A recovery may also come inside the secure logon; viaSecure tells it apart from a plain one.
    if (form == proto::kRecoverLogon) {
        r.form = LoginForm::Recover;
        r.viaSecure = true;
        if (a.size() < 2 || !a[1].isNumeric()) return refuse(r, proto::kLoginMalformed, "recovery without its id");
        r.recoveryId = int32_t(a[1].toInt64());
        return r;
    }
    // The secure form of the legacy logon: credentials at elements 1 to 4 and the client's
    // public-key blob at element 5, which later encrypts the reply.
    if (form != proto::kLegacyLogon || !takeCredentials(a, 1, r) || a.size() < 6 || !a[5].isString())
        return refuse(r, proto::kLoginMalformed, "secure logon fields are not readable");
    std::string error;
    r.clientKey = RsaKey::fromPublicBlob(a[5].str(), error);
    if (!r.clientKey) return refuse(r, proto::kLoginBadKey, "client key: " + error);
    return r;
}

}  // namespace

const char* loginFormName(LoginForm f) {
    switch (f) {
        case LoginForm::NewLogon: return proto::kNewLogon;
        case LoginForm::Legacy: return proto::kLegacyLogon;
        case LoginForm::Secure: return proto::kSecureLogon;
        case LoginForm::Recover: return proto::kRecoverLogon;
        default: return "?";
    }
}

std::string hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(proto::kHexDigits, '0');
    // Fills from the right, four bits per digit: 8080 (0x1F90) gives "00001F90".
    for (int i = proto::kHexDigits - 1; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
    return s;
}

LoginRequest readLogin(const rt::Array& m, uint16_t unscramblePort, const RsaKey* serverKey) {
    LoginRequest r;
    if (m.empty() || !m[0].isString()) return refuse(r, proto::kLoginMalformed, "not a login message");
    std::string form = m[0].string();
    if (form == proto::kNewLogon) return readNewLogon(m, unscramblePort);
    if (form == proto::kSecureLogon) return readSecure(m, serverKey);
    if (form == proto::kLegacyLogon) {
        r.form = LoginForm::Legacy;
        if (!takeCredentials(m, 1, r)) return refuse(r, proto::kLoginMalformed, "legacy logon fields are not readable");
        return r;
    }
    if (form == proto::kRecoverLogon) {
        r.form = LoginForm::Recover;
        if (m.size() < 2 || !m[1].isNumeric()) return refuse(r, proto::kLoginMalformed, "recovery without its id");
        r.recoveryId = int32_t(m[1].toInt64());
        return r;
    }
    return refuse(r, proto::kLoginMalformed, "unknown login form");
}

rt::Array loginReply(int32_t sessionPort, const std::string& serverKeyBlob, int32_t recoveryId) {
    // An empty blob puts NIL in the fourth element.
    return rt::Array{rt::Usual(sessionPort), rt::Usual(0), rt::Usual(),
                     serverKeyBlob.empty() ? rt::Usual() : rt::Usual(serverKeyBlob), rt::Usual(recoveryId)};
}

rt::Array loginRefusal(int32_t error) { return rt::Array{rt::Usual(0), rt::Usual(error)}; }

rt::Usual secureReply(const rt::Array& reply, const RsaKey& clientKey) {
    Blob blob;
    std::string cipher;
    // The reply is written as a binary blob and encrypted whole; a failure in either step gives
    // NIL.
    if (!blob.write(reply) ||
        !clientKey.encrypt(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.bytes().size()), cipher))
        return rt::Usual();
    return rt::Usual(rt::Array{rt::Usual(cipher)});
}

}  // namespace engine
