// EncryptData and DecryptData: one CryptoAPI session around one text.
#include "platform/os/log_file.h"
#include "platform/runtime/callstack.h"
#include "zor40/crypto/crypto_api.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

// One "Crypto.log" entry: date, time, the error text (which names no key).
void reportFailure(const CryptoAPI& api) {
    // The same error text goes to the trace first, then as one CR LF-terminated line to the log
    // file.
    xqOut(api.errorString());
    os::appendToLog(kCryptoLogName,
                    os::logDateText() + " " + os::logTimeText() + " " + api.errorString() + "\r\n");
}

std::string runData(bool encrypting, std::string_view text, std::string_view keyText, std::string_view password,
                    bool publicKey) {
    // The lock is held from before sessionStart until after sessionEnd because the context, the
    // blob slots and the working key are process-wide, so another thread's call in between would
    // act on this text's key.
    CryptoSessionLock session;
    CryptoAPI api;
    // InError is sticky, so each check also sees errors from earlier steps; the nested ifs stop at
    // the first error found, so it is logged once.
    auto failed = [&api] {
        if (!api.inError()) return false;
        reportFailure(api);
        return true;
    };
    std::string result;
    api.sessionStart();
    if (!failed()) {
        if (!encrypting) {
            xqOut(std::string_view("DECRYPTDATA"));
            xqOutValue(rt::Usual(publicKey));
        }
        // The key text goes into the shared blob slot because the import reads it from there; the
        // exchange key is requested in both branches.
        if (publicKey) {
            CryptoAPI::setValuePublicKey(keyText);
            api.importPublicKey(true);
        } else {
            CryptoAPI::setValuePublicPrivateKey(keyText);
            api.importPrivateKey(password, true);
        }
        if (!failed()) {
            result = encrypting ? api.encrypt(text) : api.decrypt(text);
            // A partial result is dropped so that any failure answers an empty string.
            if (failed()) result.clear();
        }
    }
    // Runs whether or not a step failed, so the password key and working key are destroyed before
    // the lock is released on return.
    api.sessionEnd();
    return result;
}

}  // namespace

std::string encryptData(std::string_view text, std::string_view keyText, std::string_view password, bool publicKey) {
    rt::CallFrame frame("ENCRYPTDATA");
    // A std::exception escaping runData answers an empty string.
    try {
        return runData(true, text, keyText, password, publicKey);
    } catch (const std::exception&) {
        return {};
    }
}

std::string decryptData(std::string_view text, std::string_view keyText, std::string_view password, bool publicKey) {
    rt::CallFrame frame("DECRYPTDATA");
    try {
        return runData(false, text, keyText, password, publicKey);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zor40
