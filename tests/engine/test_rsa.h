// The client's side of the RSA exchange, written in the tests on OpenSSL
// directly (not through the server's key code): a key pair, its public-key
// blob (20-byte header, modulus little-endian), and chunked PKCS #1 v1.5 with
// every block reversed into little-endian order.
#pragma once
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/rsa_public_key.h"

namespace tb {

// Owns one EVP_PKEY. The move constructor leaves the copy constructor implicitly deleted, so each
// key has a single owner, which frees it on destruction.
class TestRsa {
public:
    // A null result from keygen is turned into a "no key" exception by the private constructor.
    static TestRsa generate(unsigned bits) { return TestRsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits))); }
    // A public key read from a blob with the layout written out here.
    static TestRsa fromBlob(const std::string& blob) {
        auto* p = reinterpret_cast<const unsigned char*>(blob.data());
        // Reads the 4 bytes at offset o as a little-endian 32-bit word.
        auto le = [p](size_t o) { return uint32_t(p[o]) | uint32_t(p[o + 1]) << 8 | uint32_t(p[o + 2]) << 16 | uint32_t(p[o + 3]) << 24; };
        // The size check comes first, so a blob shorter than 20 bytes throws before any header
        // word is read. Bytes 0 and 1 and the words at 4 and 8 must match what blob() writes.
        if (blob.size() < 20 || p[0] != 6 || p[1] != 2 || le(4) != 0xA400 || le(8) != 0x31415352)
            throw std::runtime_error("not a public key blob");
        uint32_t bits = le(12);
        // The bit count is at offset 12 and the exponent at 16. The length must be exactly 20 +
        // bits / 8, for example 148 bytes for a 1024-bit key.
        if (blob.size() != 20 + bits / 8) throw std::runtime_error("blob length");
        return TestRsa(testcommon::rsaPublicKey(p + 20, bits / 8, le(16)));
    }
    // The moved-from object keeps a null key. Its destructor then passes null to EVP_PKEY_free,
    // which does nothing with it.
    TestRsa(TestRsa&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
    ~TestRsa() { EVP_PKEY_free(key_); }

    // Writes the layout fromBlob reads: bytes 6 and 2, two zero bytes, the two fixed words, the
    // bit count, the exponent, then the modulus little-endian, padded to its byte size.
    std::string blob() const {
        BIGNUM *n = nullptr, *e = nullptr;
        EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_E, &e);
        uint32_t bytes = uint32_t(BN_num_bytes(n));
        std::string out;
        auto put = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
        };
        out += char(6);
        out += char(2);
        out += std::string(2, '\0');
        put(0xA400);
        put(0x31415352);
        put(bytes * 8);
        put(uint32_t(BN_get_word(e)));
        std::string mod(bytes, '\0');
        BN_bn2lebinpad(n, reinterpret_cast<unsigned char*>(mod.data()), int(bytes));
        BN_free(n);
        BN_free(e);
        return out + mod;
    }
    // The modulus size in bytes, for example 128 for a 1024-bit key. Every cipher block has this
    // size.
    size_t block() const { return size_t(EVP_PKEY_get_size(key_)); }

    std::string encrypt(const std::string& plain) const {
        std::string out;
        // PKCS #1 v1.5 padding takes at least 11 bytes of each block. A 1024-bit key therefore
        // takes 117-byte chunks, so 200 bytes of plaintext become two blocks, or 256 bytes of
        // cipher. Empty input gives empty output.
        size_t chunk = block() - 11;
        for (size_t off = 0; off < plain.size(); off += chunk) {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
            EVP_PKEY_encrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            std::vector<unsigned char> buf(block());
            size_t len = buf.size();
            size_t n = std::min(chunk, plain.size() - off);
            if (EVP_PKEY_encrypt(ctx, buf.data(), &len, reinterpret_cast<const unsigned char*>(plain.data() + off), n) <= 0)
                throw std::runtime_error("encrypt");
            EVP_PKEY_CTX_free(ctx);
            // Each block is appended byte-reversed, into the little-endian order the exchange
            // uses.
            out.append(buf.rbegin(), buf.rend());
        }
        return out;
    }
    std::string decrypt(const std::string& cipher) const {
        std::string out;
        // Cuts the cipher into block-sized pieces and reverses each back before OpenSSL decrypts
        // it. The recovered chunks are joined in order.
        for (size_t off = 0; off < cipher.size(); off += block()) {
            std::string in = cipher.substr(off, block());
            std::reverse(in.begin(), in.end());
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
            EVP_PKEY_decrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            std::vector<unsigned char> buf(block());
            size_t len = buf.size();
            if (EVP_PKEY_decrypt(ctx, buf.data(), &len, reinterpret_cast<const unsigned char*>(in.data()), in.size()) <= 0) throw std::runtime_error("decrypt");
            EVP_PKEY_CTX_free(ctx);
            out.append(reinterpret_cast<const char*>(buf.data()), len);
        }
        return out;
    }

private:
    // Every constructor path ends here or in the move constructor, so a live object never starts
    // with a null key.
    explicit TestRsa(EVP_PKEY* k) : key_(k) {
        if (!k) throw std::runtime_error("no key");
    }
    EVP_PKEY* key_;
};

}  // namespace tb
