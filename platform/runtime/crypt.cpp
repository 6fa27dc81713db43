#include "platform/runtime/crypt.h"

#include <cstdint>

#include "platform/runtime/argcheck.h"

namespace rt {

std::string cryptBytes(std::string_view data, std::string_view key) {
    std::string out(data);
    if (key.empty()) return out;
    // FNV-1a of the key seeds a xorshift generator; the key bytes are mixed in
    // again per position so that keys with equal hashes still differ.
    uint32_t state = 2166136261u;
    for (char k : key) state = (state ^ uint8_t(k)) * 16777619u;
    if (state == 0) state = 0x9E3779B9u;
    for (size_t i = 0; i < out.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = char(uint8_t(out[i]) ^ uint8_t(state >> 24) ^ uint8_t(key[i % key.size()]));
    }
    return out;
}

Usual Crypt(const Usual& source, const Usual& key) {
    if (!source.isString() || !key.isString()) return argError("CRYPT", {source, key});
    return Usual(cryptBytes(source.str(), key.str()));
}

}  // namespace rt
