// The two text scramblers: a columnar transposition keyed by a column count and an
// additive byte cipher keyed by a text. Stored texts were scrambled with exactly
// these rules, so they stay as they are.
#include <string>
#include <vector>

#include "platform/runtime/strfuncs.h"
#include "supportlib/arguments.h"
#include "supportlib/support_lib.h"

namespace supportlib {

std::string transposeBytes(std::string_view text, unsigned key, bool encrypt) {
    size_t n = text.size();
    if (key == 0 || n % key != 0) return std::string(text);
    // Encrypting reads every g-th byte from each of the first g positions (g = n / key);
    // decrypting reads every key-th byte from each of the first key positions.
    size_t stride = encrypt ? n / key : key;
    std::string out;
    out.reserve(n);
    for (size_t start = 0; start < stride; ++start)
        for (size_t at = start; at < n; at += stride) out += text[at];
    return out;
}

std::string vigenereBytes(std::string_view text, std::string_view key, bool encrypt) {
    size_t m = key.size();
    if (m == 0) return std::string(text);
    // Position i (1-based) takes the key byte at i mod m through the runtime's
    // SubStr, whose start 0 reads as 1: texts scrambled by earlier installations
    // decipher only with that choice.
    std::vector<unsigned char> keyAt(m);
    for (size_t r = 0; r < m; ++r) {
        std::string_view at = rt::subStrView(key, (long long)r, 1);
        keyAt[r] = at.empty() ? 0 : static_cast<unsigned char>(at[0]);
    }
    std::string out(text.size(), '\0');
    size_t r = 1 % m;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        out[i] = char(encrypt ? c + keyAt[r] : c - keyAt[r]);
        if (++r == m) r = 0;
    }
    return out;
}

Usual Transpose(const Usual& text, const Usual& key, const Usual& encrypt) {
    return answer([&] {
        std::string_view t = textArg(text, "TRANSPOSE");
        checkWord(t.size(), "TRANSPOSE");
        long long k = numberArg(key, "TRANSPOSE");
        if (k < 0 || k > (long long)kWordMax) raise(rt::EG_NUMOVERFLOW, "TRANSPOSE", {key});
        return Usual(transposeBytes(t, unsigned(k), logicArg(encrypt, "TRANSPOSE")));
    });
}

Usual TransposeEncrypt(const Usual& text, const Usual& key) { return Transpose(text, key, Usual(true)); }
Usual TransposeDecrypt(const Usual& text, const Usual& key) { return Transpose(text, key, Usual(false)); }

Usual Vigenere(const Usual& text, const Usual& key, const Usual& encrypt) {
    return answer([&] {
        std::string_view t = textArg(text, "VIGENERE"), k = textArg(key, "VIGENERE");
        checkWord(t.size(), "VIGENERE");
        checkWord(k.size(), "VIGENERE");
        return Usual(vigenereBytes(t, k, logicArg(encrypt, "VIGENERE")));
    });
}

Usual VigenereEncrypt(const Usual& text, const Usual& key) { return Vigenere(text, key, Usual(true)); }
Usual VigenereDecrypt(const Usual& text, const Usual& key) { return Vigenere(text, key, Usual(false)); }

}  // namespace supportlib
