/*
 * Wraps zor40::RsaKey for the server: factory functions turn generation, a key file or a client's
 * public-key blob into a shared key, or into null with an error text built from the CryptoFailure
 * they catch. Copies of private-key bytes in local strings are wiped with OPENSSL_cleanse once
 * used. encrypt and decrypt cut texts into fixed-size pieces and run one RSA block per piece
 * through zor40::rsablock.
 */
#include "engine/login/rsa_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/login/private_file.h"
#include "zor40/crypto/crypto_errors.h"
#include "zor40/crypto/key_blob.h"
#include "zor40/crypto/key_blob_format.h"
#include "zor40/crypto/rsa_blocks.h"

namespace engine {
namespace {

using zor40::cryptoerr::CryptoFailure;

std::string failure(const char* what, const CryptoFailure& f) {
    return std::string(what) + ": " + zor40::cryptoerr::systemText(f.code) + " [" + zor40::cryptoerr::hexCode(f.code) +
           "]";
}

}  // namespace

std::shared_ptr<RsaKey> RsaKey::generate(unsigned bits, std::string& error) {
    try {
        return std::make_shared<RsaKey>(zor40::RsaKey::generate(bits, zor40::keyblob::kAlgRsaKeyExchange));
    } catch (const CryptoFailure& f) {
        error = failure("RSA key generation failed", f);
        return nullptr;
    }
}

std::shared_ptr<RsaKey> RsaKey::load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that cannot be opened or read leaves the input stream failed.
    if (!in) {
        error = "cannot read key file " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string blob = ss.str();
    try {
        auto key = std::make_shared<RsaKey>(zor40::keyblob::import(blob, {}));
        OPENSSL_cleanse(blob.data(), blob.size());
        // A public-key blob also imports; this check keeps it from standing in for the server's
        // pair.
        if (!key->hasPrivate()) {
            error = "the key file " + file.string() + " holds no private key";
            return nullptr;
        }
        return key;
    } catch (const CryptoFailure& f) {
        OPENSSL_cleanse(blob.data(), blob.size());
        error = failure(("no key pair in " + file.string()).c_str(), f);
        return nullptr;
    }
}

std::shared_ptr<RsaKey> RsaKey::fromPublicBlob(std::string_view blob, std::string& error) {
    // The empty check keeps the type byte in range, and testing the type before import refuses
    // private-key blobs.
    if (blob.empty() || uint8_t(blob[zor40::keyblob::kTypeOffset]) != zor40::keyblob::kPublicKeyBlob) {
        error = "not a public-key blob";
        return nullptr;
    }
    try {
        return std::make_shared<RsaKey>(zor40::keyblob::import(blob, {}));
    } catch (const CryptoFailure& f) {
        error = failure("public-key blob not usable", f);
        return nullptr;
    }
}

bool RsaKey::save(const std::filesystem::path& file, std::string& error) const {
    std::string blob;
    try {
        blob = zor40::keyblob::exportPrivate(key_, {});
    } catch (const CryptoFailure& f) {
        error = failure("the key cannot be written", f);
        return false;
    }
    bool ok = replaceFilePrivately(file, blob, error);
    OPENSSL_cleanse(blob.data(), blob.size());
    return ok;
}

std::string RsaKey::publicBlob() const { return zor40::keyblob::exportPublic(key_); }

bool RsaKey::encrypt(std::string_view plain, std::string& out) const {
    out.clear();
    const size_t block = blockBytes();
    if (block <= zor40::rsablock::kPaddingBytes) return false;
    // Each chunk leaves room for PKCS #1 padding: a 2048-bit key has 256-byte blocks, so 245-byte
    // chunks, and 500 bytes become 245, 245 and 10, three blocks, 768 bytes. An empty text gives
    // empty output and true.
    const size_t chunk = block - zor40::rsablock::kPaddingBytes;
    try {
        for (size_t off = 0; off < plain.size(); off += chunk)
            out += zor40::rsablock::encrypt(key_, plain.substr(off, std::min(chunk, plain.size() - off)));
        return true;
    } catch (const CryptoFailure&) {
        out.clear();
        return false;
    }
}

bool RsaKey::decrypt(std::string_view cipher, std::string& out) const {
    out.clear();
    const size_t block = blockBytes();
    // Needs the private part and whole blocks; each block decrypts on its own and the plain texts
    // are joined in order.
    if (!hasPrivate() || block == 0 || cipher.size() % block) return false;
    try {
        for (size_t off = 0; off < cipher.size(); off += block) out += zor40::rsablock::decrypt(key_, cipher.substr(off, block));
        return true;
    } catch (const CryptoFailure&) {
        out.clear();
        return false;
    }
}

}  // namespace engine
