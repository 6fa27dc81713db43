/*
 * Wraps an OpenSSL EVP_PKEY that comes from generating a pair, from reading a PEM private key, or
 * from rebuilding a public key out of a little-endian blob laid out by key_blob_format.h.
 * publicBlob writes that same layout back. encrypt and decrypt make a new PKCS #1 v1.5 context on
 * each call and byte-reverse every block. Failures come back as false or as a null key with a
 * text.
 */
#include "engine/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/key_blob_format.h"

namespace engine {
namespace {

using namespace keyblob;

// Takes the oldest queued OpenSSL error and clears the queue, so a later message does not pick up
// leftovers. With no queued error only `what` is answered.
std::string sslError(const char* what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = what;
    if (code) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    return text;
}

// Four-byte reads and writes in little-endian order, whatever the host's byte order.
uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Owning handles, so every early return frees the BIGNUMs and contexts.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// A context for one direction with PKCS #1 v1.5 padding.
Ctx paddedContext(EVP_PKEY* key, bool encrypting) {
    // A new context per call keeps per-operation state off the shared key.
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) return nullptr;
    int ok = encrypting ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return nullptr;
    return ctx;
}

}  // namespace

RsaKey::~RsaKey() { EVP_PKEY_free(key_); }

std::shared_ptr<RsaKey> RsaKey::generate(unsigned bits, std::string& error) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits));
    if (!key) {
        error = sslError("RSA key generation failed");
        return nullptr;
    }
    // A generated key holds its private half.
    return std::shared_ptr<RsaKey>(new RsaKey(key, true));
}

std::shared_ptr<RsaKey> RsaKey::loadPem(const std::filesystem::path& file, std::string& error) {
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) {
        error = "cannot open key file " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!key) {
        error = sslError(("no private key in " + file.string()).c_str());
        return nullptr;
    }
    // A private key that is not RSA is freed here, since no RsaKey will own it.
    if (!EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        error = "the key in " + file.string() + " is not an RSA key";
        return nullptr;
    }
    return std::shared_ptr<RsaKey>(new RsaKey(key, true));
}

std::shared_ptr<RsaKey> RsaKey::fromPublicBlob(std::string_view blob, std::string& error) {
    auto* p = reinterpret_cast<const uint8_t*>(blob.data());
    // The fixed header must be present before any field is read; the modulus length is checked
    // only once the bit length is known.
    if (blob.size() < kOffsetModulus) {
        error = "public key blob too short";
        return nullptr;
    }
    uint32_t alg = getU32(p + kOffsetAlgorithm);
    if (p[kOffsetType] != kPublicKeyBlob || getU32(p + kOffsetMagic) != kMagicRsa1 ||
        (alg != kAlgRsaKeyExchange && alg != kAlgRsaSignature)) {
        error = "not an RSA public key blob";
        return nullptr;
    }
    uint32_t bits = getU32(p + kOffsetBitLength);
    uint32_t exponent = getU32(p + kOffsetExponent);
    // The bit length must be whole bytes within the format's limits, and the exponent must be odd
    // and at least 3.
    if (bits < kMinBits || bits > kMaxBits || bits % 8 || exponent < 3 || exponent % 2 == 0) {
        error = "public key blob with unusable key sizes";
        return nullptr;
    }
    if (blob.size() < kOffsetModulus + bits / 8) {
        error = "public key blob shorter than its modulus";
        return nullptr;
    }
    // The modulus is stored least significant byte first; bits / 8 bytes are read, for example 256
    // for a 2048-bit key.
    Bn n(BN_lebin2bn(p + kOffsetModulus, int(bits / 8), nullptr));
    Bn e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), exponent)) {
        error = sslError("public key blob");
        return nullptr;
    }
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    // params is built only when both pushes succeed; a null params makes ok false below.
    if (bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get()) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get()))
        params = OSSL_PARAM_BLD_to_param(bld);
    OSSL_PARAM_BLD_free(bld);
    EVP_PKEY* key = nullptr;
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    bool ok = params && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0 &&
              EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
    OSSL_PARAM_free(params);
    if (!ok || !key) {
        EVP_PKEY_free(key);
        error = sslError("public key blob not usable");
        return nullptr;
    }
    // Only the public half exists, so decrypt refuses this key.
    return std::shared_ptr<RsaKey>(new RsaKey(key, false));
}

bool RsaKey::savePem(const std::filesystem::path& file, std::string& error) const {
    // A bare file name uses the current folder. The temporary file then lies beside the target, so
    // the rename stays on one file system.
    std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::string tmpl = (dir / (file.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the six X characters with a unique suffix and creates the file for its
    // owner only.
    int fd = mkstemp(tmpl.data());  // mode 0600
    if (fd < 0) {
        error = "cannot create a file beside " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    FILE* f = fdopen(fd, "wb");
    bool ok = f && PEM_write_PrivateKey(f, key_, nullptr, nullptr, 0, nullptr, nullptr);
    // fclose also closes fd; when fdopen failed, the descriptor is closed directly. A failed close
    // counts as a failed write.
    if (f) ok = (fclose(f) == 0) && ok;
    else close(fd);
    if (ok && std::rename(tmpl.c_str(), file.c_str()) == 0) return true;
    error = "cannot write key file " + file.string();
    // Any failure removes the temporary file; the target is replaced only by a completely written
    // file.
    unlink(tmpl.c_str());
    return false;
}

size_t RsaKey::blockBytes() const { return size_t(EVP_PKEY_get_size(key_)); }

std::string RsaKey::publicBlob() const {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_E, &e);
    Bn nOwned(n), eOwned(e);
    if (!n || !e) return {};
    // The bit length is written as the byte count times eight, so it always passes
    // fromPublicBlob's whole-byte check. Header bytes not set below stay zero from the string's
    // construction.
    uint32_t modulusBytes = uint32_t(BN_num_bytes(n));
    std::string blob(kOffsetModulus + modulusBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(blob.data());
    p[kOffsetType] = kPublicKeyBlob;
    p[kOffsetVersion] = kBlobVersion;
    putU32(p + kOffsetAlgorithm, kAlgRsaKeyExchange);
    putU32(p + kOffsetMagic, kMagicRsa1);
    putU32(p + kOffsetBitLength, modulusBytes * 8);
    putU32(p + kOffsetExponent, uint32_t(BN_get_word(e)));
    BN_bn2lebinpad(n, p + kOffsetModulus, int(modulusBytes));
    return blob;
}

bool RsaKey::encrypt(std::string_view plain, std::string& out) const {
    out.clear();
    const size_t block = blockBytes();
    // A block no larger than the padding leaves no room for data.
    if (block <= kPaddingBytes) return false;
    const size_t chunk = block - kPaddingBytes;
    Ctx ctx = paddedContext(key_, true);
    if (!ctx) return false;
    std::vector<uint8_t> buf(block);
    // Example: with a 256-byte block and a chunk of c bytes, a text of 2c + 1 bytes gives three
    // blocks, the last carrying one byte. An empty text gives no blocks and true.
    for (size_t off = 0; off < plain.size(); off += chunk) {
        size_t n = std::min(chunk, plain.size() - off);
        size_t outLen = block;
        // outLen must equal block, so each output piece is exactly one block and decrypt can split
        // on block boundaries.
        if (EVP_PKEY_encrypt(ctx.get(), buf.data(), &outLen, reinterpret_cast<const uint8_t*>(plain.data() + off), n) <=
                0 ||
            outLen != block) {
            // The error queue is cleared, so a later sslError does not report this failure.
            ERR_clear_error();
            out.clear();
            return false;
        }
        // Each block is appended byte-reversed, giving little-endian order.
        out.append(buf.rbegin(), buf.rend());
    }
    return true;
}

bool RsaKey::decrypt(std::string_view cipher, std::string& out) const {
    out.clear();
    const size_t block = blockBytes();
    // Only a key with its private half decrypts. A length that is not a whole number of blocks is
    // refused before any work.
    if (!private_ || block == 0 || cipher.size() % block) return false;
    Ctx ctx = paddedContext(key_, false);
    if (!ctx) return false;
    std::vector<uint8_t> in(block), buf(block);
    for (size_t off = 0; off < cipher.size(); off += block) {
        // Each block is reversed back to big-endian order before decryption, undoing encrypt's
        // reversal.
        std::reverse_copy(cipher.begin() + off, cipher.begin() + off + block, in.begin());
        size_t outLen = block;
        if (EVP_PKEY_decrypt(ctx.get(), buf.data(), &outLen, in.data(), block) <= 0) {
            ERR_clear_error();
            out.clear();
            return false;
        }
        // outLen is the unpadded length, so each block adds at most the block size minus the
        // padding bytes.
        out.append(reinterpret_cast<const char*>(buf.data()), outLen);
    }
    return true;
}

}  // namespace engine
