// Signed files of the CryptoAPI class: data, signature, trailer; both readers,
// damaged files and trailers, missing inputs.
#include "crypto_support.h"

namespace {

using zor40::CryptoAPI;
using Check = CryptoAPI::FileCheck;

// Every test starts with the fixed key imported with false, which the signing calls below rely on.
class SignedFiles : public ct::CryptoSession {
protected:
    void SetUp() override {
        CryptoSession::SetUp();
        importFixed(false);
    }
    // A repeating A-to-Z pattern gives known content at any length, and flipping one bit always
    // changes a byte.
    static std::string data(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 26);
        return s;
    }
    // Four bytes, least significant first, which is how the trailer stores the position.
    static std::string u32(uint32_t v) {
        return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }
};

TEST_F(SignedFiles, SignedFileIsDataSignatureAndPosition) {
    ct::writeFile(dir_ / "in.txt", "abc");
    ASSERT_TRUE(api.signFile("in.txt", "out.sig"));
    // A signed file holds the data, then the little-endian signature, then a 4-byte little-endian
    // position counted from 1. "abc" is 3 bytes, so the signature starts at index 3 and the
    // trailer holds 4.
    std::string expected = "abc" + ct::le(ct::kSignatureOfAbc) + ct::bytes("04 00 00 00");
    EXPECT_EQ(ct::hexOf(zt::readFile(dir_ / "out.sig")), ct::hexOf(expected));
}

// The lengths straddle 511 and 512 bytes. The normal reader must recover the data at every length;
// the older one must fail from 512 on.
TEST_F(SignedFiles, BothReadersAcrossThe512BytePosition) {
    struct Case {
        size_t length;
        Check keyPair;  // the reader with the 1-byte fallback
    } cases[] = {{0, Check::Valid}, {1, Check::Valid}, {511, Check::Valid}, {512, Check::Invalid}, {3000, Check::Invalid}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ct::writeFile(dir_ / "in.bin", data(c.length));
        ASSERT_TRUE(api.signFile("in.bin", "signed.bin"));
        // Removing out.bin before each read lets the exists check show whether that reader wrote
        // it.
        std::filesystem::remove(dir_ / "out.bin");

        CryptoAPI normal;
        EXPECT_EQ(normal.validateFile("signed.bin", "out.bin", true), Check::Valid) << normal.errorString();
        EXPECT_EQ(zt::readFile(dir_ / "out.bin"), data(c.length));
        std::filesystem::remove(dir_ / "out.bin");

        // Past 511 bytes the older reader takes the trailer's last byte (0) as the position.
        CryptoAPI older;
        EXPECT_EQ(older.validateFile("signed.bin", "out.bin", false), c.keyPair);
        // The older reader writes output only when it validates, and an Invalid result also sets
        // its error flag.
        EXPECT_EQ(std::filesystem::exists(dir_ / "out.bin"), c.keyPair == Check::Valid);
        EXPECT_EQ(older.inError(), c.keyPair != Check::Valid);
    }
}

TEST_F(SignedFiles, OneByteTrailerOfTheOlderFormat) {
    std::string body = data(10);
    std::string sig = api.signValidate(body, true);
    // A single trailer byte: 10 data bytes put the signature at position 11.
    ct::writeFile(dir_ / "old.sig", body + sig + char(11));
    EXPECT_EQ(api.validateFile("old.sig", "out.bin", false), Check::Valid) << api.errorString();
    EXPECT_EQ(zt::readFile(dir_ / "out.bin"), body);
    // The normal reader reads a 4-byte position here, so it is expected to fail, and the empty
    // output path is never reached.
    EXPECT_EQ(api.validateFile("old.sig", "", true), Check::Invalid) << "the normal reader knows only 4 bytes";
}

TEST_F(SignedFiles, ADamagedFileWritesNothing) {
    std::string body = data(100);
    ct::writeFile(dir_ / "in.bin", body);
    ASSERT_TRUE(api.signFile("in.bin", "signed.bin"));
    std::string good = zt::readFile(dir_ / "signed.bin");
    struct Case {
        const char* name;
        size_t at;
    } cases[] = {{"data", 10}, {"signature", 100 + 5}};
    for (const Case& c : cases) {
        for (bool normal : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (normal ? " normal" : " older"));
            std::string bad = good;
            bad[c.at] ^= 0x01;
            ct::writeFile(dir_ / "bad.bin", bad);
            // The output file is filled first to show that a failed check leaves an existing file
            // untouched.
            ct::writeFile(dir_ / "out.bin", "kept");
            CryptoAPI check;
            EXPECT_EQ(check.validateFile("bad.bin", "out.bin", normal), Check::Invalid);
            EXPECT_EQ(zt::readFile(dir_ / "out.bin"), "kept");
            EXPECT_TRUE(check.errorString().ends_with("Could not verify the signature")) << check.errorString();
        }
    }
}

// Each position misses the signature. With a 20-byte body and a 64-byte signature, 86 points past
// the start of the trailer, and 0x80000010 is negative as a signed value. The last case ends in a
// zero byte, which the older reader takes as position 0.
TEST_F(SignedFiles, TrailerPositionsOutsideTheFileAreRefused) {
    std::string body = data(20);
    std::string sig = api.signValidate(body, true);
    struct Case {
        const char* name;
        std::string file;
        bool normal;
    } cases[] = {
        {"position 0", body + sig + u32(0), true},
        {"position past the file", body + sig + u32(1000), true},
        {"position past the trailer", body + sig + u32(uint32_t(body.size() + sig.size() + 2)), true},
        {"negative position", body + sig + u32(0x80000010), true},
        {"three bytes", "abc", true},
        {"empty file", "", true},
        {"empty file, older reader", "", false},
        {"1-byte position past the file", "xyz" + std::string(1, char(200)), false},
        {"1-byte position 0", body + sig + u32(0x00FFFFFF) + std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ct::writeFile(dir_ / "bad.bin", c.file);
        std::filesystem::remove(dir_ / "out.bin");
        CryptoAPI check;
        EXPECT_EQ(check.validateFile("bad.bin", "out.bin", c.normal), Check::Invalid);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin"));
        EXPECT_TRUE(check.errorString().ends_with("File bad.bin holds no valid signature position"))
            << check.errorString();
    }
}

TEST_F(SignedFiles, MissingFilesAreReported) {
    CryptoAPI check;
    // A missing input gives NotOpened rather than Invalid.
    EXPECT_EQ(check.validateFile("none.sig", "out.bin", true), Check::NotOpened);
    EXPECT_TRUE(check.errorString().ends_with("\r\n\r\nFile none.sig not found")) << check.errorString();

    ct::writeFile(dir_ / "out.sig", "earlier");
    CryptoAPI signer;
    // A missing input must leave the existing out.sig as it was.
    EXPECT_FALSE(signer.signFile("none.txt", "out.sig"));
    EXPECT_TRUE(signer.errorString().ends_with("File none.txt not found"));
    EXPECT_EQ(zt::readFile(dir_ / "out.sig"), "earlier");
}

TEST_F(SignedFiles, SigningWithoutASignatureKeyWritesNothing) {
    // The container of the new session is empty. Importing only an exchange key gives it no
    // signature key, so signFile fails and creates no file.
    ASSERT_TRUE(api.sessionStart());  // a new session: the container is empty
    CryptoAPI::setValuePublicPrivateKey(ct::wrapped(ct::handPrivateBlob(), "pw", false));
    ASSERT_TRUE(api.importPrivateKey("pw", true));
    ct::writeFile(dir_ / "in.txt", "abc");
    EXPECT_FALSE(api.signFile("in.txt", "out.sig"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sig"));
}

TEST_F(SignedFiles, OutputReplacesAnOlderFile) {
    ct::writeFile(dir_ / "in.txt", "short");
    ct::writeFile(dir_ / "out.sig", std::string(1000, 'z'));
    ASSERT_TRUE(api.signFile("in.txt", "out.sig"));
    // The old 1000-byte file is replaced, not overwritten in place: 5 data bytes + 64 signature
    // bytes + 4 trailer bytes = 73.
    EXPECT_EQ(zt::readFile(dir_ / "out.sig").size(), 5u + 64 + 4);
    ct::writeFile(dir_ / "out.txt", std::string(1000, 'z'));
    EXPECT_EQ(api.validateFile("out.sig", "out.txt", true), Check::Valid);
    EXPECT_EQ(zt::readFile(dir_ / "out.txt"), "short");
}

}  // namespace
