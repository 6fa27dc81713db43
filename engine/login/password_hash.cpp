/*
 * Makes and checks PBKDF2-HMAC-SHA-256 hashes in the text form "scheme$iterations$salt$hash", with
 * salt and hash in hex. hashPassword draws a fresh salt and formats the result; checkPassword
 * parses the stored text, derives again with its salt and iteration count, and compares the two
 * results.
 */
#include "engine/login/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace engine {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr unsigned kMaxIterations = 10000000;

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Accepts hex digits of either case in pairs; an odd length or any non-hex character fails.
bool unhex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out.push_back((unsigned char)v);
    }
    return true;
}

bool derive(std::string_view password, const unsigned char* salt, size_t saltLen, unsigned iterations,
            unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(saltLen), int(iterations), EVP_sha256(),
                             int(kHashBytes), out) == 1;
}

struct Parsed {
    unsigned iterations = 0;
    std::vector<unsigned char> salt, hash;
};

bool parse(std::string_view text, Parsed& p) {
    // Cuts text at the next '$': true when a '$' was found, with text then after it; otherwise
    // part takes the rest and text becomes empty.
    auto next = [&text](std::string_view& part) {
        size_t d = text.find('$');
        part = text.substr(0, d);
        text = d == std::string_view::npos ? std::string_view() : text.substr(d + 1);
        return d != std::string_view::npos;
    };
    std::string_view scheme, iter, salt, hash;
    if (!next(scheme) || scheme != kScheme || !next(iter) || !next(salt)) return false;
    hash = text;
    // Exactly four parts: a further '$' in the hash part fails.
    if (hash.find('$') != std::string_view::npos) return false;
    auto r = std::from_chars(iter.data(), iter.data() + iter.size(), p.iterations);
    if (r.ec != std::errc() || r.ptr != iter.data() + iter.size() || p.iterations < 1 || p.iterations > kMaxIterations)
        return false;
    // An empty salt is refused, and the hash must be exactly 32 bytes, 64 hex digits.
    return unhex(salt, p.salt) && !p.salt.empty() && unhex(hash, p.hash) && p.hash.size() == kHashBytes;
}

}  // namespace

std::string hashPassword(std::string_view password, unsigned iterations) {
    // Iterations outside 1 to 10,000,000 yield empty, the same bound parse enforces, so every hash
    // made here parses.
    if (iterations < 1 || iterations > kMaxIterations) return {};
    unsigned char salt[kSaltBytes], out[kHashBytes];
    // Any failure gives an empty string, which never parses as a hash.
    if (RAND_bytes(salt, int(sizeof salt)) != 1 || !derive(password, salt, sizeof salt, iterations, out)) return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + hex(salt, sizeof salt) + "$" +
           hex(out, sizeof out);
}

bool isPasswordHash(std::string_view hash) {
    Parsed p;
    return parse(hash, p);
}

bool checkPassword(std::string_view password, std::string_view hash) {
    Parsed p;
    if (!parse(hash, p)) return false;
    unsigned char out[kHashBytes];
    if (!derive(password, p.salt.data(), p.salt.size(), p.iterations, out)) return false;
    // CRYPTO_memcmp takes the same time whichever bytes differ.
    return CRYPTO_memcmp(out, p.hash.data(), kHashBytes) == 0;
}

}  // namespace engine
