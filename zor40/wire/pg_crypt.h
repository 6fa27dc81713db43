// PgCryptBA, the system's keyed byte-stream scrambler, header-only so that every
// component that reads or writes scrambled bytes (frames of the client library,
// records of the local table driver) uses this one generator without linking
// the client library: include "zor40/wire/pg_crypt.h" and call zor40::pgcrypt::apply.
// The keystream depends on the key alone, so applying it twice restores the
// data. Pure functions; thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zor40::pgcrypt {

// Fixed values of the generator, shared by every party of the wire and of the
// stored records: changing one makes old scrambled data unreadable.
inline constexpr uint16_t kSeed = 0x5A3C;    // start of the stream register
inline constexpr uint16_t kMixer = 0xB7E1;   // exclusive-or of every round
inline constexpr uint16_t kAddend = 0x9E37;  // added to the key register per byte

inline uint16_t rotr16(uint16_t v, unsigned n) {
    n &= 15;
    return n ? uint16_t((v >> n) | (v << (16 - n))) : v;
}
inline uint16_t rotl16(uint16_t v, unsigned n) {
    n &= 15;
    return n ? uint16_t((v << n) | (v >> (16 - n))) : v;
}

// Data and key both shorter than 2 bytes, or an empty key: nothing to scramble.
inline bool leavesAlone(size_t dataLen, size_t keyLen) { return keyLen == 0 || (dataLen < 2 && keyLen < 2); }

// The generator between two bytes: what it needs to go on from there.
struct State {
    uint16_t k = 0;
    uint16_t s = kSeed;
    size_t pos = 0;  // index into the key
};

// The state before the first byte; key holds keyLen >= 1 bytes.
inline State start(const uint8_t* key, size_t keyLen) {
    // A one-byte key reads its terminating zero as the second byte.
    State st;
    st.k = uint16_t(key[0] | (keyLen >= 2 ? key[1] << 8 : 0));
    st.k ^= uint16_t(keyLen);
    return st;
}

// The next keystream byte (what the data byte is combined with), advancing st.
inline uint8_t next(State& st, const uint8_t* key, size_t keyLen) {
    if (st.pos >= keyLen) st.pos = 0;
    uint16_t k = st.k, s = st.s;
    k ^= uint16_t(k >> 8);
    k = rotr16(k, k & 15);
    k ^= s;
    k = uint16_t(k + kAddend);
    unsigned rounds = ((k & 30u) >> 1) + 1;
    for (unsigned r = rounds; r >= 1; --r) {
        s = rotr16(s, (2 * r - 1) & 15);
        uint8_t hi = uint8_t(s >> 8), lo = uint8_t(s);
        s = uint16_t(lo << 8 | uint8_t(~hi));
        s = rotl16(s, 1);
        s ^= kMixer;
        uint8_t low = uint8_t(s);
        s = uint16_t((s & 0xFF00) | uint8_t(low << 1 | low >> 7));
    }
    st.k = k;
    st.s = s;
    return uint8_t(key[st.pos++] ^ uint8_t(s));
}

// Writes the scrambled bytes of data[0..n) to out (out may be data itself).
// The caller checks leavesAlone first; key holds keyLen >= 1 bytes. The
// keystream depends on the key alone: callers that scramble much with one key
// use the cached stream of pg_keystream.h.
inline void apply(const uint8_t* data, size_t n, const uint8_t* key, size_t keyLen, uint8_t* out) {
    State st = start(key, keyLen);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(data[i] ^ next(st, key, keyLen));
}

// The string form: a scrambled copy (the bytes unchanged when leavesAlone).
inline std::string scramble(std::string_view data, std::string_view key) {
    std::string out(data);
    if (!leavesAlone(data.size(), key.size()))
        apply(reinterpret_cast<const uint8_t*>(data.data()), data.size(), reinterpret_cast<const uint8_t*>(key.data()),
              key.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

}  // namespace zor40::pgcrypt
