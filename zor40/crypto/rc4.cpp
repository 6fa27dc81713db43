/*
 * RC4: the constructor runs the key schedule over the 256-entry permutation s_, then apply
 * advances i_ and j_ and XORs one keystream byte into each data byte in place.
 */
#include "zor40/crypto/rc4.h"

#include <openssl/crypto.h>

#include <utility>

namespace zor40 {

Rc4::Rc4(std::span<const uint8_t> key) {
    for (size_t k = 0; k < 256; ++k) s_[k] = uint8_t(k);
    // An empty key leaves the identity permutation untouched.
    if (key.empty()) return;
    uint8_t j = 0;
    for (size_t k = 0; k < 256; ++k) {
        j = uint8_t(j + s_[k] + key[k % key.size()]);
        std::swap(s_[k], s_[j]);
    }
}

Rc4::~Rc4() { OPENSSL_cleanse(s_.data(), s_.size()); }

void Rc4::apply(uint8_t* data, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        i_ = uint8_t(i_ + 1);
        j_ = uint8_t(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        data[k] ^= s_[uint8_t(s_[i_] + s_[j_])];
    }
}

}  // namespace zor40
