// RC4, the stream cipher of the password key that wraps private key blobs on
// the client. The keystream starts afresh for each object; applying the same
// key twice restores the bytes. Not thread-safe per object; holds key-derived
// state, which its destructor wipes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zor40 {

class Rc4 {
public:
    // key: 1 to 256 bytes.
    explicit Rc4(std::span<const uint8_t> key);
    ~Rc4();
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;
    // Encrypts or decrypts in place, continuing the keystream.
    void apply(uint8_t* data, size_t n);

private:
    std::array<uint8_t, 256> s_{};
    uint8_t i_ = 0, j_ = 0;
};

}  // namespace zor40
