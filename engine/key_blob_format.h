// The public-key blob that the client's CryptoAPI class exports and imports,
// and that travels in the secure logon and the login reply: a blob header, an
// RSA public-key header, then the modulus. Every integer is little-endian, the
// modulus too. Ciphertext in this world is little-endian as well: each RSA
// block is the reverse of the big-endian block that PKCS #1 defines. Only the
// server's RSA key code includes this.
#pragma once
#include <cstddef>
#include <cstdint>

namespace engine::keyblob {

// Blob header: u8 type, u8 version, u16 reserved, u32 algorithm id.
inline constexpr size_t kOffsetType = 0;
inline constexpr size_t kOffsetVersion = 1;
inline constexpr size_t kOffsetReserved = 2;
inline constexpr size_t kOffsetAlgorithm = 4;
inline constexpr uint8_t kPublicKeyBlob = 0x06;
inline constexpr uint8_t kBlobVersion = 0x02;
inline constexpr uint32_t kAlgRsaKeyExchange = 0x0000A400;
inline constexpr uint32_t kAlgRsaSignature = 0x00002400;

// RSA public-key header: u32 magic "RSA1", u32 modulus bits, u32 public exponent.
inline constexpr size_t kOffsetMagic = 8;
inline constexpr size_t kOffsetBitLength = 12;
inline constexpr size_t kOffsetExponent = 16;
inline constexpr uint32_t kMagicRsa1 = 0x31415352;

// The modulus follows, bit length / 8 bytes, least significant byte first.
inline constexpr size_t kOffsetModulus = 20;

// Key sizes the server accepts from a peer.
inline constexpr uint32_t kMinBits = 512;
inline constexpr uint32_t kMaxBits = 16384;

// PKCS #1 v1.5 padding takes 11 bytes of every block.
inline constexpr size_t kPaddingBytes = 11;

}  // namespace engine::keyblob
