// The two scramblers: the transposition's worked examples and limits, Vigenere
// byte vectors (key positions that fall on 0 read the key's first byte, as the
// runtime's SubStr gives it) and round trips over every byte value.
#include <string>

#include "tests/supportlib/support_test.h"

namespace supporttest {
namespace {

using namespace supportlib;

using Ciphers = SupportTest;

TEST_F(Ciphers, TransposeExamples) {
    struct Case {
        const char* text;
        int key;
        const char* encrypted;
    };
    const Case cases[] = {
        {"ABCDEF", 2, "ADBECF"}, {"ABCDEF", 3, "ACEBDF"}, {"ABCDEF", 1, "ABCDEF"}, {"ABCDEF", 6, "ABCDEF"},
        {"ABCDEFG", 2, "ABCDEFG"},  // 7 is not a multiple of 2: unchanged both ways
        {"ABCDEF", 0, "ABCDEF"},    // no divisor: unchanged
        {"ABCDEF", 4, "ABCDEF"},    {"", 3, ""},
        {"ABCDEFGHIJKL", 4, "ADGJBEHKCFIL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransposeEncrypt(Usual(c.text), Usual(c.key)).string(), c.encrypted) << c.text << " " << c.key;
        EXPECT_EQ(TransposeDecrypt(Usual(c.encrypted), Usual(c.key)).string(), c.text) << c.text << " " << c.key;
    }
    EXPECT_EQ(TransposeDecrypt(Usual("ABCDEFG"), Usual(2)).string(), "ABCDEFG");
    EXPECT_EQ(Transpose(Usual("ADBECF"), Usual(2), Usual(false)).string(), "ABCDEF");
}

TEST_F(Ciphers, TransposeRoundTripsEveryKeyThatDividesTheLength) {
    std::string text;
    for (int i = 0; i < 360; ++i) text += char(i * 7);
    for (int key = 1; key <= 360; ++key) {
        if (360 % key) continue;
        Usual e = TransposeEncrypt(Usual(text), Usual(key));
        EXPECT_EQ(e.string().size(), text.size());
        EXPECT_EQ(TransposeDecrypt(e, Usual(key)).string(), text) << key;
    }
}

TEST_F(Ciphers, VigenereFixedBytes) {
    // Key "xyz": positions 1, 2, 3, 4 take key positions 1, 2, 0, 1; position 0 is
    // SubStr(key, 0, 1), the first byte. 'A' + 'x' = 0xB9, 'B' + 'y' = 0xBB,
    // 'C' + 'x' = 0xBB, 'D' + 'x' = 0xBC.
    EXPECT_EQ(VigenereEncrypt(Usual("ABCD"), Usual("xyz")).string(), "\xB9\xBB\xBB\xBC");
    EXPECT_EQ(VigenereDecrypt(Usual("\xB9\xBB\xBB\xBC"), Usual("xyz")).string(), "ABCD");
    // Wrapping both ways: 0xFF + 0x02 = 0x01, 0x01 - 0x02 = 0xFF; a one-byte key is
    // used at every position.
    EXPECT_EQ(VigenereEncrypt(Usual("\xFF\xFF"), Usual("\x02")).string(), "\x01\x01");
    EXPECT_EQ(VigenereDecrypt(Usual("\x01\x01"), Usual("\x02")).string(), "\xFF\xFF");
    // Key "ab": position 1 takes 'a', position 2 key position 0, which is 'a' again.
    EXPECT_EQ(VigenereEncrypt(Usual(std::string(4, '\0')), Usual("ab")).string(), "aaaa");
    EXPECT_EQ(VigenereEncrypt(Usual(std::string(6, '\0')), Usual("abc")).string(), "abaaba")
        << "the key's last byte is never used";
    EXPECT_EQ(Vigenere(Usual(""), Usual("key"), Usual(true)).string(), "");
    EXPECT_EQ(VigenereEncrypt(Usual("text"), Usual("")).string(), "text") << "an empty key changes nothing";
}

TEST_F(Ciphers, VigenereRoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    std::string twice = all + all;
    for (const std::string& key : {std::string("k"), std::string("\x00\xFF", 2), std::string("Chiave"),
                                  std::string(255, '\x80'), all, std::string(700, 'z')}) {
        Usual e = VigenereEncrypt(Usual(twice), Usual(key));
        EXPECT_EQ(e.string().size(), twice.size());
        EXPECT_EQ(VigenereDecrypt(e, Usual(key)).string(), twice) << "key length " << key.size();
    }
}

TEST_F(Ciphers, LimitsAndKinds) {
    std::string longest(65535, 'q'), tooLong(65536, 'q');
    EXPECT_EQ(TransposeEncrypt(Usual(longest), Usual(5)).string().size(), 65535u);
    EXPECT_EQ(raisedCode([&] { TransposeEncrypt(Usual(tooLong), Usual(2)); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { TransposeEncrypt(Usual("ab"), Usual(65536)); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { TransposeEncrypt(Usual("ab"), Usual(-1)); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { VigenereEncrypt(Usual(tooLong), Usual("k")); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(raisedCode([&] { VigenereEncrypt(Usual("ab"), Usual(tooLong)); }), rt::EG_NUMOVERFLOW);
    EXPECT_EQ(VigenereDecrypt(VigenereEncrypt(Usual(longest), Usual(longest)), Usual(longest)).string(), longest);
    EXPECT_EQ(raisedCode([] { VigenereEncrypt(Usual(1), Usual("k")); }), rt::EG_DATATYPE);
    EXPECT_EQ(raisedCode([] { Transpose(Usual("ab"), Usual(1), Usual("yes")); }), rt::EG_DATATYPE);
}

TEST_F(Ciphers, CalledByName) {
    EXPECT_EQ(rt::MacroEval("TransposeEncrypt('ABCDEF', 2)").string(), "ADBECF");
    EXPECT_EQ(rt::MacroEval("VigenereDecrypt(VigenereEncrypt('Segreto', 'k3y'), 'k3y')").string(), "Segreto");
}

}  // namespace
}  // namespace supporttest
