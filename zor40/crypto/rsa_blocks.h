// RSA PKCS #1 v1.5 as the CryptoAPI does it: one block per call, ciphertext
// and signatures little-endian (the reverse of OpenSSL's byte order), SHA-1
// hashes for signatures. Failures throw cryptoerr::CryptoFailure. Thread-safe.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zor40/crypto/rsa_key.h"

namespace zor40::rsablock {

// Bytes of padding overhead: a plain chunk holds at most blockBytes() - 11.
inline constexpr size_t kPaddingBytes = 11;

using Sha1Digest = std::array<uint8_t, 20>;
Sha1Digest sha1(std::string_view bytes);

// One chunk (at most blockBytes() - 11 bytes) into one block of blockBytes().
std::string encrypt(const RsaKey& key, std::string_view chunk);
// One block of exactly blockBytes() back to its chunk; needs the private key.
std::string decrypt(const RsaKey& key, std::string_view block);
// The signature (blockBytes()) of the data's SHA-1 hash; needs the private key.
std::string sign(const RsaKey& key, std::string_view data);
// Throws kBadSignature when the signature does not match the data.
void verify(const RsaKey& key, std::string_view data, std::string_view signature);

}  // namespace zor40::rsablock
