/*
 * Builds session key strings from a computer name, a tick count and a random double, and wipes
 * secrets held in strings.
 */
#include "zor40/crypto/session_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <bit>
#include <cstdio>

#include "platform/os/clock.h"

namespace zor40 {

std::string makeSessionKey(std::string_view computerName) { return makeSessionKey(computerName, os::GetTickCount()); }

std::string makeSessionKey(std::string_view computerName, uint32_t tick) {
    uint64_t raw = 0;
    // If the generator fails, the result is an empty string, never a key without random bits.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&raw), sizeof raw) != 1) return {};
    // 53 random bits make a uniform double in [0, 1).
    double fraction = double(raw >> 11) * 0x1.0p-53;
    char text[40];
    std::snprintf(text, sizeof text, "-%08X-%016llX", unsigned(tick),
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(fraction)));
    return std::string(computerName) + text;
}

void wipeSecret(std::string& s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace zor40
