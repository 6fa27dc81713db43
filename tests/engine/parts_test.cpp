// The server's parts on their own: the frame splitter, the served root, the
// password hashes and the users file, the RSA key and its blob, the command
// line, and the start-up checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/login/password_hash.h"
#include "engine/login/rsa_key.h"
#include "engine/login/user_table.h"
#include "engine/net/frame_splitter.h"
#include "engine/objects/served_root.h"
#include "engine/options.h"
#include "engine/server/server.h"
#include "engine/tables/paths.h"
#include "raw_blob.h"
#include "test_rsa.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Each test of this fixture gets its own fresh folder under the system temporary directory, which
// is removed afterwards, so tests never see one another's files.
class TempDir : public ::testing::Test {
protected:
    // mkdtemp swaps the trailing XXXXXX for a unique suffix in place, so it needs the string's
    // writable buffer. If it fails, the ASSERT ends the test before `dir` is set.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "engine-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown, which would
    // turn a passing test into a crash.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Binary mode writes the text byte for byte, with no line-ending translation, so the
    // users-file test can compare exact bytes after a rewrite.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir;
};

// Pulls frames until next() stops answering Frame, copying each frame's bytes out of the view. The
// answer that stopped the loop (NeedMore or Bad) goes to `last` when the caller asks for it.
std::vector<Bytes> drain(FrameSplitter& s, FrameSplitter::Next* last = nullptr) {
    std::vector<Bytes> out;
    ByteView f;
    FrameSplitter::Next n;
    while ((n = s.next(f)) == FrameSplitter::Next::Frame) out.emplace_back(f.begin(), f.end());
    if (last) *last = n;
    return out;
}

}  // namespace

// The length counts its own four bytes: frame `a` begins 09 and is 9 bytes long, and `b` begins 10
// (16) and is 16 bytes long. The leading eight bytes are not returned as frames but show up as two
// pings.
TEST(FrameSplitter, CutsFramesSkipsPingsAndWaitsForTheRest) {
    const Bytes a = tb::fromHex("09 00 00 00 05 00 00 00 00");
    const Bytes b = tb::fromHex("10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62");
    Bytes stream = tb::fromHex("00 00 00 00 02 00 00 00");
    stream.insert(stream.end(), a.begin(), a.end());
    stream.insert(stream.end(), b.begin(), b.end());
    stream.insert(stream.end(), {0x10, 0x00});  // the start of a third frame's length

    // Feeding the stream at once and then one byte at a time must yield the same two frames, so a
    // frame cut anywhere across reads is rebuilt.
    FrameSplitter whole(1 << 20);
    whole.feed(stream.data(), stream.size());
    FrameSplitter::Next last;
    EXPECT_EQ(drain(whole, &last), (std::vector<Bytes>{a, b}));
    // The two trailing bytes start a length, so the splitter reports it is inside a frame and
    // waits for more rather than failing.
    EXPECT_EQ(last, FrameSplitter::Next::NeedMore);
    EXPECT_TRUE(whole.midFrame());
    EXPECT_EQ(whole.pings(), 2u);

    FrameSplitter bytewise(1 << 20);
    std::vector<Bytes> got;
    for (uint8_t byte : stream) {
        bytewise.feed(&byte, 1);
        for (Bytes& f : drain(bytewise)) got.push_back(f);
    }
    EXPECT_EQ(got, (std::vector<Bytes>{a, b}));
    EXPECT_EQ(bytewise.missing(), 0u);  // the length is not whole yet
}

// With a cap of 1024, a length with the top bit set (negative as a signed 32-bit value) and 0x401
// = 1025 are both refused with an error text.
TEST(FrameSplitter, RefusesNegativeAndOversizedLengths) {
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {{"top bit", tb::fromHex("00 00 00 80")}, {"above the cap", tb::fromHex("01 04 00 00")}};
    for (const auto& k : cases) {
        FrameSplitter s(1024);
        s.feed(k.bytes.data(), k.bytes.size());
        ByteView f;
        EXPECT_EQ(s.next(f), FrameSplitter::Next::Bad) << k.what;
        EXPECT_FALSE(s.error().empty());
    }
    // Exactly 1024 is allowed. After its own 4 bytes, 1024 - 4 = 1020 bytes are still missing.
    FrameSplitter atCap(1024);
    Bytes len = tb::fromHex("00 04 00 00");
    atCap.feed(len.data(), len.size());
    ByteView f;
    EXPECT_EQ(atCap.next(f), FrameSplitter::Next::NeedMore);
    EXPECT_EQ(atCap.missing(), 1020u);
}

// The files a snapshot archives and a rebuild replaces: every memo format the
// drivers read, whatever the case of the names.
TEST_F(TempDir, ATablesFamilyHoldsItsMemoIndexAndTableFiles) {
    // Only files sharing the table's stem, in any case, with the table, memo or index extensions
    // belong to it. t.txt, other.dbf and t2.dbt are left out.
    for (const char* name : {"t.dbf", "T.DBT", "t.fpt", "T.cdx", "t.txt", "other.dbf", "t2.dbt"}) write(dir / name, "x");
    std::vector<std::string> names;
    for (const fs::path& p : tableFamily(dir / "t.dbf")) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T.DBT", "T.cdx", "t.dbf", "t.fpt"}));
}

// The link inside the root points outside it. The expected paths are built on the canonical root,
// so resolve() is checked against a real path, links followed.
TEST_F(TempDir, ServedRootKeepsEveryNameInside) {
    fs::create_directories(dir / "root" / "sub");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "root" / "escape");
    ServedRoot root(dir / "root");
    const fs::path base = fs::canonical(dir / "root");
    const struct {
        const char* name;
        const char* inside;  // nullptr: refused
    } cases[] = {
        {"sub\\FILE.DBF", "sub/FILE.DBF"},
        {"/sub/x", "sub/x"},
        {"\\x", "x"},
        {"sub/../y", "y"},
        {"./sub/./z", "sub/z"},
        {"", ""},
        {".", ""},
        {"sub/..", ""},
        {"..", nullptr},
        {"../root", nullptr},
        {"sub\\..\\..\\etc\\passwd", nullptr},
        {"C:\\DATA\\X.DBF", nullptr},
        {"\\\\HOST\\SHARE\\X", nullptr},
        {"escape/secret", nullptr},
    };
    // Backslashes count as separators, leading separators are dropped, and dot segments collapse.
    // A name that resolves to the root itself gives the base. Climbing above the root, drive
    // letters, UNC names and a link leading out all give nothing.
    for (const auto& k : cases) {
        std::optional<fs::path> p = root.resolve(k.name);
        if (!k.inside) {
            EXPECT_FALSE(p.has_value()) << k.name;
        } else {
            ASSERT_TRUE(p.has_value()) << k.name;
            EXPECT_EQ(*p, *k.inside ? base / k.inside : base) << k.name;
        }
    }
    // A root built with no folder resolves no name at all, not even the empty one.
    EXPECT_FALSE(ServedRoot().resolve("x").has_value());
    EXPECT_FALSE(ServedRoot().resolve("").has_value());
    // An explicit length keeps the embedded NUL in the view. Such a name is refused rather than
    // cut short at the NUL.
    EXPECT_FALSE(root.resolve(std::string_view("a\0b", 3)).has_value());
}

// The stored form begins with the algorithm and the iteration count (50 here). Checking is
// case-sensitive, and the random salt makes two hashes of one password differ.
TEST(PasswordHash, ChecksThePasswordAndRefusesMalformedHashes) {
    std::string h = hashPassword("Marlo", 50);
    EXPECT_TRUE(isPasswordHash(h));
    EXPECT_EQ(h.rfind("pbkdf2-sha256$50$", 0), 0u);
    EXPECT_TRUE(checkPassword("Marlo", h));
    EXPECT_FALSE(checkPassword("marlo", h));
    EXPECT_NE(hashPassword("Marlo", 50), h);  // a fresh salt each time
    // Each malformed form, such as zero iterations, a non-hex salt or another algorithm, is
    // refused both as a hash and when checking a password.
    for (const char* bad : {"", "Marlo", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$10$zz$00", "md5$1$00$00",
                            "pbkdf2-sha256$10$0011$0011"}) {
        EXPECT_FALSE(isPasswordHash(bad)) << bad;
        EXPECT_FALSE(checkPassword("x", bad)) << bad;
    }
}

// The file has a comment, a blank line, and an entry indented and tab-separated with a name in
// mixed case. check() answers the user's type (1 or 9) and matches names whatever their case.
TEST_F(TempDir, UsersFileIsReadAndAPasswordChangeRewritesOnlyItsLine) {
    std::string clerk = hashPassword("secret", 10);
    std::string admin = hashPassword("root", 10);
    write(dir / "users", "# the users\n\nclerk1 1 " + clerk + "\n  Admin\t9 " + admin + "\n");
    std::string error;
    auto table = UserTable::load(dir / "users", error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->check("CLERK1", "secret"), 1);
    EXPECT_EQ(table->check("admin", "root"), 9);
    EXPECT_FALSE(table->check("clerk1", "Secret"));
    EXPECT_FALSE(table->check("nobody", "secret"));

    // Only clerk1's hash is replaced. The comment, the blank line and Admin's line with its
    // original spacing must survive byte for byte, and a fresh load must accept the new password.
    ASSERT_TRUE(table->setPassword("clerk1", "changed", error)) << error;
    std::string text = read(dir / "users");
    EXPECT_EQ(text.rfind("# the users\n\nclerk1 1 pbkdf2-sha256$", 0), 0u);
    EXPECT_NE(text.find("  Admin\t9 " + admin + "\n"), std::string::npos);
    auto reread = UserTable::load(dir / "users", error);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->check("clerk1", "changed"), 1);
    // Changing the password of an unknown user fails rather than adding a line.
    EXPECT_FALSE(table->setPassword("nobody", "x", error));
}

// Each parse error names its line, counted from 1 with comments included. Duplicates are found
// whatever the case ("u" then "U"), and 65 characters is too long for a name.
TEST(UserTable, BadLinesAreNamed) {
    std::string h = hashPassword("p", 10);
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"u 1\n", "line 1: expected"},
        {"# ok\nu x " + h + "\n", "line 2: the user type"},
        {"u 1 Marlo\n", "line 1: the password is not a hash"},
        {"u 1 " + h + "\nU 2 " + h + "\n", "line 2: user U is listed twice"},
        {std::string(65, 'n') + " 1 " + h + "\n", "line 1: user name longer"},
    };
    for (const auto& k : cases) {
        std::string error;
        EXPECT_FALSE(UserTable::parse(k.text, error));
        EXPECT_NE(error.find(k.message), std::string::npos) << error;
    }
    std::string error;
    // A file that cannot be opened gives a "cannot read" error instead of an empty table.
    EXPECT_FALSE(UserTable::load("/nonexistent/users", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// A 1024-bit key gives a 20-byte header plus a 128-byte modulus. The header bytes are pinned
// exactly, since another party's code reads them.
TEST(RsaKey, BlobLayoutAndChunksInLittleEndianOrder) {
    std::string error;
    auto key = RsaKey::generate(1024, error);
    ASSERT_TRUE(key) << error;
    std::string blob = key->publicBlob();
    ASSERT_EQ(blob.size(), 20u + 128u);
    EXPECT_EQ(tb::Bytes(blob.begin(), blob.begin() + 20),
              tb::fromHex("06 02 00 00 00 A4 00 00 52 53 41 31 00 04 00 00 01 00 01 00"));
    EXPECT_EQ(key->blockBytes(), 128u);

    // As the cases show, 117 plain bytes fit one 128-byte block and 118 need two. 300 bytes take
    // ceil(300/117) = 3 blocks, and an empty text takes none.
    tb::TestRsa peer = tb::TestRsa::fromBlob(blob);  // read by the tests' own code
    const struct {
        size_t length;
        size_t blocks;
    } sizes[] = {{0, 0}, {1, 1}, {117, 1}, {118, 2}, {300, 3}};
    for (const auto& k : sizes) {
        std::string plain(k.length, '\0');
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = char(i * 7);
        std::string out;
        ASSERT_TRUE(key->decrypt(peer.encrypt(plain), out)) << k.length;
        EXPECT_EQ(out, plain);
        std::string cipher;
        ASSERT_TRUE(key->encrypt(plain, cipher));
        EXPECT_EQ(cipher.size(), k.blocks * 128) << k.length;
    }
    // A key loaded from a public blob can encrypt for its owner but cannot decrypt. A cipher cut
    // by one byte, or one made for another key, is refused.
    tb::TestRsa client = tb::TestRsa::generate(1024);
    auto clientKey = RsaKey::fromPublicBlob(client.blob(), error);
    ASSERT_TRUE(clientKey) << error;
    EXPECT_FALSE(clientKey->hasPrivate());
    std::string cipher, back;
    ASSERT_TRUE(clientKey->encrypt("for the client", cipher));
    EXPECT_EQ(client.decrypt(cipher), "for the client");
    EXPECT_FALSE(clientKey->decrypt(cipher, back));
    EXPECT_FALSE(key->decrypt(cipher.substr(1), back));      // not whole blocks
    EXPECT_FALSE(key->decrypt(std::string(128, 'x'), back));  // not for this key
}

// Each case breaks one field of a valid blob, at offsets 0, 8, 12 and 16 as the case names give
// them. `with` overwrites bytes in place and keeps the length.
TEST(RsaKey, MalformedBlobsAreRefused) {
    tb::TestRsa peer = tb::TestRsa::generate(1024);
    std::string good = peer.blob();
    auto with = [&](size_t offset, std::string bytes) {
        std::string b = good;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    const struct {
        const char* what;
        std::string blob;
    } cases[] = {
        {"short", good.substr(0, 19)},
        {"cut modulus", good.substr(0, good.size() - 1)},
        {"private blob type", with(0, "\x07")},
        {"wrong magic", with(8, "RSA2")},
        {"odd bit length", with(12, std::string("\x01\x04\x00\x00", 4))},
        {"huge bit length", with(12, std::string("\x00\x00\x01\x00", 4))},
        {"even exponent", with(16, std::string("\x02\x00\x00\x00", 4))},
    };
    for (const auto& k : cases) {
        std::string error;
        EXPECT_FALSE(RsaKey::fromPublicBlob(k.blob, error)) << k.what;
        EXPECT_FALSE(error.empty());
    }
}

// The saved file must be readable by its owner alone (mode 0600). Its size, 20 + 256 + 320 = 596
// bytes, is that of a private-key blob.
TEST_F(TempDir, KeyFileIsPrivateAndReadsBack) {
    std::string error;
    auto key = RsaKey::generate(1024, error);
    ASSERT_TRUE(key->save(dir / "server.key", error)) << error;
    struct stat st{};
    ASSERT_EQ(stat((dir / "server.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(dir / "server.key"), 20u + 128u * 2 + 64u * 5);  // a private-key blob
    auto again = RsaKey::load(dir / "server.key", error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->publicBlob(), key->publicBlob());
    write(dir / "junk.key", "not a key");
    EXPECT_FALSE(RsaKey::load(dir / "junk.key", error));
    EXPECT_FALSE(RsaKey::load(dir / "missing.key", error));
    // A public blob is a readable key but has no private part, so load() refuses it with an error
    // saying so.
    write(dir / "public.key", key->publicBlob());
    EXPECT_FALSE(RsaKey::load(dir / "public.key", error));
    EXPECT_NE(error.find("no private key"), std::string::npos) << error;
}

TEST(ProgramOptions, ParsesAndNamesTheFaultyOption) {
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(parseOptions({"--root", "/srv", "--users", "u.txt", "--port", "9000", "--key", "k.key"}, o, error));
    EXPECT_EQ(o.root, "/srv");
    EXPECT_EQ(o.users, "u.txt");
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.key, "k.key");
    // Options left out take their defaults, even after an earlier call filled `o` with other
    // values.
    ASSERT_TRUE(parseOptions({"--root", "/srv", "--users", "u.txt"}, o, error));
    EXPECT_EQ(o.port, kDefaultPort);
    EXPECT_EQ(o.maxPendingLogins, kDefaultMaxPendingLogins);
    ASSERT_TRUE(parseOptions({"--root", "/srv", "--users", "u.txt", "--max-pending-logins", "16"}, o, error));
    EXPECT_EQ(o.maxPendingLogins, 16u);
    // The limits: defaults, and each option's value where the server takes it.
    EXPECT_EQ(o.limits.areasPerUser, 256u);
    EXPECT_EQ(o.limits.maxLifeTimeoutS, 3600u);
    EXPECT_EQ(o.limits.lockedLifeTimeoutS, 60u);
    EXPECT_EQ(o.limits.frameTimeMs, 60000u);
    EXPECT_EQ(o.limits.loginThrottle.baseDelayMs, 250u);
    // --frame-seconds is kept in milliseconds (2 → 2000). A login delay of 10 sets the user cap to
    // 16 × 10 = 160 and the address cap to 64 × 10 = 640, the same ratios as 4000 and 16000 for
    // the default 250.
    ASSERT_TRUE(parseOptions({"--root", "/srv", "--users", "u.txt", "--areas-per-user", "8", "--max-life-timeout", "90",
                              "--locked-life-timeout", "5", "--frame-seconds", "2", "--login-delay-ms", "10"},
                             o, error))
        << error;
    EXPECT_EQ(o.limits.areasPerUser, 8u);
    EXPECT_EQ(o.limits.maxLifeTimeoutS, 90u);
    EXPECT_EQ(o.limits.lockedLifeTimeoutS, 5u);
    EXPECT_EQ(o.limits.frameTimeMs, 2000u);
    EXPECT_EQ(o.limits.loginThrottle.baseDelayMs, 10u);
    EXPECT_EQ(o.limits.loginThrottle.userMaxDelayMs, 160u);
    EXPECT_EQ(o.limits.loginThrottle.addressMaxDelayMs, 640u);
    // --hash-password alone is accepted, without --root or --users.
    EXPECT_TRUE(parseOptions({"--hash-password"}, o, error) && o.hashPassword);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--users", "u"}, "--root is required"},
        {{"--root", "/srv"}, "--users is required"},
        {{"--root", "/srv", "--users", "u", "--port", "0"}, "--port must be"},
        {{"--root", "/srv", "--users", "u", "--port", "65536"}, "--port must be"},
        {{"--root", "/srv", "--users", "u", "--port", "80x"}, "--port must be"},
        {{"--root", "/srv", "--users", "u", "--max-pending-logins", "0"}, "--max-pending-logins must be"},
        {{"--root", "/srv", "--users", "u", "--areas-per-user", "0"}, "--areas-per-user must be a number from 1 to 1023"},
        {{"--root", "/srv", "--users", "u", "--max-life-timeout", "86401"}, "--max-life-timeout must be"},
        {{"--root", "/srv", "--users", "u", "--frame-seconds", "x"}, "--frame-seconds must be"},
        {{"--root", "/srv", "--users", "u", "--login-delay-ms", "501"}, "--login-delay-ms must be a number from 0 to 500"},
        {{"--root"}, "--root needs a value"},
        {{"--verbose"}, "unknown option \"--verbose\""},
    };
    // Each bad command line fails, and the error names the option at fault and its allowed range.
    for (const auto& k : cases) {
        EXPECT_FALSE(parseOptions(k.args, o, error));
        EXPECT_NE(error.find(k.message), std::string::npos) << error;
    }
}

// With no users the server refuses to start. A host name is refused because only IPv4 literals are
// taken, and logging is off, so the error text is the only output.
TEST(ServerStart, NeedsUsersAndAUsableAddress) {
    ServerConfig cfg;
    cfg.log = nullptr;
    std::string error;
    {
        Server s(cfg);
        EXPECT_FALSE(s.start(error));
        EXPECT_NE(error.find("no built-in account"), std::string::npos);
    }
    cfg.users = std::make_shared<UserTable>();
    cfg.key = RsaKey::generate(1024, error);
    cfg.addresses = {"localhost"};
    {
        Server s(cfg);
        EXPECT_FALSE(s.start(error));
        EXPECT_NE(error.find("not an IPv4 address"), std::string::npos);
    }
    cfg.addresses = {"127.0.0.1"};
    Server first(cfg);
    ASSERT_TRUE(first.start(error)) << error;
    // The second server gets the first one's port, so its start fails while the first still holds
    // it, and the error names that port.
    cfg.port = first.port();
    Server second(cfg);
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos);
}
