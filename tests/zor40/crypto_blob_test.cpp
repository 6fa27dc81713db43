// Key blobs of the CryptoAPI class: the layouts pinned with blobs written out
// by hand, the RC4 password key, generated keys, and malformed blobs.
#include "crypto_support.h"

namespace {

using zor40::CryptoAPI;

// Adds nothing to ct::CryptoSession, so each test gets its session and its api object from the
// base fixture.
class CryptoBlobs : public ct::CryptoSession {};

// The first case is a bare 5-byte RC4 key. The second pads the same five bytes with eleven zero
// bytes, so its keystream must differ even though both keys start with the same bytes.
TEST(Rc4, KeystreamMatchesKnownVectors) {
    struct Case {
        const char* key;
        const char* stream;  // the first 16 keystream bytes
    } cases[] = {
        {"0102030405", "B2 39 63 05 F0 3D C0 27 CC C3 52 4A 0A 11 18 A8"},
        // A 40-bit key with 11 zero bytes of salt, the password key's layout.
        {"0102030405 0000000000000000000000", "EE 54 41 E6 B3 8C 2D 5A 75 A6 DB 59 0A 1C BD 2A"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key = zt::fromHex(c.key);
        zor40::Rc4 rc4(key);
        // XOR over zeros leaves the bare keystream, so the output can be compared directly with
        // the expected hex.
        std::vector<uint8_t> data(16, 0);
        rc4.apply(data.data(), data.size());
        EXPECT_EQ(zt::toHex(data), c.stream) << c.key;
    }
}

// Rc4 must keep its state between apply calls: 7 bytes and then 33 bytes must give the same result
// as one 40-byte call. A stream restarted on each call would repeat its first 7 keystream bytes at
// offset 7.
TEST(Rc4, ContinuesTheStreamAcrossCalls) {
    std::vector<uint8_t> key = zt::fromHex("0102030405");
    std::vector<uint8_t> whole(40, 0x5A), parts = whole;
    zor40::Rc4(key).apply(whole.data(), whole.size());
    zor40::Rc4 split(key);
    split.apply(parts.data(), 7);
    split.apply(parts.data() + 7, 33);
    EXPECT_EQ(whole, parts);
}

// For both key kinds, a hand-built private blob is wrapped with the password, imported and
// exported again. The exported public blob must equal the hand-built one, and the exported private
// blob must match the input byte for byte, which pins both layouts and the wrapping.
TEST_F(CryptoBlobs, ExportOfAHandBuiltKeyGivesTheHandBuiltBlobs) {
    struct Case {
        bool exchange;
        const char* publicHeader;
        const char* privateHeader;
    } cases[] = {{true, ct::kPublicExchangeHeader, ct::kPrivateExchangeHeader},
                 {false, ct::kPublicSignatureHeader, ct::kPrivateSignatureHeader}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        std::string privateBlob = ct::wrapped(ct::handPrivateBlob(c.privateHeader), "pass word", !c.exchange);
        // setValuePublicPrivateKey is static, so the blob is staged on the class, not on api, and
        // importPrivateKey reads it from there.
        CryptoAPI::setValuePublicPrivateKey(privateBlob);
        ASSERT_TRUE(api.importPrivateKey("pass word", c.exchange)) << api.errorString();
        ASSERT_TRUE(api.exportKeyPair("pass word"));
        EXPECT_EQ(ct::hexOf(CryptoAPI::valuePublicKey()), ct::hexOf(ct::handPublicBlob(c.publicHeader)));
        EXPECT_EQ(ct::hexOf(CryptoAPI::valuePublicPrivateKey()), ct::hexOf(privateBlob));
    }
    // Any failed step would have left the error flag set, so this checks that both kinds ran
    // clean.
    EXPECT_FALSE(api.inError());
}

TEST_F(CryptoBlobs, PrivateBlobKeepsItsHeaderInTheClearAndWrapsTheRest) {
    std::string plain = ct::handPrivateBlob();
    std::string wrapped = ct::wrapped(plain, "pw", false);
    CryptoAPI::setValuePublicPrivateKey(wrapped);
    ASSERT_TRUE(api.importPrivateKey("pw", true));
    ASSERT_TRUE(api.exportKeyPair("pw"));
    std::string out = CryptoAPI::valuePublicPrivateKey();
    // For a 512-bit key the blob holds 20 header bytes, a 64-byte modulus and private exponent,
    // and five 32-byte half-size numbers: 20 + 128 + 160 = 308.
    ASSERT_EQ(out.size(), 20u + 2 * 64 + 5 * 32);
    EXPECT_EQ(ct::hexOf(out.substr(0, 8)), "07 02 00 00 00 A4 00 00");
    // Every byte from offset 8 on must differ from the plain blob, so the wrapping covers the key
    // header and all the numbers.
    EXPECT_NE(out.substr(8), plain.substr(8));
    // Wrapping the exported blob again gives back the plain blob, so the same call both wraps and
    // unwraps, as an XOR keystream does.
    EXPECT_EQ(ct::hexOf(ct::wrapped(out, "pw", false)), ct::hexOf(plain));
}

TEST_F(CryptoBlobs, GeneratedKeysExportInTheirLayout) {
    struct Case {
        bool exchange;
        uint32_t bits;
        const char* header;  // public blob, blob header and key header
    } cases[] = {
        {true, 1024, "06 02 00 00 00 A4 00 00 52 53 41 31 00 04 00 00 01 00 01 00"},
        {false, 512, "06 02 00 00 00 24 00 00 52 53 41 31 00 02 00 00 01 00 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The bit length goes in the upper 16 bits of the flags: 1024 << 16 is 67108864.
        ASSERT_TRUE(api.generateKeyPair(c.exchange, c.bits << 16));
        ASSERT_TRUE(api.exportKeyPair("secret"));
        std::string pub = CryptoAPI::valuePublicKey();
        std::string priv = ct::wrapped(CryptoAPI::valuePublicPrivateKey(), "secret", !c.exchange);
        // b is the modulus size in bytes and h is half of it. For 1024 bits b = 128 and h = 64, so
        // the public blob is 148 bytes and the private one is 20 + 256 + 320 = 596.
        size_t b = c.bits / 8, h = c.bits / 16;
        ASSERT_EQ(pub.size(), 20 + b);
        ASSERT_EQ(priv.size(), 20 + 2 * b + 5 * h);
        EXPECT_EQ(ct::hexOf(pub.substr(0, 20)), c.header);
        // The blobs differ only in the type byte and the magic. Bytes 1 to 7, which hold the
        // version and the algorithm, and bytes 12 to 19, which hold the bit length and the public
        // exponent, must match.
        EXPECT_EQ(uint8_t(priv[0]), 0x07);
        EXPECT_EQ(priv.substr(1, 7), pub.substr(1, 7));
        EXPECT_EQ(priv.substr(8, 4), "RSA2");
        EXPECT_EQ(priv.substr(12, 8), pub.substr(12, 8));
        EXPECT_EQ(priv.substr(20, b), pub.substr(20, b)) << "one modulus in both blobs";
        // Numbers are stored least significant byte first. A modulus that fills its bit length has
        // its top bit set, so the last modulus byte must have 0x80.
        EXPECT_NE(uint8_t(pub[20 + b - 1]) & 0x80, 0) << "the modulus's top byte comes last";
    }
}

TEST_F(CryptoBlobs, DefaultKeyLengthIs1024Bits) {
    // Zero flags select the default length: 20 + 128 bytes means a 1024-bit modulus.
    ASSERT_TRUE(api.generateKeyPair(true, 0));
    ASSERT_TRUE(api.exportKeyPair("x"));
    EXPECT_EQ(CryptoAPI::valuePublicKey().size(), 20u + 128);
}

// Only the exported texts cross the session end. The private blob alone must rebuild a key that
// decrypts the earlier ciphertext and re-exports identical blobs.
TEST_F(CryptoBlobs, ExportImportRoundTripAcrossSessions) {
    ASSERT_TRUE(api.generateKeyPair(true, 512u << 16));
    ASSERT_TRUE(api.exportKeyPair("PC01"));
    std::string pub = CryptoAPI::valuePublicKey(), priv = CryptoAPI::valuePublicPrivateKey();
    std::string cipher = api.encrypt("round trip");
    api.sessionEnd();

    // The new session starts with both static key texts empty, so the import below can only use
    // priv.
    ASSERT_TRUE(api.sessionStart());
    EXPECT_EQ(CryptoAPI::valuePublicKey(), "");
    EXPECT_EQ(CryptoAPI::valuePublicPrivateKey(), "");
    CryptoAPI::setValuePublicPrivateKey(priv);
    ASSERT_TRUE(api.importPrivateKey("PC01", true)) << api.errorString();
    EXPECT_EQ(api.decrypt(cipher), "round trip");
    ASSERT_TRUE(api.exportKeyPair("PC01"));
    // The public blob comes out of the imported private key, since its text was never restored.
    EXPECT_EQ(CryptoAPI::valuePublicKey(), pub);
    EXPECT_EQ(CryptoAPI::valuePublicPrivateKey(), priv);
}

// The blob is wrapped for an exchange key with the password "right". A wrong password, the
// signature kind and an empty password must all fail with the same Bad Data code.
TEST_F(CryptoBlobs, WrongPasswordOrKeyKindIsReported) {
    std::string blob = ct::wrapped(ct::handPrivateBlob(), "right", false);
    struct Case {
        const char* password;
        bool exchange;
        bool ok;
    } cases[] = {{"right", true, true}, {"wrong", true, false}, {"right", false, false}, {"", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + (c.exchange ? " exchange" : " signature"));
        // A new object per case keeps one case's error state out of the next. The blob is static
        // and is set again in each round.
        CryptoAPI fresh;
        CryptoAPI::setValuePublicPrivateKey(blob);
        EXPECT_EQ(fresh.importPrivateKey(c.password, c.exchange), c.ok);
        EXPECT_EQ(fresh.inError(), !c.ok);
        if (!c.ok) {
            // On failure the error text lists context lines, separated by CRLF, before the message
            // itself.
            EXPECT_NE(fresh.errorString().find("CRYPTOAPI:MESSAGEBOX\r\nCRYPTOAPI:IMPORT_PRIVATEKEY\r\n"),
                      std::string::npos)
                << fresh.errorString();
            EXPECT_TRUE(fresh.errorString().ends_with("\r\n\r\nBad Data. [80090005]")) << fresh.errorString();
        }
    }
}

// Each case breaks one thing in a valid 512-bit public blob. Only the version (80090007) and the
// algorithm (80090008) get their own codes; every other fault gives 80090005.
TEST_F(CryptoBlobs, MalformedPublicBlobsAreRefused) {
    std::string good = ct::handPublicBlob();
    // Copies the good blob and overwrites one byte, so each case differs from it in one place
    // only.
    auto with = [&](size_t at, uint8_t v) {
        std::string b = good;
        b[at] = char(v);
        return b;
    };
    std::string zeroTop = good;
    // The last byte is the modulus's most significant one, so zeroing it leaves fewer than 512
    // significant bits.
    zeroTop.back() = 0;  // the modulus no longer fills its 512 bits
    // Byte 20 is the lowest modulus byte, and clearing its low bit makes the modulus even.
    std::string evenModulus = with(20, uint8_t(good[20]) & 0xFE);
    // The bit length is little-endian at bytes 12 to 15. Writing 0x01 to byte 13 turns 0x0200
    // (512) into 0x0100 (256), and 0xFF in byte 15 makes it about 4 GiB. The private blob cut at
    // 84 keeps only the 20 header bytes and the 64-byte modulus.
    struct Case {
        const char* name;
        std::string blob;
        const char* code;
    } cases[] = {
        {"empty", "", "80090005"},
        {"shorter than the headers", good.substr(0, 19), "80090005"},
        {"one byte short", good.substr(0, good.size() - 1), "80090005"},
        {"one byte long", good + "X", "80090005"},
        {"unknown type", with(0, 0x05), "80090005"},
        {"unknown version", with(1, 0x03), "80090007"},
        {"unknown algorithm", with(5, 0x66), "80090008"},
        {"private magic", with(11, '2'), "80090005"},
        {"bit length 256", with(13, 0x01), "80090005"},
        {"bit length 4 GiB", with(15, 0xFF), "80090005"},
        {"modulus shorter than declared", zeroTop, "80090005"},
        {"even modulus", evenModulus, "80090005"},
        {"private blob cut after the modulus", ct::handPrivateBlob().substr(0, 84), "80090005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CryptoAPI fresh;
        CryptoAPI::setValuePublicKey(c.blob);
        EXPECT_FALSE(fresh.importPublicKey(true));
        EXPECT_TRUE(fresh.inError());
        // The message ends with the code in brackets, then CRLF and the blob's length, for example
        // " [80090005]\r\n0" for the empty blob.
        std::string tail = std::string(" [") + c.code + "]\r\n" + std::to_string(c.blob.size());
        EXPECT_TRUE(fresh.errorString().ends_with(tail)) << fresh.errorString();
        // A refused import must leave no key behind that encrypt could still use.
        EXPECT_EQ(fresh.encrypt("x"), "") << "no working key is left";
    }
}

TEST_F(CryptoBlobs, ImportKeyPairTakesThePublicBlobWhenThereIsNoPrivateOne) {
    CryptoAPI::setValuePublicKey(ct::handPublicBlob());
    CryptoAPI::setValuePublicPrivateKey("");
    // With the private text empty, importKeyPair uses the public blob, and the password plays no
    // part.
    ASSERT_TRUE(api.importKeyPair("unused", true));
    std::string cipher = api.encrypt("to the server");
    ASSERT_EQ(cipher.size(), 64u);
    ct::Pkey key = ct::fixedKey();
    // The ciphertext is in the CryptoAPI's little-endian order, so it is reversed before OpenSSL
    // decrypts it with the matching fixed key. 64 bytes is one block of the 512-bit key.
    EXPECT_EQ(ct::opensslDecrypt(key.get(), ct::reversed(cipher)), "to the server");
}

TEST_F(CryptoBlobs, ImportPrivateKeyNeedsOneOfTheTwoTexts) {
    CryptoAPI::setValuePublicKey("");
    CryptoAPI::setValuePublicPrivateKey("");
    // With both texts empty the import fails before any key work and reports its own message.
    EXPECT_FALSE(api.importPrivateKey("pw", true));
    EXPECT_TRUE(api.errorString().ends_with("\r\n\r\nOne of the ValueXXXKey properties must hold a valid key"))
        << api.errorString();
}

TEST_F(CryptoBlobs, APrivateBlobWithInconsistentNumbersIsRefused) {
    // Offsets in the 512-bit private blob: each number changed in one low bit.
    struct Case {
        const char* number;
        size_t offset;
    } cases[] = {{"modulus", 20}, {"prime1", 84},       {"prime2", 116},          {"exponent1", 148},
                 {"exponent2", 180}, {"coefficient", 212}, {"private exponent", 244}};
    // The modulus spans bytes 20 to 83, the five 32-byte numbers bytes 84 to 243, and the private
    // exponent bytes 244 to 307. Flipping bit 1 rather than bit 0 keeps the modulus odd, so a
    // refusal must come from the numbers no longer fitting each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::string plain = ct::handPrivateBlob();
        plain[c.offset] ^= 0x02;
        CryptoAPI fresh;
        CryptoAPI::setValuePublicPrivateKey(ct::wrapped(plain, "pw", false));
        EXPECT_FALSE(fresh.importPrivateKey("pw", true));
        EXPECT_TRUE(fresh.errorString().ends_with("Bad Data. [80090005]")) << fresh.errorString();
    }
}

}  // namespace
