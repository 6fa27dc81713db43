/*
 * Writes RSA keys as little-endian key blobs and reads them back. The exporters build the blob
 * header and the key header, then append the key numbers in blob order; a private blob may be
 * RC4-wrapped from the key header on. import checks the clear header, unwraps a private copy under
 * the given key, checks the magic, bit length and exact size, then cuts the numbers out at fixed
 * lengths and wipes its working copy.
 */
#include "zor40/crypto/key_blob.h"

#include <openssl/crypto.h>

#include "zor40/crypto/crypto_errors.h"
#include "zor40/crypto/key_blob_format.h"
#include "zor40/crypto/rc4.h"

namespace zor40::keyblob {
namespace {

using cryptoerr::CryptoFailure;

void putU32(std::string& out, uint32_t v) {
    // Least significant byte first: 0x00002400 is written as 00 24 00 00.
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}
uint32_t getU32(std::string_view b, size_t at) {
    uint32_t v = 0;
    // Reads the bytes from the highest index down, undoing putU32; the caller must supply at least
    // at + 4 bytes.
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    return v;
}

std::string header(uint8_t type, uint32_t alg, uint32_t magic, uint32_t bits, uint32_t pubExp) {
    std::string out;
    out += char(type);
    out += char(kBlobVersion);
    out += '\0';
    out += '\0';
    putU32(out, alg);
    putU32(out, magic);
    putU32(out, bits);
    putU32(out, pubExp);
    return out;
}

void wrap(std::string& blob, std::span<const uint8_t> wrapKey) {
    Rc4 rc4(wrapKey);
    // The first kHeaderSize bytes stay in the clear, and RC4 is its own inverse, so this same call
    // both wraps and unwraps.
    rc4.apply(reinterpret_cast<uint8_t*>(blob.data()) + kHeaderSize, blob.size() - kHeaderSize);
}

// Takes `n` bytes at `at`, moving on.
std::string take(std::string_view blob, size_t& at, size_t n) {
    std::string out(blob.substr(at, n));
    at += n;
    return out;
}

}  // namespace

std::string exportPublic(const RsaKey& key) {
    RsaNumbers n = key.numbers();
    return header(kPublicKeyBlob, key.alg(), kMagicPublic, key.bits(), n.publicExponent) + n.modulus;
}

std::string exportPrivate(const RsaKey& key, std::span<const uint8_t> wrapKey) {
    if (!key.hasPrivate()) throw CryptoFailure(cryptoerr::kBadKeyState);
    RsaNumbers n = key.numbers();
    std::string blob = header(kPrivateKeyBlob, key.alg(), kMagicPrivate, key.bits(), n.publicExponent);
    blob += n.modulus + n.prime1 + n.prime2 + n.exponent1 + n.exponent2 + n.coefficient + n.privateExponent;
    if (!wrapKey.empty()) wrap(blob, wrapKey);
    return blob;
}

RsaKey import(std::string_view blob, std::span<const uint8_t> wrapKey) {
    // Twenty bytes cover both headers, so the fixed-offset reads that follow stay in range.
    if (blob.size() < kKeyDataOffset) throw CryptoFailure(cryptoerr::kBadData);
    uint8_t type = uint8_t(blob[kTypeOffset]);
    if (type != kPublicKeyBlob && type != kPrivateKeyBlob) throw CryptoFailure(cryptoerr::kBadData);
    if (uint8_t(blob[kVersionOffset]) != kBlobVersion) throw CryptoFailure(cryptoerr::kBadVersion);
    uint32_t alg = getU32(blob, kAlgOffset);
    if (alg != kAlgRsaKeyExchange && alg != kAlgRsaSignature) throw CryptoFailure(cryptoerr::kBadAlgorithm);
    bool isPrivate = type == kPrivateKeyBlob;

    std::string plain(blob);
    // Only the copy is unwrapped, and the magic and bit length are read after this because they
    // lie in the wrapped part.
    if (isPrivate && !wrapKey.empty()) wrap(plain, wrapKey);
    uint32_t magic = getU32(plain, kMagicOffset);
    uint32_t bits = getU32(plain, kBitLengthOffset);
    // A wrong password shows here: the unwrapped magic is noise.
    if (magic != (isPrivate ? kMagicPrivate : kMagicPublic) || bits < kMinBits || bits > kMaxBits ||
        plain.size() != (isPrivate ? privateBlobSize(bits) : publicBlobSize(bits))) {
        // The size must match exactly: at 1024 bits B is 128 and H is 64, so a public blob is 20 +
        // 128 = 148 bytes and a private blob is 20 + 256 + 320 = 596. The copy is wiped before
        // throwing since it may hold unwrapped key bytes.
        OPENSSL_cleanse(plain.data(), plain.size());
        throw CryptoFailure(cryptoerr::kBadData);
    }
    RsaNumbers n;
    n.publicExponent = getU32(plain, kPubExpOffset);
    // Each take advances at, so the numbers come out in the order exportPrivate appended them.
    size_t at = kKeyDataOffset, b = modulusBytes(bits), h = halfBytes(bits);
    n.modulus = take(plain, at, b);
    if (isPrivate) {
        n.prime1 = take(plain, at, h);
        n.prime2 = take(plain, at, h);
        n.exponent1 = take(plain, at, h);
        n.exponent2 = take(plain, at, h);
        n.coefficient = take(plain, at, h);
        n.privateExponent = take(plain, at, b);
    }
    // Runs once every number has been copied out by take, so no unwrapped bytes stay in plain.
    OPENSSL_cleanse(plain.data(), plain.size());
    return RsaKey::fromNumbers(n, bits, alg, isPrivate);
}

}  // namespace zor40::keyblob
