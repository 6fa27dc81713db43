// An RSA key as the client's CryptoAPI class speaks it, on OpenSSL's libcrypto:
// the server's own key pair (generated, or read from a PEM file) and the
// public keys that clients send. Texts are encrypted in chunks of B − 11 bytes
// (B the modulus length in bytes) with PKCS #1 v1.5 padding, one B-byte block
// per chunk, each block in little-endian order. Keys are immutable once made;
// every method may run on several threads at once.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace engine {

class RsaKey {
public:
    // A new key pair (public exponent 65537); null with `error` on failure.
    static std::shared_ptr<RsaKey> generate(unsigned bits, std::string& error);
    // The private key of a PEM file.
    static std::shared_ptr<RsaKey> loadPem(const std::filesystem::path& file, std::string& error);
    // A public key from its blob; the blob is checked against its own lengths.
    static std::shared_ptr<RsaKey> fromPublicBlob(std::string_view blob, std::string& error);

    ~RsaKey();
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    // Writes the private key as PEM, readable by the owner only (a new file
    // beside the target, then renamed over it).
    bool savePem(const std::filesystem::path& file, std::string& error) const;
    // The public-key blob (exchange key).
    std::string publicBlob() const;
    bool hasPrivate() const { return private_; }
    size_t blockBytes() const;

    // False when a chunk cannot be encrypted or decrypted; `out` is then empty.
    bool encrypt(std::string_view plain, std::string& out) const;
    // The cipher text must be whole blocks.
    bool decrypt(std::string_view cipher, std::string& out) const;

private:
    RsaKey(EVP_PKEY* key, bool hasPrivate) : key_(key), private_(hasPrivate) {}
    EVP_PKEY* key_;
    bool private_;
};

}  // namespace engine
