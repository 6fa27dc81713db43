// Folder zor40/crypto: key blobs, RSA blocks, RC4, session keys, signed files
// and the CryptoAPI class over them. Uses diag/ and platform/.
//
// The CryptoAPI class: RSA key pairs generated, exported as key blobs and
// imported again, a password key (RC4 from the password's SHA-1 hash) that
// wraps exported private keys, RSA encryption of texts in chunks, SHA-1
// signatures and signed files, in the byte order a Windows CryptoAPI peer
// reads. Registered by name as the runtime class CRYPTOAPI.
//
// An object holds only its error pair (InError, ErrorString). The provider
// context, its key container, the working key, the password key, the two
// key-blob texts and the last signature are process-wide and shared by every
// object: one session at a time per process. Each call takes the process-wide
// session lock; CryptoSessionLock holds it across a run of calls (EncryptData
// and DecryptData do); one object is used by one thread at a time. Keys live in
// memory only (the container empties when the session ends) and never reach a
// log or trace. Strings returned are copies owned by the caller.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace zor40 {

inline constexpr const char* kCryptoApiClass = "CRYPTOAPI";
inline constexpr const char* kBaseProvider = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr const char* kEnhancedProvider = "Microsoft Enhanced Cryptographic Provider v1.0";
inline constexpr const char* kSmartCardProvider = "Microsoft Smart Card Key Storage Provider";
inline constexpr const char* kCryptoLogName = "Crypto.log";

class CryptoAPI {
public:
    // Sticky: the first recorded error sets it; nothing clears it.
    bool inError() const { return inError_; }
    const std::string& errorString() const { return errorString_; }

    // Clears the process-wide state and acquires the provider context.
    bool sessionStart();
    // The same on the smart-card provider, which this system has not: records its error.
    void hwTokenStart();
    // Destroys the password key and the working key and releases the context.
    void sessionEnd();

    // The password key from the SHA-1 hash of the password (up to its first NUL).
    bool sessionKeyFromPassword(std::string_view password);
    // A new working key pair: exchange key or signature key; the key length in
    // bits is the flags' upper 16 bits (0: 1024). Failure raises through the
    // runtime's error block (which may BREAK) and answers FALSE.
    bool generateKeyPair(bool exchange, uint32_t flags);
    // The working key into ValuePublicKey and, wrapped under the password's key,
    // into ValuePublicPrivateKey. Failure raises as generateKeyPair does.
    bool exportKeyPair(std::string_view password);
    bool importPublicKey(bool exchange);
    bool importPrivateKey(std::string_view password, bool exchange);
    // The private blob when there is one, else the public blob.
    bool importKeyPair(std::string_view password, bool exchange);

    // Chunks of (block bytes - 11) encrypted into blocks; "" on failure.
    std::string encrypt(std::string_view text);
    std::string decrypt(std::string_view text);
    // Signing answers the signature (made with the context's signature key);
    // verifying checks the last signature against the data with the working key
    // and answers the data. "" on failure.
    std::string signValidate(std::string_view data, bool sign);

    // Writes data + signature + trailer; FALSE (and nothing written) when the
    // input does not open or cannot be signed.
    bool signFile(std::string_view inputFile, std::string_view outputFile);
    enum class FileCheck { Valid, Invalid, NotOpened };
    // Verifies a signed file and writes its data to the output file (when one
    // is named) only when the signature verifies. `fourByteTrailer` selects the
    // ...Normal form, which never reads the 1-byte trailer.
    FileCheck validateFile(std::string_view signedFile, std::string_view outputFile, bool fourByteTrailer);

    // Records an error (the MessageBox method): no window; InError, ErrorString
    // with the routines on the call stack, and two trace lines.
    void recordError(std::string_view text);

    // The process-wide key-blob texts and the last signature.
    static std::string valuePublicKey();
    static void setValuePublicKey(std::string_view blob);
    static std::string valuePublicPrivateKey();
    static void setValuePublicPrivateKey(std::string_view blob);
    static std::string lastSignature();

private:
    // SignValidate_KeyPair under the caller's session lock; FALSE after recording the failure.
    bool signOrVerify(std::string_view data, bool sign, std::string& result);

    bool inError_ = false;
    std::string errorString_;
};

// _InitEngine: sets the password key's algorithm (RC4); the library's start-up calls it.
void initCryptoEngine();

// Holds the process-wide session lock for a run of calls on one thread.
class CryptoSessionLock {
public:
    CryptoSessionLock();
    ~CryptoSessionLock();
    CryptoSessionLock(const CryptoSessionLock&) = delete;
    CryptoSessionLock& operator=(const CryptoSessionLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// EncryptData / DecryptData: a text under a key text (a public blob when
// `publicKey`, else a private blob unwrapped with `password`). Never raise:
// a failure answers "", traces the error and appends it to "Crypto.log".
std::string encryptData(std::string_view text, std::string_view keyText, std::string_view password, bool publicKey);
std::string decryptData(std::string_view text, std::string_view keyText, std::string_view password, bool publicKey);

// Registers the class CRYPTOAPI and the functions EncryptData, DecryptData and _InitEngine.
void registerCryptoApiExports();

}  // namespace zor40
