// Reading and writing the RSA key blobs of key_blob_format.h: the public blob
// that travels to the engine server, and the private blob that stays on the
// client, wrapped under the RC4 password key. Blob bytes are held in strings.
// Malformed blobs (short, long, wrong type or magic, inconsistent numbers)
// throw cryptoerr::CryptoFailure(kBadData). Pure functions; thread-safe.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zor40/crypto/rsa_key.h"

namespace zor40::keyblob {

std::string exportPublic(const RsaKey& key);
// The private blob, RC4-wrapped under `wrapKey` after its blob header.
std::string exportPrivate(const RsaKey& key, std::span<const uint8_t> wrapKey);
// A public or private blob; a private one is unwrapped under `wrapKey` first
// when one is given (empty: the blob is taken as it stands).
RsaKey import(std::string_view blob, std::span<const uint8_t> wrapKey);

}  // namespace zor40::keyblob
