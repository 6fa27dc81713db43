/*
 * Builds and unpacks RsaKey values over OpenSSL EVP_PKEY objects. generate asks OpenSSL for a new
 * pair. fromNumbers turns little-endian blob numbers into BIGNUMs, imports them through an
 * OSSL_PARAM builder and EVP_PKEY_fromdata, and then checks them with plausiblePublic or
 * consistentPair. numbers reads the parameters back at the fixed widths from keyblob. The
 * unique_ptr deleters free every OpenSSL object on each exit path, and BIGNUMs go through
 * BN_clear_free, so secret numbers are zeroed.
 */
#include "zor40/crypto/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "zor40/crypto/crypto_errors.h"
#include "zor40/crypto/key_blob_format.h"

namespace zor40 {
namespace {

using cryptoerr::CryptoFailure;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct BldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// Every copy of the RsaKey shares this EVP_PKEY, and the last copy frees it.
std::shared_ptr<EVP_PKEY> own(EVP_PKEY* p) { return std::shared_ptr<EVP_PKEY>(p, EVP_PKEY_free); }

Bn fromLittleEndian(const std::string& bytes) {
    // BN_lebin2bn reads the least significant byte first, so zero bytes at the end of the string
    // do not change the value.
    Bn bn(BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
    if (!bn) throw CryptoFailure(cryptoerr::kNoMemory);
    return bn;
}

// A number of the key at a fixed width; one that does not fit is a key this
// layout cannot carry.
std::string littleEndian(EVP_PKEY* pkey, const char* name, size_t width) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) throw CryptoFailure(cryptoerr::kBadKeyState);
    Bn bn(raw);
    // BN_bn2lebinpad fills exactly width bytes with zeros at the high end and returns -1 when the
    // number needs more; a 127-byte d in a 128-byte field gets one trailing zero.
    std::string out(width, '\0');
    if (BN_bn2lebinpad(bn.get(), reinterpret_cast<unsigned char*>(out.data()), int(width)) < 0)
        throw CryptoFailure(cryptoerr::kBadKeyState);
    return out;
}

struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

bool plausiblePublic(const BIGNUM* n, const BIGNUM* e) {
    // n and e must both be odd, with e above 1 and below n; e = 3 with an odd n passes, while e =
    // 65536 fails.
    return BN_is_odd(n) && BN_is_odd(e) && !BN_is_one(e) && BN_cmp(e, n) < 0;
}

// The numbers agree with each other: n = p q, the CRT exponents are d reduced
// and invert e, the coefficient inverts q mod p. Cheap, unlike primality tests.
bool consistentPair(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p, const BIGNUM* q,
                    const BIGNUM* dp, const BIGNUM* dq, const BIGNUM* qinv) {
    // Factors of zero or one are refused before the arithmetic, since p - 1 or q - 1 would then be
    // zero or negative moduli.
    if (!plausiblePublic(n, e) || BN_is_zero(p) || BN_is_zero(q) || BN_is_one(p) || BN_is_one(q)) return false;
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    Bn t(BN_new()), p1(BN_new()), q1(BN_new());
    if (!ctx || !t || !p1 || !q1) throw CryptoFailure(cryptoerr::kNoMemory);
    // Both helpers write into the shared scratch t, and each result is compared before the next
    // helper runs.
    auto isOneModMul = [&](const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {
        return BN_mod_mul(t.get(), a, b, m, ctx.get()) == 1 && BN_is_one(t.get());
    };
    auto equalsMod = [&](const BIGNUM* a, const BIGNUM* m, const BIGNUM* want) {
        return BN_nnmod(t.get(), a, m, ctx.get()) == 1 && BN_cmp(t.get(), want) == 0;
    };
    // Worked case: p 11, q 3, n 33, e 3, d 7 gives dp 7 (7 mod 10) and dq 1 (7 mod 2). Then 3*7
    // mod 10 is 1, 3*1 mod 2 is 1, and qinv 4 passes because 3*4 mod 11 is 1.
    if (BN_mul(t.get(), p, q, ctx.get()) != 1 || BN_cmp(t.get(), n) != 0) return false;
    if (!BN_sub(p1.get(), p, BN_value_one()) || !BN_sub(q1.get(), q, BN_value_one()))
        throw CryptoFailure(cryptoerr::kNoMemory);
    return equalsMod(d, p1.get(), dp) && equalsMod(d, q1.get(), dq) && isOneModMul(e, dp, p1.get()) &&
           isOneModMul(e, dq, q1.get()) && isOneModMul(q, qinv, p);
}

bool validBits(uint32_t bits) { return bits >= keyblob::kMinBits && bits <= keyblob::kMaxBits; }

}  // namespace

RsaKey RsaKey::generate(uint32_t bits, uint32_t alg) {
    // bits must lie in keyblob's range and be a whole number of bytes, so blockBytes() needs no
    // rounding; alg is only stored.
    if (!validBits(bits) || bits % 8 != 0) throw CryptoFailure(cryptoerr::kBadFlags);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw CryptoFailure(cryptoerr::kInternal);
    RsaKey key;
    key.pkey_ = own(raw);
    key.hasPrivate_ = true;
    key.bits_ = bits;
    key.alg_ = alg;
    return key;
}

RsaKey RsaKey::fromNumbers(const RsaNumbers& nums, uint32_t bits, uint32_t alg, bool withPrivate) {
    using namespace keyblob;
    // The modulus string must already be exactly modulusBytes(bits) long before any conversion.
    if (!validBits(bits) || nums.modulus.size() != modulusBytes(bits)) throw CryptoFailure(cryptoerr::kBadData);
    Bn n = fromLittleEndian(nums.modulus);
    // The modulus fills its declared width, so one RSA block is exactly B bytes.
    if (size_t(BN_num_bytes(n.get())) != modulusBytes(bits)) throw CryptoFailure(cryptoerr::kBadData);
    Bn e(BN_new());
    // The blob holds the exponent as a 32-bit word, so BN_set_word takes it directly.
    if (!e || BN_set_word(e.get(), nums.publicExponent) != 1) throw CryptoFailure(cryptoerr::kNoMemory);

    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld) throw CryptoFailure(cryptoerr::kNoMemory);
    // ok collects every push, so a single check after the private part reports any builder failure
    // as kNoMemory.
    bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
              OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1;
    // Declared outside the branch, so the private BIGNUMs live until consistentPair runs after the
    // import.
    Bn d, p, q, dp, dq, qinv;
    if (withPrivate) {
        size_t h = halfBytes(bits);
        // Each private number must arrive at its exact blob width: the private exponent is as wide
        // as the modulus, and the other five are halfBytes(bits) wide.
        if (nums.privateExponent.size() != modulusBytes(bits) || nums.prime1.size() != h || nums.prime2.size() != h ||
            nums.exponent1.size() != h || nums.exponent2.size() != h || nums.coefficient.size() != h)
            throw CryptoFailure(cryptoerr::kBadData);
        d = fromLittleEndian(nums.privateExponent);
        p = fromLittleEndian(nums.prime1);
        q = fromLittleEndian(nums.prime2);
        dp = fromLittleEndian(nums.exponent1);
        dq = fromLittleEndian(nums.exponent2);
        qinv = fromLittleEndian(nums.coefficient);
        ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) == 1 &&
             OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) == 1 &&
             OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) == 1 &&
             OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) == 1 &&
             OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) == 1 &&
             OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()) == 1;
    }
    if (!ok) throw CryptoFailure(cryptoerr::kNoMemory);
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        throw CryptoFailure(cryptoerr::kBadData);
    // The key is assembled before the soundness check; if the check fails, the throw drops the key
    // together with its EVP_PKEY.
    RsaKey key;
    key.pkey_ = own(raw);
    key.hasPrivate_ = withPrivate;
    key.bits_ = bits;
    key.alg_ = alg;

    // A damaged or wrongly unwrapped pair must not reach the arithmetic.
    bool sound = withPrivate ? consistentPair(n.get(), e.get(), d.get(), p.get(), q.get(), dp.get(), dq.get(), qinv.get())
                             : plausiblePublic(n.get(), e.get());
    if (!sound) throw CryptoFailure(cryptoerr::kBadData);
    return key;
}

RsaNumbers RsaKey::numbers() const {
    using namespace keyblob;
    // An empty key has no numbers to give.
    if (!pkey_) throw CryptoFailure(cryptoerr::kNoKey);
    EVP_PKEY* k = pkey_.get();
    RsaNumbers out;
    // Widths come from the declared bit length, not from the numbers, so short numbers are
    // zero-padded and oversized ones throw kBadKeyState.
    size_t b = modulusBytes(bits_), h = halfBytes(bits_);
    out.modulus = littleEndian(k, OSSL_PKEY_PARAM_RSA_N, b);
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_RSA_E, &raw) != 1) throw CryptoFailure(cryptoerr::kBadKeyState);
    Bn e(raw);
    // The blob keeps the exponent in 32 bits, so a wider e cannot be exported.
    if (BN_num_bits(e.get()) > 32) throw CryptoFailure(cryptoerr::kBadKeyState);
    out.publicExponent = uint32_t(BN_get_word(e.get()));
    // For a public key only the modulus and exponent are filled, and the private strings stay
    // empty.
    if (hasPrivate_) {
        out.prime1 = littleEndian(k, OSSL_PKEY_PARAM_RSA_FACTOR1, h);
        out.prime2 = littleEndian(k, OSSL_PKEY_PARAM_RSA_FACTOR2, h);
        out.exponent1 = littleEndian(k, OSSL_PKEY_PARAM_RSA_EXPONENT1, h);
        out.exponent2 = littleEndian(k, OSSL_PKEY_PARAM_RSA_EXPONENT2, h);
        out.coefficient = littleEndian(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h);
        out.privateExponent = littleEndian(k, OSSL_PKEY_PARAM_RSA_D, b);
    }
    return out;
}

}  // namespace zor40
