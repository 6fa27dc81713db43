// MD5 digests (RFC 1321) through OpenSSL's libcrypto. Thread-safe.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zor40 {

using Md5Digest = std::array<uint8_t, 16>;
// False when the digest cannot be computed.
bool md5(std::string_view bytes, Md5Digest& out);
// 32 upper-case hexadecimal digits, or "" on failure.
std::string md5Hex(std::string_view bytes);

}  // namespace zor40
