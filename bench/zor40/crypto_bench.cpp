// The CryptoAPI class: what the secure logon pays (a 1024-bit key pair, the
// session key under the server's key and back), and the raw block rates.
#include <benchmark/benchmark.h>

#include "zor40/crypto/crypto_api.h"

namespace {

using zor40::CryptoAPI;

struct Keys {
    std::string pub, priv;
};

const Keys& loginKeys() {
    static const Keys keys = [] {
        CryptoAPI api;
        api.sessionStart();
        // 1024u << 16 places 1024 in the upper 16 bits, which gives 67,108,864.
        api.generateKeyPair(true, 1024u << 16);
        api.exportKeyPair("PC01");
        // The static key values are read between exportKeyPair and sessionEnd.
        Keys k{CryptoAPI::valuePublicKey(), CryptoAPI::valuePublicPrivateKey()};
        api.sessionEnd();
        return k;
    }();
    return keys;
}

// Each iteration runs a whole session: start, key generation, export and end.
void BM_GenerateAndExport1024(benchmark::State& state) {
    CryptoAPI api;
    for (auto _ : state) {
        api.sessionStart();
        api.generateKeyPair(true, 1024u << 16);
        api.exportKeyPair("PC01");
        api.sessionEnd();
    }
}
BENCHMARK(BM_GenerateAndExport1024)->Unit(benchmark::kMillisecond);

void BM_EncryptDataSessionKey(benchmark::State& state) {
    const Keys& k = loginKeys();
    std::string sessionKey = "PC01-00ABCDEF-3FE5A2C4D19B0E77";
    // The same session-key string is encrypted under the public key in every iteration.
    for (auto _ : state) benchmark::DoNotOptimize(zor40::encryptData(sessionKey, k.pub, "", true));
}
BENCHMARK(BM_EncryptDataSessionKey)->Unit(benchmark::kMicrosecond);

void BM_DecryptDataSessionKey(benchmark::State& state) {
    const Keys& k = loginKeys();
    // The ciphertext is made once, outside the loop, so only decryptData is timed.
    std::string cipher = zor40::encryptData("PC01-00ABCDEF-3FE5A2C4D19B0E77", k.pub, "", true);
    for (auto _ : state) benchmark::DoNotOptimize(zor40::decryptData(cipher, k.priv, "PC01", false));
}
BENCHMARK(BM_DecryptDataSessionKey)->Unit(benchmark::kMicrosecond);

// Encrypt and Decrypt of 4 KiB with the key already imported: bytes per second.
void BM_BlockRate(benchmark::State& state) {
    const Keys& k = loginKeys();
    // The argument 0 times encrypt and the argument 1 times decrypt.
    bool decrypting = state.range(0) != 0;
    CryptoAPI api;
    api.sessionStart();
    // The private key value is set before importPrivateKey is called.
    CryptoAPI::setValuePublicPrivateKey(k.priv);
    api.importPrivateKey("PC01", true);
    std::string plain(4096, 'x');
    // One ciphertext is made before the loop, so the decrypt runs have input.
    std::string cipher = api.encrypt(plain);
    for (auto _ : state) benchmark::DoNotOptimize(decrypting ? api.decrypt(cipher) : api.encrypt(plain));
    // Both modes count 4096 plaintext bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    state.SetLabel(decrypting ? "decrypt" : "encrypt");
    api.sessionEnd();
}
BENCHMARK(BM_BlockRate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SignAndVerify4K(benchmark::State& state) {
    CryptoAPI api;
    api.sessionStart();
    // The key pair is generated once and is not exported. Each iteration then calls signValidate
    // twice, with true and then with false.
    api.generateKeyPair(false, 1024u << 16);
    std::string data(4096, 'd');
    for (auto _ : state) {
        benchmark::DoNotOptimize(api.signValidate(data, true));
        benchmark::DoNotOptimize(api.signValidate(data, false));
    }
    api.sessionEnd();
}
BENCHMARK(BM_SignAndVerify4K)->Unit(benchmark::kMicrosecond);

}  // namespace
