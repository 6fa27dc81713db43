/*
 * Turns the layer's error numbers into text. systemText gives the message for a number and falls
 * back to the internal-error text for any number it does not list. hexCode gives the hexadecimal
 * form that CryptoFailure carries as its what() text.
 */
#include "zor40/crypto/crypto_errors.h"

#include <cstdio>

namespace zor40::cryptoerr {

std::string systemText(uint32_t code) {
    const char* text;
    switch (code) {
        case kMoreData: text = "More data is available."; break;
        case kBadUid: text = "Bad UID."; break;
        case kBadKey: text = "Bad Key."; break;
        case kBadLength: text = "Bad Length."; break;
        case kBadData: text = "Bad Data."; break;
        case kBadSignature: text = "Invalid Signature."; break;
        case kBadVersion: text = "Bad Version of provider."; break;
        case kBadAlgorithm: text = "Invalid algorithm specified."; break;
        case kBadFlags: text = "Invalid flags specified."; break;
        case kBadKeyState: text = "Key not valid for use in specified state."; break;
        case kNoKey: text = "Key does not exist."; break;
        case kNoMemory: text = "Insufficient memory available for the operation."; break;
        case kExists: text = "Object already exists."; break;
        case kNoCardReader: text = "Cannot find a smart card reader."; break;
        // kInternal has no case of its own and lands here, as does any number not listed above.
        default: text = "An internal error occurred."; break;
    }
    return text;
}

std::string hexCode(uint32_t code) {
    char buf[16];
    // There is no zero padding: 234 gives "EA" and 0x80090005 gives "80090005", and 16 bytes hold
    // all eight digits and the NUL.
    std::snprintf(buf, sizeof buf, "%X", unsigned(code));
    return buf;
}

}  // namespace zor40::cryptoerr
