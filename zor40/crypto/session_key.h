// The session key of an encrypted session: computer name, "-", the tick count
// as 8 hexadecimal digits, "-", and 16 hexadecimal digits of the 8 bytes of a
// random number in [0, 1) (its IEEE bit pattern, most significant byte first).
// The random number comes from OpenSSL's cryptographic generator. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zor40 {

// A new key for the computer name, with the clock's tick count; "" when the
// generator cannot give random bytes.
std::string makeSessionKey(std::string_view computerName);
// The same with a given tick count (for callers that hold one already).
std::string makeSessionKey(std::string_view computerName, uint32_t tick);
// Overwrites a secret held in a string (a session key, a password) with
// zeros the compiler cannot leave out, and empties the string.
void wipeSecret(std::string& s);

}  // namespace zor40
