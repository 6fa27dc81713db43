// An RSA key of the CryptoAPI layer (OpenSSL's libcrypto underneath): a public
// key or a key pair with its declared bit length and its algorithm (exchange or
// signature). Numbers go in and out little-endian, as the key blobs hold them.
// Failures throw cryptoerr::CryptoFailure. A key is a value that owns its
// OpenSSL object; copies share it read-only. Thread-safe for concurrent reads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace zor40 {

// Little-endian numbers of a key, each as wide as the blob stores it.
struct RsaNumbers {
    std::string modulus;  // B bytes
    uint32_t publicExponent = 0;
    // Key pairs only:
    std::string prime1, prime2, exponent1, exponent2, coefficient;  // H bytes each
    std::string privateExponent;                                    // B bytes
};

class RsaKey {
public:
    RsaKey() = default;
    // A new key pair of `bits` bits, public exponent 65537.
    static RsaKey generate(uint32_t bits, uint32_t alg);
    // A key from blob numbers; a key pair when `withPrivate`. The numbers are
    // checked (lengths, the modulus's bit length, the pair's consistency).
    static RsaKey fromNumbers(const RsaNumbers& numbers, uint32_t bits, uint32_t alg, bool withPrivate);

    bool empty() const { return !pkey_; }
    bool hasPrivate() const { return hasPrivate_; }
    uint32_t bits() const { return bits_; }
    uint32_t alg() const { return alg_; }
    // Bytes of one RSA block (ciphertext and signature length).
    size_t blockBytes() const { return (bits_ + 7) / 8; }
    // The numbers at blob widths (private ones only for a key pair).
    RsaNumbers numbers() const;
    EVP_PKEY* pkey() const { return pkey_.get(); }

private:
    std::shared_ptr<EVP_PKEY> pkey_;
    bool hasPrivate_ = false;
    uint32_t bits_ = 0;
    uint32_t alg_ = 0;
};

}  // namespace zor40
