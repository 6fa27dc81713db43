// An RSA key of the engine server, on the client library's CryptoAPI layer
// (zor40's key blobs and RSA blocks): the server's own key pair, generated or
// kept in a file as a private-key blob, and the public keys clients send as
// public-key blobs. Texts are encrypted in chunks of B − 11 bytes (B the
// modulus length in bytes), one little-endian PKCS #1 v1.5 block per chunk.
// Keys are immutable once made; every method may run on several threads at once.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zor40/crypto/rsa_key.h"

namespace engine {

class RsaKey {
public:
    // A new exchange key pair (public exponent 65537); null with `error` on failure.
    static std::shared_ptr<RsaKey> generate(unsigned bits, std::string& error);
    // The key pair of a file written by save.
    static std::shared_ptr<RsaKey> load(const std::filesystem::path& file, std::string& error);
    // A public key from its blob; the blob is checked against its own lengths
    // and numbers. Private-key blobs are refused.
    static std::shared_ptr<RsaKey> fromPublicBlob(std::string_view blob, std::string& error);

    explicit RsaKey(zor40::RsaKey key) : key_(std::move(key)) {}

    // Writes the key pair as an unwrapped private-key blob, readable by the
    // owner only (a new file beside the target, then renamed over it).
    bool save(const std::filesystem::path& file, std::string& error) const;
    // The public-key blob.
    std::string publicBlob() const;
    bool hasPrivate() const { return key_.hasPrivate(); }
    size_t blockBytes() const { return key_.blockBytes(); }

    // False when a chunk cannot be encrypted or decrypted; `out` is then empty.
    bool encrypt(std::string_view plain, std::string& out) const;
    // The cipher text must be whole blocks.
    bool decrypt(std::string_view cipher, std::string& out) const;

private:
    zor40::RsaKey key_;
};

}  // namespace engine
