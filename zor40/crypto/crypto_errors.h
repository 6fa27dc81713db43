// The error numbers of the CryptoAPI layer (the numbers a Windows CryptoAPI
// caller knows, so that logs read alike on both sides) with the system's text
// for each, and the exception that carries one inside the layer. Thread-safe.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zor40::cryptoerr {

inline constexpr uint32_t kMoreData = 234;                  // the output buffer is too small
inline constexpr uint32_t kBadUid = 0x80090001;             // no provider context
inline constexpr uint32_t kBadKey = 0x80090003;
inline constexpr uint32_t kBadLength = 0x80090004;
inline constexpr uint32_t kBadData = 0x80090005;
inline constexpr uint32_t kBadSignature = 0x80090006;
inline constexpr uint32_t kBadVersion = 0x80090007;
inline constexpr uint32_t kBadAlgorithm = 0x80090008;
inline constexpr uint32_t kBadFlags = 0x80090009;
inline constexpr uint32_t kBadKeyState = 0x8009000B;
inline constexpr uint32_t kNoKey = 0x8009000D;
inline constexpr uint32_t kNoMemory = 0x8009000E;
inline constexpr uint32_t kExists = 0x8009000F;
inline constexpr uint32_t kInternal = 0x80090020;
inline constexpr uint32_t kNoCardReader = 0x8010002E;

// The system's text for a number.
std::string systemText(uint32_t code);
// The number in upper-case hexadecimal without leading zeros ("80090005").
std::string hexCode(uint32_t code);

// A failed step inside the layer; the public methods record or raise it.
struct CryptoFailure : std::runtime_error {
    explicit CryptoFailure(uint32_t c) : std::runtime_error(hexCode(c)), code(c) {}
    uint32_t code;
};

}  // namespace zor40::cryptoerr
