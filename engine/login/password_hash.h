// Password hashes of the users file: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// (PBKDF2 with HMAC-SHA-256 over a random 16-byte salt, a 32-byte result).
// The server keeps no password in the clear. Pure functions; thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace engine {

inline constexpr unsigned kDefaultHashIterations = 20000;

// A new hash of the password with a fresh salt; empty when it cannot be made.
std::string hashPassword(std::string_view password, unsigned iterations = kDefaultHashIterations);
// Whether the text has the form above (iterations 1 to 10,000,000).
bool isPasswordHash(std::string_view hash);
// Whether the password matches the hash (false for a malformed hash).
bool checkPassword(std::string_view password, std::string_view hash);

}  // namespace engine
