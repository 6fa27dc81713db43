// The CryptoAPI class by name in the runtime, its error recording and
// process-wide session, and EncryptData / DecryptData with "Crypto.log".
#include <regex>
#include <thread>

#include "crypto_support.h"
#include "platform/os/log_file.h"

using namespace rt;

namespace {

using zor40::CryptoAPI;

// These helpers address methods and instance variables by name through Send and IVarGet.
Usual send(const Usual& o, const char* method, std::vector<Usual> args = {}) {
    return Send(o, Symbol(method), Args(args));
}
Usual get(const Usual& o, const char* name) { return IVarGet(o, Symbol(name)); }
// isTrue and isFalse both require a logical value, so NIL or a number fails both.
bool isTrue(const Usual& v) { return v.isLogic() && v.asLogic(); }
bool isFalse(const Usual& v) { return v.isLogic() && !v.asLogic(); }
// Compares object identity, not value, and a non-object never matches.
bool same(const Usual& a, const Usual& b) { return a.object() != nullptr && a.object() == b.object(); }

// Each test creates a CRYPTOAPI instance by class name inside a temporary directory. TearDown ends
// the process-wide session, so the next test starts without one.
class CryptoClass : public zt::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        obj = CreateInstance(Symbol("CRYPTOAPI"));
        ASSERT_TRUE(obj.isObject());
    }
    void TearDown() override {
        CryptoAPI().sessionEnd();
        InTempDir::TearDown();
    }
    // Reads the crypto log from the temporary directory, where failing calls append to it.
    std::string cryptoLog() const { return zt::readFile(dir_ / zor40::kCryptoLogName); }
    Usual obj;
};

// The login's steps: a 1024-bit exchange key exported under the computer name.
struct ClientKeys {
    std::string pub, priv;
};
// Creates an exchange key pair and exports it under the computer name. The two key texts are read
// through static accessors before sessionEnd.
ClientKeys makeClientKeys(const std::string& computer) {
    CryptoAPI api;
    api.sessionStart();
    // 67108864 is 1024 << 16: the key length sits in the upper 16 bits, as with the 512 << 16 used
    // below.
    api.generateKeyPair(true, 67108864);
    api.exportKeyPair(computer);
    ClientKeys k{CryptoAPI::valuePublicKey(), CryptoAPI::valuePublicPrivateKey()};
    api.sessionEnd();
    return k;
}

TEST_F(CryptoClass, MethodsAndAccessesByName) {
    EXPECT_TRUE(isTrue(send(obj, "SessionStart")));
    EXPECT_TRUE(isTrue(send(obj, "Generate_KeyPair", {Usual(true), Usual(512 << 16)})));
    EXPECT_TRUE(isTrue(send(obj, "Export_KeyPair", {Usual("pw")})));
    // With a 512-bit key the public key exports as 84 bytes, and a short text encrypts to 64
    // bytes, one 512-bit block.
    EXPECT_EQ(get(obj, "ValuePublicKey").string().size(), 84u);
    std::string cipher = send(obj, "Encrypt", {Usual("by name")}).string();
    EXPECT_EQ(cipher.size(), 64u);
    EXPECT_EQ(send(obj, "Decrypt", {Usual(cipher)}).str(), "by name");
    EXPECT_TRUE(isFalse(get(obj, "InError")));
    EXPECT_EQ(get(obj, "ErrorString").str(), "");

    // The key texts are the process's: a second object sees what the first assigned.
    Usual other = CreateInstance(Symbol("CRYPTOAPI"));
    // Writing the instance variable through one object changes what the other object reads,
    // because the key text is held per process.
    IVarPut(obj, Symbol("ValuePublicKey"), Usual(ct::handPublicBlob()));
    EXPECT_EQ(get(other, "ValuePublicKey").str(), ct::handPublicBlob());
    EXPECT_TRUE(isTrue(send(other, "Import_PublicKey", {Usual(true)})));
    // SessionEnd answers its receiver.
    EXPECT_TRUE(same(send(other, "SessionEnd"), other));
}

TEST_F(CryptoClass, MessageBoxRecordsTheCallStackAndTheText) {
    zt::TraceCapture trace;
    Usual r;
    {
        CallFrame outer("CALLER");
        // MessageBox records rather than displays: it answers self, sets InError and builds
        // ErrorString from the method name, the call stack and the text.
        r = send(obj, "MessageBox", {Usual(), Usual("Something failed"), Usual("Caption"), Usual(0)});
    }
    EXPECT_TRUE(same(r, obj));
    EXPECT_TRUE(isTrue(get(obj, "InError")));
    // ErrorString is the routine, CR LF, the caller frame, a blank line, and then the text.
    EXPECT_EQ(get(obj, "ErrorString").str(), "CRYPTOAPI:MESSAGEBOX\r\nCALLER\r\n\r\nSomething failed");
    EXPECT_TRUE(trace.contains("******* ERROR *******"));
    EXPECT_TRUE(trace.contains("Something failed"));

    // Once in error, always in error.
    EXPECT_TRUE(isTrue(send(obj, "SessionStart")));
    EXPECT_TRUE(isTrue(send(obj, "Generate_KeyPair", {Usual(true), Usual(512 << 16)})));
    EXPECT_TRUE(isTrue(get(obj, "InError")));
}

TEST_F(CryptoClass, HardwareTokenRecordsItsError) {
    // HWTokenStart answers self and records an error text that ends with the provider name and the
    // code 8010002E after a blank line.
    Usual r = send(obj, "HWTokenStart");
    EXPECT_TRUE(same(r, obj));
    EXPECT_TRUE(isTrue(get(obj, "InError")));
    std::string e = get(obj, "ErrorString").string();
    EXPECT_TRUE(e.ends_with("\r\n\r\nError during CryptAcquireContext for a new key container.\r\n"
                            "A container with this name probably already exists.\r\n"
                            "Microsoft Smart Card Key Storage Provider\r\n8010002E"))
        << e;
    EXPECT_EQ(send(obj, "Encrypt", {Usual("x")}).str(), "") << "no context was acquired";
}

TEST_F(CryptoClass, SessionStartClearsTheProcessState) {
    send(obj, "SessionStart");
    send(obj, "Generate_KeyPair", {Usual(false), Usual(512 << 16)});
    send(obj, "Export_KeyPair", {Usual("pw")});
    // Signing leaves a process-wide signature that can be read through lastSignature.
    send(obj, "SignValidate_KeyPair", {Usual("data"), Usual(true)});
    ASSERT_FALSE(CryptoAPI::lastSignature().empty());
    Usual other = CreateInstance(Symbol("CRYPTOAPI"));
    // A SessionStart on another object clears the key texts and the signature that every instance
    // reads.
    send(other, "SessionStart");
    EXPECT_EQ(get(obj, "ValuePublicKey").str(), "");
    EXPECT_EQ(get(obj, "ValuePublicPrivateKey").str(), "");
    EXPECT_EQ(CryptoAPI::lastSignature(), "");
    EXPECT_EQ(send(obj, "SignValidate_KeyPair", {Usual("data"), Usual(true)}).str(), "")
        << "the new session's container holds no signature key";
}

TEST_F(CryptoClass, SignedFilesByName) {
    send(obj, "SessionStart");
    send(obj, "Generate_KeyPair", {Usual(false), Usual(512 << 16)});
    ct::writeFile(dir_ / "in.txt", "payload");
    // Signing writes in.sig, and both validate variants write the recovered text to their own
    // output files.
    EXPECT_TRUE(isTrue(send(obj, "SignFile_KeyPair", {Usual("in.txt"), Usual("in.sig")})));
    EXPECT_TRUE(isTrue(send(obj, "ValidateFile_KeyPair", {Usual("in.sig"), Usual("a.txt")})));
    EXPECT_TRUE(isTrue(send(obj, "ValidateFile_KeyPairNormal", {Usual("in.sig"), Usual("b.txt")})));
    EXPECT_EQ(zt::readFile(dir_ / "a.txt"), "payload");
    EXPECT_EQ(zt::readFile(dir_ / "b.txt"), "payload");
    // Validating a missing signature file answers the object, not a logical, while signing a
    // missing input answers false.
    EXPECT_TRUE(same(send(obj, "ValidateFile_KeyPair", {Usual("missing.sig"), Usual("c.txt")}), obj));
    EXPECT_TRUE(isFalse(send(obj, "SignFile_KeyPair", {Usual("missing.txt"), Usual("c.sig")})));
}

TEST_F(CryptoClass, GenerateAndExportFailuresRaise) {
    struct Case {
        const char* name;
        std::function<Usual()> call;
        const char* routine;
        const char* code;
    } cases[] = {
        {"key length 100", [&] { return send(obj, "Generate_KeyPair", {Usual(true), Usual(100 << 16)}); },
         "CRYPTOAPI:GENERATE_KEYPAIR", "80090009"},
        {"no working key", [&] { return send(obj, "Export_KeyPair", {Usual("pw")}); }, "CRYPTOAPI:EXPORT_KEYPAIR",
         "8009000D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(obj, "SessionStart");
        zt::TraceCapture trace;
        Usual caught;
        // The error block records the error object and answers false, which becomes the method's
        // result.
        Usual prev = ErrorBlock(Usual(makeBlock(
            [&](Args a) {
                caught = a.empty() ? Usual() : a[0];
                return Usual(false);
            },
            1)));
        Usual r = c.call();
        // Restores the previous handler before the checks, so a failing assertion does not leave
        // this block installed.
        ErrorBlock(prev);
        EXPECT_TRUE(isFalse(r));
        ASSERT_TRUE(caught.isObject());
        std::string description = errGet(caught.objectRef(), "DESCRIPTION").string();
        EXPECT_NE(description.find(c.routine), std::string::npos) << description;
        EXPECT_NE(description.find(c.code), std::string::npos) << description;
        EXPECT_TRUE(trace.contains(std::string(c.routine) + " .F."));
    }
}

TEST_F(CryptoClass, GenerateTracesTheKeyLength) {
    zt::TraceCapture trace;
    send(obj, "SessionStart");
    send(obj, "Generate_KeyPair", {Usual(true), Usual(67108864)});
    // SessionStart traces the base provider, and Generate_KeyPair traces the length 1024 together
    // with the enhanced provider.
    EXPECT_TRUE(trace.contains("Start:Session provider: Microsoft Base Cryptographic Provider v1.0"));
    EXPECT_TRUE(
        trace.contains("Using key length of: 1024 using this CSP: Microsoft Enhanced Cryptographic Provider v1.0"));
    EXPECT_TRUE(trace.contains("CRYPTOAPI:GENERATE_KEYPAIR .T."));
}

TEST_F(CryptoClass, EncryptDataAndDecryptDataCarryASessionKey) {
    ClientKeys keys = makeClientKeys("PC01");
    std::string sessionKey = "4F1A-77C2-session";
    // The public key text encrypts with an empty password and true as the last argument. 128 bytes
    // is one block of the 1024-bit key.
    std::string cipher =
        CallFunction("ENCRYPTDATA", {Usual(sessionKey), Usual(keys.pub), Usual(""), Usual(true)}).string();
    ASSERT_EQ(cipher.size(), 128u);
    // Decryption takes the private key text, the computer name as password, and false as the last
    // argument.
    EXPECT_EQ(CallFunction("DECRYPTDATA", {Usual(cipher), Usual(keys.priv), Usual("PC01"), Usual(false)}).str(),
              sessionKey);
    // Longer texts (the login array) cross the chunk boundary.
    std::string login(400, 'L');
    std::string longCipher = zor40::encryptData(login, keys.pub, "", true);
    // 400 characters come out as four 128-byte blocks, so the text is split into chunks, each one
    // block long once encrypted.
    EXPECT_EQ(longCipher.size(), 4u * 128);
    EXPECT_EQ(zor40::decryptData(longCipher, keys.priv, "PC01", false), login);
    // The successful calls wrote no crypto log.
    EXPECT_FALSE(std::filesystem::exists(dir_ / zor40::kCryptoLogName));
}

TEST_F(CryptoClass, FailuresAnswerEmptyAndAppendToCryptoLog) {
    ClientKeys keys = makeClientKeys("PC01");
    std::string cipher = zor40::encryptData("x", keys.pub, "", true);
    struct Case {
        const char* name;
        std::function<std::string()> call;
        const char* error;
    } cases[] = {
        {"public key that does not import", [] { return zor40::encryptData("x", "not a key", "", true); },
         "Bad Data. [80090005]\r\n9"},
        {"wrong password", [&] { return zor40::decryptData(cipher, keys.priv, "PC02", false); },
         "Bad Data. [80090005]"},
        {"decrypting with a public key", [&] { return zor40::decryptData(cipher, keys.pub, "", true); },
         "80090003 Bad Key."},
    };
    // Each failure answers an empty string and appends one entry, so the count of entries matching
    // the pattern must equal the failures seen so far.
    size_t entries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zt::TraceCapture trace;
        EXPECT_EQ(c.call(), "");
        ++entries;
        std::string log = cryptoLog();
        // An entry is the date, the time, CRYPTOAPI:MESSAGEBOX, the stack lines, a blank line, and
        // the message line ending in CR LF. Lazy matching keeps neighbouring entries apart.
        std::regex entry(R"([0-9./-]+ \d\d:\d\d:\d\d CRYPTOAPI:MESSAGEBOX\r\n[\s\S]*?\r\n\r\n[^\r]*\r\n)");
        EXPECT_EQ(size_t(std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator())),
                  entries)
            << log;
        EXPECT_NE(log.rfind(c.error), std::string::npos) << log;
        // The log begins with the date text in the format of os::logDateText.
        EXPECT_TRUE(log.starts_with(os::logDateText() + " ")) << log;
        EXPECT_TRUE(trace.contains(c.error));
    }
}

TEST_F(CryptoClass, SecretsReachNoLogAndNoTrace) {
    const std::string password = "Pa55-Wd-Secret";
    // The password doubles as the computer name for the export, so the same text protects the
    // private key.
    ClientKeys keys = makeClientKeys(password);
    zt::TraceCapture trace;
    std::string cipher = zor40::encryptData("the session key", keys.pub, "", true);
    EXPECT_EQ(zor40::decryptData(cipher, keys.priv, password, false), "the session key");
    // A wrong password, or an empty one, gives empty text.
    EXPECT_EQ(zor40::decryptData(cipher, keys.priv, password + "x", false), "");
    EXPECT_EQ(zor40::decryptData(cipher, keys.priv, "", false), "");
    EXPECT_TRUE(trace.contains("DECRYPTDATA"));
    EXPECT_TRUE(trace.contains(".F."));

    std::vector<std::string> places = trace.lines;
    places.push_back(cryptoLog());
    places.push_back(clientLog());
    for (const std::string& text : places) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_EQ(text.find("the session key"), std::string::npos) << text;
        // No run of key bytes either (a modulus slice, a wrapped private slice).
        EXPECT_EQ(text.find(keys.pub.substr(40, 16)), std::string::npos);
        EXPECT_EQ(text.find(keys.priv.substr(200, 16)), std::string::npos);
    }
}

TEST_F(CryptoClass, ConcurrentCallersEachGetTheirOwnText) {
    ClientKeys keys = makeClientKeys("PC01");
    // Four threads make five round trips each and count only their own matches, so a crossed
    // result would lower a count.
    constexpr int kThreads = 4, kRounds = 5;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::string text = "thread " + std::to_string(t) + " round " + std::to_string(i);
                std::string cipher = zor40::encryptData(text, keys.pub, "", true);
                if (zor40::decryptData(cipher, keys.priv, "PC01", false) == text) ++good[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << t;
}

TEST_F(CryptoClass, InitEngineIsExported) {
    // _INITENGINE is registered under the module Zor40, and after it runs SessionKeyFromPassword
    // succeeds.
    EXPECT_NE(findFunction("Zor40", Symbol("_INITENGINE")), nullptr);
    CallFunction("_INITENGINE", {});
    send(obj, "SessionStart");
    EXPECT_TRUE(isTrue(send(obj, "SessionKeyFromPassword", {Usual("pw")})));
}

}  // namespace
