// Encryption in chunks and SHA-1 signatures of the CryptoAPI class, in the
// CryptoAPI's little-endian byte order, cross-checked with OpenSSL's own RSA
// (its API and its command line) in the big-endian order.
#include "crypto_support.h"

namespace {

using zor40::CryptoAPI;

class CryptoRsa : public ct::CryptoSession {
protected:
    // The bytes step by 7, so neighbouring chunks hold different content and a misplaced chunk
    // would show.
    static std::string text(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 1);
        return s;
    }
};

TEST_F(CryptoRsa, ChunksOfBlockMinus11BytesBecomeWholeBlocks) {
    importFixed();
    ct::Pkey key = ct::fixedKey();
    // B = 64 for the 512-bit key: a chunk holds 53 bytes.
    struct Case {
        size_t length, blocks;
    } cases[] = {{0, 0}, {1, 1}, {52, 1}, {53, 1}, {54, 2}, {106, 2}, {107, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string plain = text(c.length);
        std::string cipher = api.encrypt(plain);
        ASSERT_EQ(cipher.size(), c.blocks * 64);
        for (size_t i = 0; i < c.blocks; ++i)
            EXPECT_EQ(ct::opensslDecrypt(key.get(), ct::reversed(cipher.substr(i * 64, 64))), plain.substr(i * 53, 53))
                << "block " << i;
        EXPECT_EQ(api.decrypt(cipher), plain);
    }
    EXPECT_FALSE(api.inError());
}

TEST_F(CryptoRsa, LoginSizedKeyAgainstOpenSsl) {
    ASSERT_TRUE(api.generateKeyPair(true, 67108864));  // 1024 bits in the upper 16 bits
    ASSERT_TRUE(api.exportKeyPair("PC01"));
    ct::Pkey pub = ct::publicKeyFromBlob(CryptoAPI::valuePublicKey());
    ASSERT_TRUE(pub);
    // With 128-byte blocks a chunk holds 117 bytes. 116, 117 and 118 straddle the one-block limit,
    // and 300 needs (300 + 116) / 117 = 3 blocks, or 384 bytes.
    for (size_t n : {116u, 117u, 118u, 300u}) {
        SCOPED_TRACE(n);
        std::string plain = text(n);
        std::string cipher;
        // Each OpenSSL block is reversed into the CryptoAPI's order one chunk at a time.
        for (size_t at = 0; at < n; at += 117) cipher += ct::reversed(ct::opensslEncrypt(pub.get(), plain.substr(at, 117)));
        ASSERT_EQ(cipher.size(), (n + 116) / 117 * 128);
        EXPECT_EQ(api.decrypt(cipher), plain);
        // Encryption padding is random, so only the size can be compared.
        EXPECT_EQ(api.encrypt(plain).size(), cipher.size());
    }
}

TEST_F(CryptoRsa, SignatureOfTheFixedKeyIsOpenSslsReversed) {
    importFixed(false);
    // Signature padding is fixed, so the signature of "abc" always equals the stored value, and
    // lastSignature keeps a copy of it.
    std::string sig = api.signValidate("abc", true);
    EXPECT_EQ(ct::hexOf(sig), ct::hexOf(ct::le(ct::kSignatureOfAbc)));
    EXPECT_EQ(CryptoAPI::lastSignature(), sig);
    // Verifying returns the data itself on success and empty text when the signature does not
    // match.
    EXPECT_EQ(api.signValidate("abc", false), "abc");
    EXPECT_FALSE(api.inError());
    EXPECT_EQ(api.signValidate("abd", false), "");
    EXPECT_TRUE(api.errorString().ends_with("\r\n\r\nDLL error code shown above. Could not verify the signature"))
        << api.errorString();
}

TEST_F(CryptoRsa, SignaturesOfAGeneratedKeyVerifyInOpenSsl) {
    ASSERT_TRUE(api.generateKeyPair(false, 1024u << 16));
    ASSERT_TRUE(api.exportKeyPair("pw"));
    ct::Pkey pub = ct::publicKeyFromBlob(CryptoAPI::valuePublicKey());
    // Empty data, one byte and 5000 bytes must each give a 128-byte signature for the 1024-bit
    // key.
    for (std::string data : {std::string(), std::string("x"), text(5000)}) {
        std::string sig = api.signValidate(data, true);
        ASSERT_EQ(sig.size(), 128u);
        EXPECT_TRUE(ct::opensslVerify(pub.get(), data, ct::reversed(sig)));
        EXPECT_FALSE(ct::opensslVerify(pub.get(), data, sig)) << "the order is the CryptoAPI's, not OpenSSL's";
    }
}

TEST_F(CryptoRsa, OpenSslCommandReadsOurCiphertextAndSignatures) {
    importFixed(false);
    ct::writeFile(dir_ / "key.pem", ct::kKeyPem);
    std::string plain = "session key 0123456789";
    // The signature-header public blob is imported as an exchange key into a second object. Its
    // ciphertext is reversed so the command line can decrypt it with the PEM key.
    CryptoAPI::setValuePublicKey(ct::handPublicBlob(ct::kPublicSignatureHeader));
    CryptoAPI exchange;
    ASSERT_TRUE(exchange.importPublicKey(true));
    std::string cipher = exchange.encrypt(plain);
    ct::writeFile(dir_ / "c.bin", ct::reversed(cipher));
    ASSERT_EQ(ct::runOpenssl({"pkeyutl", "-decrypt", "-inkey", "key.pem", "-in", "c.bin", "-out", "p.bin"}), 0);
    EXPECT_EQ(zt::readFile(dir_ / "p.bin"), plain);

    importFixed(false);
    std::string data = "signed by us";
    ct::writeFile(dir_ / "data.txt", data);
    ct::writeFile(dir_ / "sig.bin", ct::reversed(api.signValidate(data, true)));
    EXPECT_EQ(ct::runOpenssl({"dgst", "-sha1", "-prverify", "key.pem", "-signature", "sig.bin", "-out", "v.txt", "data.txt"}), 0);
    ct::writeFile(dir_ / "data.txt", data + "!");
    EXPECT_NE(ct::runOpenssl({"dgst", "-sha1", "-prverify", "key.pem", "-signature", "sig.bin", "-out", "v.txt", "data.txt"}), 0);
}

TEST_F(CryptoRsa, OpenSslCommandCiphertextDecryptsHere) {
    importFixed();
    ct::writeFile(dir_ / "key.pem", ct::kKeyPem);
    ct::writeFile(dir_ / "p.bin", "from the command line");
    ASSERT_EQ(ct::runOpenssl({"pkeyutl", "-encrypt", "-inkey", "key.pem", "-in", "p.bin", "-out", "c.bin"}), 0);
    // The other direction: the command line's big-endian ciphertext is reversed before decrypt.
    EXPECT_EQ(api.decrypt(ct::reversed(zt::readFile(dir_ / "c.bin"))), "from the command line");
}

TEST_F(CryptoRsa, DecryptingWithAnotherKeyIsReported) {
    CryptoAPI::setValuePublicKey(ct::handPublicBlob());
    ASSERT_TRUE(api.importPublicKey(true));
    std::string cipher = api.encrypt(text(150));  // three blocks
    ASSERT_EQ(cipher.size(), 192u);
    // Generating a new pair replaces the key, so the three blocks meet the wrong private key.
    ASSERT_TRUE(api.generateKeyPair(true, 512u << 16));
    EXPECT_EQ(api.decrypt(cipher), "");
    EXPECT_TRUE(api.inError());
    // The first block fails unless its padding happens to look valid.
    EXPECT_NE(api.errorString().find(" i 64 80090005 Bad Data."), std::string::npos) << api.errorString();
    EXPECT_NE(api.errorString().find("CRYPTOAPI:MESSAGEBOX\r\nCRYPTOAPI:DECRYPT\r\n"), std::string::npos);
}

TEST_F(CryptoRsa, DecryptFailuresNameTheBlock) {
    importFixed();
    std::string cipher = api.encrypt(text(60));  // two blocks
    struct Case {
        const char* name;
        std::string input;
        const char* error;
    } cases[] = {
        {"a short last block", cipher.substr(0, 65), "Block 1 i 1 80090004 Bad Length."},
        {"a damaged second block", cipher.substr(0, 64) + std::string(64, '\x01'), "Block 1 i 64 80090005 Bad Data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CryptoAPI fresh;
        EXPECT_EQ(fresh.decrypt(c.input), "");
        EXPECT_TRUE(fresh.errorString().ends_with(std::string("\r\n\r\n") + c.error)) << fresh.errorString();
    }
}

TEST_F(CryptoRsa, KeysThatCannotDoTheJobAreReported) {
    zt::TraceCapture trace;
    // No key at all: the size query fails, nothing is recorded.
    EXPECT_EQ(api.encrypt("x"), "");
    EXPECT_TRUE(trace.contains("lngReturnValue != ERROR_MORE_DATA"));
    EXPECT_FALSE(api.inError());

    // A public key cannot decrypt.
    CryptoAPI::setValuePublicKey(ct::handPublicBlob());
    ASSERT_TRUE(api.importPublicKey(true));
    // 64 bytes is one block, so the failure is Bad Key on the first block.
    EXPECT_EQ(api.decrypt(std::string(64, 'x')), "");
    EXPECT_TRUE(api.errorString().ends_with("Block 1 i 64 80090003 Bad Key.")) << api.errorString();

    // An exchange key alone gives the context no signature key.
    CryptoAPI signer;
    CryptoAPI::setValuePublicPrivateKey(ct::wrapped(ct::handPrivateBlob(), "pw", false));
    ASSERT_TRUE(signer.importPrivateKey("pw", true));
    EXPECT_EQ(signer.signValidate("abc", true), "");
    EXPECT_TRUE(signer.errorString().ends_with("DLL error code shown above. Could not sign the hash"));
    // The signing failure's own code appears only in the trace.
    EXPECT_TRUE(trace.contains("Error 8009000D"));
}

TEST_F(CryptoRsa, EncryptAndDecryptDropThePasswordKey) {
    importFixed();
    // The round trip drops the password key.
    ASSERT_EQ(api.decrypt(api.encrypt("a")), "a");
    // Without the password key, a private blob now imports only through a new derivation.
    CryptoAPI::setValuePublicPrivateKey(ct::wrapped(ct::handPrivateBlob(), "pw", false));
    CryptoAPI::setValuePublicKey(CryptoAPI::valuePublicPrivateKey());
    EXPECT_FALSE(api.importPublicKey(true)) << "a wrapped private blob needs its password key";
    // A wrapped private blob given as the public text cannot be read without that key. The tail
    // carries its 308-byte length.
    EXPECT_TRUE(api.errorString().ends_with("Bad Data. [80090005]\r\n" + std::to_string(20 + 2 * 64 + 5 * 32)));
}

}  // namespace
