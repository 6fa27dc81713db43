/*
 * Implements CryptoAPI over one process-wide SessionState, guarded by one recursive mutex, so
 * every object shares one context, one set of keys and one set of blobs. sessionStart opens the
 * context, and most operations fail with kBadUid until it has run. Keys are generated or imported
 * into the working key. Public blobs are exported as they are, and private blobs only when wrapped
 * with an RC4 key derived from a password. Encryption and decryption work in RSA blocks of the
 * working key, and a successful pass drops the password key. Failures go through recordError into
 * the object's error text and the trace, except key generation and export, which raise through the
 * runtime error block once the lock is released.
 */
#include "zor40/crypto/crypto_api.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "zor40/crypto/crypto_errors.h"
#include "zor40/crypto/key_blob.h"
#include "zor40/crypto/key_blob_format.h"
#include "zor40/crypto/rsa_blocks.h"
#include "zor40/crypto/rsa_key.h"
#include "zor40/crypto/session_key.h"
#include "zor40/crypto/signed_file.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

using cryptoerr::CryptoFailure;
using cryptoerr::hexCode;
using cryptoerr::systemText;

// The two keyKind values; 0 means no kind was chosen since the last clear.
constexpr int kExchangeKind = 1;
constexpr int kSignatureKind = 2;
// Used when the upper 16 bits of the flags are zero.
constexpr uint32_t kDefaultKeyBits = 1024;
// The password key: 40 bits of the hash, then 11 bytes of salt (zeros, or the
// next hash bytes for a signature key), as the base provider lays out RC4 keys.
constexpr size_t kPasswordKeyBits = 5;
// 5 bytes of hash plus 11 bytes of salt make a 16-byte key.
constexpr size_t kPasswordSaltBytes = 11;
using PasswordKey = std::array<uint8_t, kPasswordKeyBits + kPasswordSaltBytes>;

// Used for both failures caused by a missing context.
const char* const kNoHashObject = "DLL error code shown above. Could not create a Hash Object (CryptCreateHash API)";

// Everything one session holds, shared by all objects of the process.
struct SessionState {
    // Set by sessionStart and cleared by releaseContext.
    bool context = false;
    std::string provider;
    // The context's key container: the pair of each kind, in memory only.
    RsaKey exchangeKey, signatureKey;
    // The key that encrypt, decrypt and verification use.
    RsaKey working;
    std::optional<PasswordKey> passwordKey;
    // Decides in sessionKeyFromPassword whether the salt comes from the hash.
    int keyKind = 0;
    std::string publicBlob, privateBlob, signature;

    void destroyPasswordKey() {
        // The key bytes are cleansed before the optional is emptied, so they do not linger in
        // memory.
        if (passwordKey) OPENSSL_cleanse(passwordKey->data(), passwordKey->size());
        passwordKey.reset();
    }
    // Blobs, keyKind and the signature survive this, so they outlive sessionEnd; clear also wipes
    // them.
    void releaseContext() {
        destroyPasswordKey();
        working = RsaKey();
        exchangeKey = RsaKey();
        signatureKey = RsaKey();
        context = false;
        provider.clear();
    }
    void clear() {
        releaseContext();
        keyKind = 0;
        wipeSecret(publicBlob);
        wipeSecret(privateBlob);
        signature.clear();
    }
    std::span<const uint8_t> wrapKey() const {
        // The span points into passwordKey and is valid only until destroyPasswordKey runs.
        return passwordKey ? std::span<const uint8_t>(*passwordKey) : std::span<const uint8_t>();
    }
    // A key pair generated or imported into the context lands in its container.
    void keep(const RsaKey& key) {
        // A public-only key is not stored in the container.
        if (!key.hasPrivate()) return;
        (key.alg() == keyblob::kAlgRsaSignature ? signatureKey : exchangeKey) = key;
    }
};

// Recursive because locked methods call one another, for example exportKeyPair calling
// sessionKeyFromPassword and importKeyPair calling either import.
std::recursive_mutex& sessionMutex() {
    static std::recursive_mutex m;
    return m;
}
SessionState& state() {
    static SessionState s;
    return s;
}
// Stays 0 until initCryptoEngine runs, and until then every password derivation fails with
// kBadAlgorithm.
std::atomic<uint32_t> passwordKeyAlg{0};

// The password as a zero-terminated text.
std::string_view upToNul(std::string_view s) { return s.substr(0, std::min(s.find('\0'), s.size())); }

// An empty name, a failed open, a negative size or a short read all answer nullopt; the handle is
// closed in each case once opened.
std::optional<std::string> readWholeFile(std::string_view name) {
    if (name.empty()) return std::nullopt;
    int h = os::FOpen(name, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return std::nullopt;
    std::string data;
    int64_t size = os::FSize(h);
    bool ok = size >= 0 && os::FRead(h, data, size_t(size)) == size_t(size);
    os::FClose(h);
    if (!ok) return std::nullopt;
    return data;
}

bool replaceFile(std::string_view name, std::string_view data) {
    // Any existing file is erased first; false when the create fails, the write is short or the
    // close fails, and the close is attempted even after a short write.
    if (os::fileExists(name)) os::FErase(name);
    int h = os::FCreate(name);
    if (h == os::F_ERROR) return false;
    bool ok = os::FWrite(h, data) == data.size();
    return os::FClose(h) && ok;
}

// Generate_KeyPair and Export_KeyPair report through the error block, after the
// session lock is released (the block may call back into the class).
void raiseCryptoError(const char* routine, uint32_t code) {
    rt::ErrorInfo info;
    info.gencode = rt::EG_CREATE;
    info.subcode = int(int32_t(code));
    info.subsystem = kCryptoApiClass;
    info.operation = routine;
    // Reads as routine, the hexadecimal code in brackets, then the system text.
    info.description = std::string(routine) + " [" + hexCode(code) + "] " + systemText(code);
    info.canDefault = true;
    rt::Raise(info);
}

}  // namespace

CryptoSessionLock::CryptoSessionLock() : lock_(sessionMutex()) {}
CryptoSessionLock::~CryptoSessionLock() = default;

// Must run before any password can produce a key.
void initCryptoEngine() { passwordKeyAlg.store(keyblob::kAlgRc4); }

void CryptoAPI::recordError(std::string_view text) {
    rt::CallFrame frame("CRYPTOAPI:MESSAGEBOX");
    std::string s;
    // Collects procedure names from level 0 upward until an empty name, one per line, then a blank
    // line before the text.
    for (int level = 0;; ++level) {
        std::string name = rt::ProcName(level);
        if (name.empty()) break;
        s += name + "\r\n";
    }
    s += "\r\n";
    s += text;
    // importPrivateKey checks this flag.
    inError_ = true;
    errorString_ = std::move(s);
    xqOut(std::string_view("******* ERROR *******"));
    xqOut(errorString_);
}

bool CryptoAPI::sessionStart() {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:SESSIONSTART");
    SessionState& st = state();
    // Wipes the keys and blobs of any earlier session before marking the new context; always
    // answers true.
    st.clear();
    st.context = true;
    st.provider = kBaseProvider;
    xqOut("Start:Session provider: " + st.provider);
    return true;
}

void CryptoAPI::hwTokenStart() {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:HWTOKENSTART");
    // Leaves no context, so later operations fail with kBadUid.
    state().clear();
    // No smart-card provider exists here: the acquisition fails as on a machine without a reader.
    uint32_t code = cryptoerr::kNoCardReader;
    xqOut("CryptAcquireContext Error " + hexCode(code));
    recordError(std::string("Error during CryptAcquireContext for a new key container.\r\n") +
                "A container with this name probably already exists.\r\n" + kSmartCardProvider + "\r\n" +
                hexCode(code));
}

void CryptoAPI::sessionEnd() {
    CryptoSessionLock lock;
    state().releaseContext();
}

// Only the text before the first NUL is hashed, so "abc\0def" hashes "abc".
bool CryptoAPI::sessionKeyFromPassword(std::string_view password) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:SESSIONKEYFROMPASSWORD");
    SessionState& st = state();
    if (!st.context) {
        xqOut("Error " + hexCode(cryptoerr::kBadUid));
        recordError(kNoHashObject);
        return false;
    }
    rsablock::Sha1Digest hash = rsablock::sha1(upToNul(password));
    // The old key is destroyed before the algorithm check, so a failure leaves no password key.
    st.destroyPasswordKey();
    if (passwordKeyAlg.load() != keyblob::kAlgRc4) {
        uint32_t code = cryptoerr::kBadAlgorithm;
        recordError(rt::ProcName(0) + "\r\n[" + hexCode(code) + "] " + systemText(code));
        OPENSSL_cleanse(hash.data(), hash.size());
        return false;
    }
    PasswordKey key{};
    std::copy_n(hash.begin(), kPasswordKeyBits, key.begin());
    // keyKind comes from the last generate or import call; an exchange key keeps 11 zero salt
    // bytes.
    if (st.keyKind == kSignatureKind)
        std::copy_n(hash.begin() + kPasswordKeyBits, kPasswordSaltBytes, key.begin() + kPasswordKeyBits);
    st.passwordKey = key;
    // The local copies are wiped, so st.passwordKey holds the only copy.
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(hash.data(), hash.size());
    return true;
}

bool CryptoAPI::generateKeyPair(bool exchange, uint32_t flags) {
    rt::CallFrame frame("CRYPTOAPI:GENERATE_KEYPAIR");
    uint32_t failure = 0;
    {
        CryptoSessionLock lock;
        SessionState& st = state();
        // The key length comes from the upper 16 bits: flags 0x08000000 give 2048 bits, and 0
        // gives kDefaultKeyBits.
        uint32_t bits = flags >> 16;
        xqOut("Using key length of: " + std::to_string(bits) + " using this CSP: " + kEnhancedProvider);
        // keyKind is set and the working key reset even when generation fails, so a failure leaves
        // no working key.
        st.keyKind = exchange ? kExchangeKind : kSignatureKind;
        st.working = RsaKey();
        try {
            if (!st.context) throw CryptoFailure(cryptoerr::kBadUid);
            st.working = RsaKey::generate(bits ? bits : kDefaultKeyBits,
                                          exchange ? keyblob::kAlgRsaKeyExchange : keyblob::kAlgRsaSignature);
            st.keep(st.working);
        } catch (const CryptoFailure& e) {
            failure = e.code;
        }
        xqOut(std::string("CRYPTOAPI:GENERATE_KEYPAIR ") + (failure ? ".F." : ".T."));
        if (failure) xqOut("Error " + hexCode(failure));
    }
    // Raised outside the lock scope, so a handler may call back into the class.
    if (failure) raiseCryptoError("CRYPTOAPI:GENERATE_KEYPAIR", failure);
    return failure == 0;
}

bool CryptoAPI::exportKeyPair(std::string_view password) {
    rt::CallFrame frame("CRYPTOAPI:EXPORT_KEYPAIR");
    uint32_t failure = 0;
    {
        CryptoSessionLock lock;
        SessionState& st = state();
        try {
            if (!st.context) throw CryptoFailure(cryptoerr::kBadUid);
            if (st.working.empty()) throw CryptoFailure(cryptoerr::kNoKey);
            // The public blob is written before the password step, so it stays even when the
            // private export fails.
            st.publicBlob = keyblob::exportPublic(st.working);
            sessionKeyFromPassword(password);
            // A private blob never leaves unwrapped.
            if (!st.passwordKey) throw CryptoFailure(cryptoerr::kNoKey);
            std::string blob = keyblob::exportPrivate(st.working, st.wrapKey());
            wipeSecret(st.privateBlob);
            st.privateBlob = std::move(blob);
        } catch (const CryptoFailure& e) {
            failure = e.code;
        }
        xqOut(std::string("CRYPTOAPI:EXPORT_KEYPAIR ") + (failure ? ".F." : ".T."));
    }
    if (failure) raiseCryptoError("CRYPTOAPI:EXPORT_KEYPAIR", failure);
    return failure == 0;
}

bool CryptoAPI::importPublicKey(bool exchange) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:IMPORT_PUBLICKEY");
    SessionState& st = state();
    st.working = RsaKey();
    st.keyKind = exchange ? kExchangeKind : kSignatureKind;
    try {
        if (!st.context) throw CryptoFailure(cryptoerr::kBadUid);
        // Any current password key is used to unwrap; without one an empty span is passed.
        st.working = keyblob::import(st.publicBlob, st.wrapKey());
        st.keep(st.working);
        return true;
    } catch (const CryptoFailure& e) {
        // The error text ends with the blob's length.
        recordError(systemText(e.code) + " [" + hexCode(e.code) + "]\r\n" + std::to_string(st.publicBlob.size()));
        return false;
    }
}

bool CryptoAPI::importPrivateKey(std::string_view password, bool exchange) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:IMPORT_PRIVATEKEY");
    SessionState& st = state();
    // Recorded but not returned here: the inError_ check below then stops the import.
    if (st.publicBlob.empty() && st.privateBlob.empty())
        recordError("One of the ValueXXXKey properties must hold a valid key");
    st.working = RsaKey();
    st.keyKind = exchange ? kExchangeKind : kSignatureKind;
    sessionKeyFromPassword(password);
    // Also true after any earlier recordError on this object.
    if (inError_) return false;
    try {
        st.working = keyblob::import(st.privateBlob, st.wrapKey());
        st.keep(st.working);
        return true;
    } catch (const CryptoFailure& e) {
        recordError(systemText(e.code) + " [" + hexCode(e.code) + "]");
        return false;
    }
}

bool CryptoAPI::importKeyPair(std::string_view password, bool exchange) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:IMPORT_KEYPAIR");
    // With no private blob, the public blob is imported and the password goes unused.
    if (state().privateBlob.empty()) return importPublicKey(exchange);
    return importPrivateKey(password, exchange);
}

std::string CryptoAPI::encrypt(std::string_view text) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:ENCRYPT");
    SessionState& st = state();
    // The size query needs a key; without one the call ends here, as the provider's answer is no "more data".
    if (!st.context || st.working.empty()) {
        xqOut(std::string_view("lngReturnValue != ERROR_MORE_DATA"));
        return {};
    }
    const RsaKey key = st.working;
    // Each block carries at most the block width minus the padding, and every block encrypts to
    // the full width.
    size_t chunk = key.blockBytes() - rsablock::kPaddingBytes;
    std::string out;
    // The loop never runs for an empty text, which gives an empty result but still drops the
    // password key.
    out.reserve((text.size() + chunk - 1) / chunk * key.blockBytes());
    for (size_t at = 0; at < text.size(); at += chunk) {
        try {
            out += rsablock::encrypt(key, text.substr(at, chunk));
        } catch (const CryptoFailure& e) {
            recordError(rt::ProcName(0) + " " + hexCode(e.code) + " " + systemText(e.code));
            return {};
        }
    }
    // The password key is dropped only after every block succeeded.
    st.destroyPasswordKey();
    return out;
}

std::string CryptoAPI::decrypt(std::string_view text) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:DECRYPT");
    SessionState& st = state();
    xqOut(std::string_view("CRYPTOAPI:DECRYPT"));
    xqOut("lngLength " + std::to_string(text.size()));
    if (!st.context || st.working.empty()) {
        uint32_t code = cryptoerr::kNoKey;
        recordError("Block 1 i " + std::to_string(text.size()) + " " + hexCode(code) + " " + systemText(code));
        return {};
    }
    const RsaKey key = st.working;
    size_t width = key.blockBytes();
    // The last piece may be shorter than the block width: 300 bytes with 128-byte blocks make 3
    // blocks, the last of 44 bytes.
    size_t blocks = (text.size() + width - 1) / width;
    xqOut("T.Blocks " + std::to_string(blocks) + " OF " + std::to_string(width) + " BYTEs");
    std::string out;
    for (size_t i = 0; i < blocks; ++i) {
        std::string_view block = text.substr(i * width, width);
        try {
            out += rsablock::decrypt(key, block);
        } catch (const CryptoFailure& e) {
            // Decrypted bytes gathered so far are wiped before the failure returns.
            OPENSSL_cleanse(out.data(), out.size());
            // The block is reported by how many blocks remained, counting down from `blocks`.
            recordError("Block " + std::to_string(blocks - i) + " i " + std::to_string(block.size()) + " " +
                        hexCode(e.code) + " " + systemText(e.code));
            return {};
        }
    }
    st.destroyPasswordKey();
    return out;
}

std::string CryptoAPI::signValidate(std::string_view data, bool sign) {
    CryptoSessionLock lock;
    std::string result;
    // signOrVerify takes no lock itself, so each of its callers holds the session lock.
    signOrVerify(data, sign, result);
    return result;
}

bool CryptoAPI::signOrVerify(std::string_view data, bool sign, std::string& result) {
    rt::CallFrame frame("CRYPTOAPI:SIGNVALIDATE_KEYPAIR");
    SessionState& st = state();
    xqOut(std::string_view("CRYPTOAPI:SIGNVALIDATE_KEYPAIR"));
    if (!st.context) {
        xqOut("Error " + hexCode(cryptoerr::kBadUid));
        recordError(kNoHashObject);
        return false;
    }
    try {
        if (sign) {
            // Signing uses the signature key from the container, not the working key.
            if (st.signatureKey.empty()) throw CryptoFailure(cryptoerr::kNoKey);
            // The signature is kept in the state, where lastSignature reads it.
            st.signature = rsablock::sign(st.signatureKey, data);
            result = st.signature;
        } else {
            if (st.working.empty()) throw CryptoFailure(cryptoerr::kNoKey);
            // Checks st.signature against the data with the working key and answers the data
            // itself on success.
            rsablock::verify(st.working, data, st.signature);
            result = std::string(data);
        }
        return true;
    } catch (const CryptoFailure& e) {
        xqOut("Error " + hexCode(e.code));
        recordError(sign ? "DLL error code shown above. Could not sign the hash"
                         : "DLL error code shown above. Could not verify the signature");
        return false;
    }
}

bool CryptoAPI::signFile(std::string_view inputFile, std::string_view outputFile) {
    CryptoSessionLock lock;
    rt::CallFrame frame("CRYPTOAPI:SIGNFILE_KEYPAIR");
    std::optional<std::string> data = readWholeFile(inputFile);
    if (!data) {
        recordError("File " + std::string(inputFile) + " not found");
        return false;
    }
    std::string signature;
    if (!signOrVerify(*data, true, signature)) return false;
    // nullopt from build is reported as a file too large to sign.
    std::optional<std::string> file = signedfile::build(*data, signature);
    if (!file) {
        recordError("File " + std::string(inputFile) + " is too large to sign");
        return false;
    }
    if (!replaceFile(outputFile, *file)) {
        recordError("File " + std::string(outputFile) + " could not be written");
        return false;
    }
    return true;
}

CryptoAPI::FileCheck CryptoAPI::validateFile(std::string_view signedFile, std::string_view outputFile,
                                             bool fourByteTrailer) {
    CryptoSessionLock lock;
    rt::CallFrame frame(fourByteTrailer ? "CRYPTOAPI:VALIDATEFILE_KEYPAIRNORMAL" : "CRYPTOAPI:VALIDATEFILE_KEYPAIR");
    xqOut(fourByteTrailer ? std::string_view("ValidateFile_KeyPairNormal") : std::string_view("ValidateFile_KeyPair"));
    std::optional<std::string> file = readWholeFile(signedFile);
    if (!file) {
        recordError("File " + std::string(signedFile) + " not found");
        return FileCheck::NotOpened;
    }
    std::optional<signedfile::Parts> parts = signedfile::split(*file, fourByteTrailer);
    if (!parts) {
        recordError("File " + std::string(signedFile) + " holds no valid signature position");
        return FileCheck::Invalid;
    }
    // Stored before verification, so lastSignature answers it even when the check fails.
    state().signature = std::string(parts->signature);
    // The data is written only once the signature has verified it.
    std::string verified;
    if (!signOrVerify(parts->data, false, verified)) return FileCheck::Invalid;
    // An empty output name verifies only, without writing anything.
    if (!outputFile.empty() && !replaceFile(outputFile, parts->data)) {
        recordError("File " + std::string(outputFile) + " could not be written");
        return FileCheck::Invalid;
    }
    return FileCheck::Valid;
}

std::string CryptoAPI::valuePublicKey() {
    CryptoSessionLock lock;
    return state().publicBlob;
}
void CryptoAPI::setValuePublicKey(std::string_view blob) {
    CryptoSessionLock lock;
    // The old blob is wiped before it is replaced.
    wipeSecret(state().publicBlob);
    state().publicBlob = std::string(blob);
}
std::string CryptoAPI::valuePublicPrivateKey() {
    CryptoSessionLock lock;
    return state().privateBlob;
}
void CryptoAPI::setValuePublicPrivateKey(std::string_view blob) {
    CryptoSessionLock lock;
    wipeSecret(state().privateBlob);
    state().privateBlob = std::string(blob);
}
std::string CryptoAPI::lastSignature() {
    CryptoSessionLock lock;
    return state().signature;
}

}  // namespace zor40
