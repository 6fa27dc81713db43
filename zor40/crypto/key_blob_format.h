// The RSA key blobs that travel to the engine server and that a Windows
// CryptoAPI peer reads: a blob header, an RSA key header and the key numbers,
// every integer little-endian (the reverse of the big-endian order of most
// libraries). Included only by the blob reader and writer.
//
// Public-key blob:  header (type 6), key header ("RSA1"), modulus[B]
// Private-key blob: header (type 7), key header ("RSA2"), modulus[B], prime1[H],
//                   prime2[H], exponent1[H], exponent2[H], coefficient[H],
//                   private exponent[B]
// with B = (bit length + 7) / 8 and H = (bit length + 15) / 16.
//
// A private blob wrapped under a password key keeps its 8-byte blob header in
// the clear; everything from the key header on is RC4-encrypted.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zor40::keyblob {

// Blob header, 8 bytes.
inline constexpr size_t kTypeOffset = 0;      // u8: kPublicKeyBlob or kPrivateKeyBlob
inline constexpr size_t kVersionOffset = 1;   // u8: kBlobVersion
inline constexpr size_t kReservedOffset = 2;  // u16: 0
inline constexpr size_t kAlgOffset = 4;       // u32: key algorithm (kAlgRsaKeyExchange, kAlgRsaSignature)
inline constexpr size_t kHeaderSize = 8;

// RSA key header, 12 bytes after the blob header.
inline constexpr size_t kMagicOffset = 8;      // u32: kMagicPublic or kMagicPrivate
inline constexpr size_t kBitLengthOffset = 12; // u32: modulus length in bits
inline constexpr size_t kPubExpOffset = 16;    // u32: public exponent
inline constexpr size_t kKeyDataOffset = 20;   // the key numbers start here

inline constexpr uint8_t kPublicKeyBlob = 0x06;
inline constexpr uint8_t kPrivateKeyBlob = 0x07;
inline constexpr uint8_t kBlobVersion = 0x02;

inline constexpr uint32_t kAlgRsaKeyExchange = 0x0000A400;
inline constexpr uint32_t kAlgRsaSignature = 0x00002400;
// The algorithm of the password key that wraps private blobs.
inline constexpr uint32_t kAlgRc4 = 0x00006801;

inline constexpr uint32_t kMagicPublic = 0x31415352;   // "RSA1"
inline constexpr uint32_t kMagicPrivate = 0x32415352;  // "RSA2"

// Modulus lengths accepted in a blob and for new keys.
inline constexpr uint32_t kMinBits = 512;
inline constexpr uint32_t kMaxBits = 16384;

inline constexpr size_t modulusBytes(uint32_t bits) { return (bits + 7) / 8; }
inline constexpr size_t halfBytes(uint32_t bits) { return (bits + 15) / 16; }
inline constexpr size_t publicBlobSize(uint32_t bits) { return kKeyDataOffset + modulusBytes(bits); }
inline constexpr size_t privateBlobSize(uint32_t bits) {
    return kKeyDataOffset + 2 * modulusBytes(bits) + 5 * halfBytes(bits);
}

}  // namespace zor40::keyblob
