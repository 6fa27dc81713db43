// Helpers of the CryptoAPI tests: a fixed 512-bit RSA key written out as
// printed numbers (big-endian), key blobs laid out by hand from the CryptoAPI
// layout, the password-key wrap, and OpenSSL's own RSA in its big-endian order
// (through its API and its command line) to cross-check the results.
#pragma once
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/common/rsa_public_key.h"
#include "test_support.h"
#include "zor40/crypto/rc4.h"

namespace ct {

// The fixed key, as OpenSSL prints it (most significant byte first).
inline constexpr const char* kModulus =
    "D6B566F433DA2844F6B4AD30E16D5B07F1DAA2941E3B429D9E95B754234B3494"
    "4542DFD4A8D5931312E86DEAC3934A58520DB0811CD3331FF3A99E27831A1445";
inline constexpr const char* kPrivateExponent =
    "CC62AE78B48B6D5E08C30142D0B4BABD1B5B96FC0CB338BCB663AABAAB4641EB"
    "4B62FAAF32417A6503B4E47B2A6D5E9F6C06A346DB78A15C47AFE7FB71D444C1";
inline constexpr const char* kPrime1 = "FC186A91D69906A729FF9EF4A85FDFD8BF0B1F886B23E12E81CCAB1984D78F29";
inline constexpr const char* kPrime2 = "DA08BE57E6AD644560AEAB64612BD849B591BF7966A25B9D8C808C6BC44DABBD";
inline constexpr const char* kExponent1 = "4BC63F0A3519EC210503BBD0C867810E526652851BC73E214F8CA8855423C2F9";
inline constexpr const char* kExponent2 = "5FC63F767549ED25DC965D8B3674000A40CBC90416E572C0FE1AE993DD231131";
inline constexpr const char* kCoefficient = "C1B5A3ABB19A1D9CC4C4FCA9483124C634F6E3E633E762570C64F67E73CC29E0";
// The same key for OpenSSL.
inline constexpr const char* kKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8wggE7AgEAAkEA1rVm9DPaKET2tK0w\n"
    "4W1bB/HaopQeO0KdnpW3VCNLNJRFQt/UqNWTExLoberDk0pYUg2wgRzTMx/zqZ4n\n"
    "gxoURQIDAQABAkEAzGKueLSLbV4IwwFC0LS6vRtblvwMszi8tmOquqtGQetLYvqv\n"
    "MkF6ZQO05HsqbV6fbAajRtt4oVxHr+f7cdREwQIhAPwYapHWmQanKf+e9Khf39i/\n"
    "Cx+IayPhLoHMqxmE148pAiEA2gi+V+atZEVgrqtkYSvYSbWRv3lmoludjICMa8RN\n"
    "q70CIEvGPwo1GewhBQO70MhngQ5SZlKFG8c+IU+MqIVUI8L5AiBfxj92dUntJdyW\n"
    "XYs2dAAKQMvJBBblcsD+GumT3SMRMQIhAMG1o6uxmh2cxMT8qUgxJMY09uPmM+di\n"
    "Vwxk9n5zzCng\n"
    "-----END PRIVATE KEY-----\n";
// `openssl dgst -sha1 -sign` of "abc" with the fixed key.
inline constexpr const char* kSignatureOfAbc =
    "C6E1C902437C5D4C0DE4E21C85725BF204E25B0D018691F2A91AE113115F25B5"
    "0FF21F2B4BFB94F07EA0DE5270BE0162FC05D62A8C2EA3093D34162C9E21AFBF";

// Blob headers written out byte by byte: type, version, reserved, algorithm,
// magic, bit length 512, public exponent 65537.
inline constexpr const char* kPublicExchangeHeader = "06 02 0000 00A40000 52534131 00020000 01000100";
inline constexpr const char* kPublicSignatureHeader = "06 02 0000 00240000 52534131 00020000 01000100";
inline constexpr const char* kPrivateExchangeHeader = "07 02 0000 00A40000 52534132 00020000 01000100";
inline constexpr const char* kPrivateSignatureHeader = "07 02 0000 00240000 52534132 00020000 01000100";

inline std::string bytes(std::string_view hex) {
    std::vector<uint8_t> v = zt::fromHex(hex);
    return std::string(v.begin(), v.end());
}
inline std::string reversed(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}
// A printed number in the blob's little-endian order.
inline std::string le(std::string_view hex) { return reversed(bytes(hex)); }
inline std::string hexOf(std::string_view s) {
    return zt::toHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline std::string handPublicBlob(const char* header = kPublicExchangeHeader) { return bytes(header) + le(kModulus); }
inline std::string handPrivateBlob(const char* header = kPrivateExchangeHeader) {
    return bytes(header) + le(kModulus) + le(kPrime1) + le(kPrime2) + le(kExponent1) + le(kExponent2) +
           le(kCoefficient) + le(kPrivateExponent);
}

// The password key: the first 5 bytes of the password's SHA-1 hash, then 11
// bytes of salt, zeros for an exchange key and the next hash bytes for a
// signature key; it RC4-encrypts the private blob after its 8-byte header.
inline std::string wrapped(std::string blob, std::string_view password, bool signatureKey) {
    unsigned char hash[20];
    unsigned int n = 0;
    EVP_Digest(password.data(), password.size(), hash, &n, EVP_sha1(), nullptr);
    uint8_t key[16] = {};
    std::copy_n(hash, signatureKey ? 16 : 5, key);
    zor40::Rc4 rc4(key);
    rc4.apply(reinterpret_cast<uint8_t*>(blob.data()) + 8, blob.size() - 8);
    return blob;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey fixedKey() {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(kKeyPem, -1), BIO_free);
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// A public key from a public blob of ours, read field by field (little-endian).
inline Pkey publicKeyFromBlob(const std::string& blob) {
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(blob[at])) | uint32_t(uint8_t(blob[at + 1])) << 8 |
               uint32_t(uint8_t(blob[at + 2])) << 16 | uint32_t(uint8_t(blob[at + 3])) << 24;
    };
    uint32_t bits = u32(12);
    return Pkey(testcommon::rsaPublicKey(reinterpret_cast<const unsigned char*>(blob.data()) + 20, bits / 8, u32(16)));
}

// OpenSSL's PKCS #1 v1.5 results, most significant byte first ("<failed>" when it refuses).
inline std::string opensslRsa(EVP_PKEY* key, std::string_view in, bool encrypting) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    auto run = encrypting ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    (encrypting ? EVP_PKEY_encrypt_init : EVP_PKEY_decrypt_init)(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    auto bytes = reinterpret_cast<const unsigned char*>(in.data());
    run(ctx, nullptr, &len, bytes, in.size());
    std::string out(len, '\0');
    int ok = run(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, bytes, in.size());
    EVP_PKEY_CTX_free(ctx);
    return ok == 1 ? out.substr(0, len) : std::string("<failed>");
}
inline std::string opensslEncrypt(EVP_PKEY* key, std::string_view plain) { return opensslRsa(key, plain, true); }
inline std::string opensslDecrypt(EVP_PKEY* key, std::string_view cipher) { return opensslRsa(key, cipher, false); }
inline bool opensslVerify(EVP_PKEY* key, std::string_view data, std::string_view signature) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    int ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key) == 1 &&
             EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

// Runs the openssl command with the arguments (no shell); answers its exit code.
inline int runOpenssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = os::startProcess(argv);
    if (pid == 0) return -1;
    int code = -1;
    if (os::waitProcess(pid, 120000, &code) != os::WaitResult::Exited) return -1;
    return code;
}

// A test with a CryptoAPI session open in a private working folder.
class CryptoSession : public zt::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        ASSERT_TRUE(api.sessionStart());
    }
    void TearDown() override {
        api.sessionEnd();
        InTempDir::TearDown();
    }
    // The fixed key pair as the working key (and the container's key of its kind).
    void importFixed(bool exchange = true) {
        const char* header = exchange ? kPrivateExchangeHeader : kPrivateSignatureHeader;
        zor40::CryptoAPI::setValuePublicPrivateKey(wrapped(handPrivateBlob(header), "pw", !exchange));
        ASSERT_TRUE(api.importPrivateKey("pw", exchange)) << api.errorString();
    }
    zor40::CryptoAPI api;
};

inline void writeFile(const std::filesystem::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), std::streamsize(data.size()));
}

}  // namespace ct
