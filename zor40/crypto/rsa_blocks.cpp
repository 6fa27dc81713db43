/*
 * Single-block RSA PKCS #1 v1.5 operations over OpenSSL's EVP interface. Each call builds its own
 * EVP_PKEY_CTX through context(), so calls share no OpenSSL state. encrypt and sign pad OpenSSL's
 * big-endian result to the key width with fullBlock and then reverse it. decrypt and verify
 * reverse their input before OpenSSL sees it. Signatures cover the SHA-1 digest that sha1
 * computes.
 */
#include "zor40/crypto/rsa_blocks.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

#include "zor40/crypto/crypto_errors.h"

namespace zor40::rsablock {
namespace {

using cryptoerr::CryptoFailure;

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Swaps between the little-endian blocks callers hold and OpenSSL's big-endian ones; bytes 01 02
// become 02 01.
std::string reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

PkeyCtx context(const RsaKey& key) {
    // A default-constructed key fails here, before any OpenSSL call.
    if (key.empty()) throw CryptoFailure(cryptoerr::kNoKey);
    ERR_clear_error();  // nothing of an earlier failure stays queued on this thread
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey(), nullptr));
    if (!ctx) throw CryptoFailure(cryptoerr::kNoMemory);
    return ctx;
}

// Right-aligns an OpenSSL result in a block of the key's width.
std::string fullBlock(std::string out, size_t len, size_t width) {
    // The buffer was sized by the length query, so it is first cut to the real length; a 127-byte
    // result for a 128-byte key gets one leading zero, which ends up last after reversal.
    out.resize(len);
    if (len < width) out.insert(0, width - len, '\0');
    return out;
}

}  // namespace

Sha1Digest sha1(std::string_view data) {
    Sha1Digest d{};
    unsigned int len = 0;
    // Fails unless exactly 20 digest bytes were written.
    if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha1(), nullptr) != 1 || len != d.size())
        throw CryptoFailure(cryptoerr::kInternal);
    return d;
}

std::string encrypt(const RsaKey& key, std::string_view chunk) {
    size_t width = key.blockBytes();
    // For a 1024-bit key the width is 128, so chunks of up to 117 bytes pass and 118 throws
    // kBadLength.
    if (chunk.size() + kPaddingBytes > width) throw CryptoFailure(cryptoerr::kBadLength);
    PkeyCtx ctx = context(key);
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        throw CryptoFailure(cryptoerr::kBadKey);
    size_t len = 0;
    // The first call, with a null buffer, only asks for the output size; the second call fills the
    // buffer.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, bytes(chunk), chunk.size()) != 1)
        throw CryptoFailure(cryptoerr::kBadKey);
    std::string out(len, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), bytes(out), &len, bytes(chunk), chunk.size()) != 1)
        throw CryptoFailure(cryptoerr::kBadData);
    return reversed(fullBlock(std::move(out), len, width));
}

std::string decrypt(const RsaKey& key, std::string_view block) {
    if (!key.hasPrivate()) throw CryptoFailure(cryptoerr::kBadKey);
    if (block.size() != key.blockBytes()) throw CryptoFailure(cryptoerr::kBadLength);
    PkeyCtx ctx = context(key);
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        throw CryptoFailure(cryptoerr::kBadKey);
    // A wrong key must show as an error, not as random plain bytes; libraries
    // that know implicit rejection get it switched off (older ones ignore this).
    EVP_PKEY_CTX_ctrl_str(ctx.get(), "rsa_pkcs1_implicit_rejection", "0");
    // The block arrives little-endian, and OpenSSL wants big-endian.
    std::string in = reversed(block);
    size_t len = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, bytes(in), in.size()) != 1) throw CryptoFailure(cryptoerr::kBadData);
    std::string out(len, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), bytes(out), &len, bytes(in), in.size()) != 1)
        throw CryptoFailure(cryptoerr::kBadData);
    // After padding is stripped, len is the plain length, which is shorter than the size query's
    // answer.
    out.resize(len);
    return out;
}

std::string sign(const RsaKey& key, std::string_view data) {
    if (!key.hasPrivate()) throw CryptoFailure(cryptoerr::kBadKey);
    // The digest is signed rather than the data; setting SHA-1 as the signature digest makes
    // OpenSSL wrap it in its DigestInfo header.
    Sha1Digest h = sha1(data);
    PkeyCtx ctx = context(key);
    if (EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
        throw CryptoFailure(cryptoerr::kBadKey);
    size_t len = 0;
    if (EVP_PKEY_sign(ctx.get(), nullptr, &len, h.data(), h.size()) != 1) throw CryptoFailure(cryptoerr::kBadKey);
    std::string out(len, '\0');
    if (EVP_PKEY_sign(ctx.get(), bytes(out), &len, h.data(), h.size()) != 1) throw CryptoFailure(cryptoerr::kInternal);
    return reversed(fullBlock(std::move(out), len, key.blockBytes()));
}

void verify(const RsaKey& key, std::string_view data, std::string_view signature) {
    // A signature of the wrong length is reported as a mismatch, not as a length error.
    if (signature.size() != key.blockBytes()) throw CryptoFailure(cryptoerr::kBadSignature);
    Sha1Digest h = sha1(data);
    PkeyCtx ctx = context(key);
    if (EVP_PKEY_verify_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
        throw CryptoFailure(cryptoerr::kBadKey);
    std::string sig = reversed(signature);
    // Any result other than 1, whether a mismatch or a malformed block, throws kBadSignature.
    if (EVP_PKEY_verify(ctx.get(), bytes(sig), sig.size(), h.data(), h.size()) != 1)
        throw CryptoFailure(cryptoerr::kBadSignature);
}

}  // namespace zor40::rsablock
