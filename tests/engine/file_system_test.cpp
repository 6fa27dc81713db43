// The server's #__FILESYSTEM class over the wire: listings, block reads and EOF,
// attributes, uploads, and names that would leave the served folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine_fixture.h"
#include "platform/os/dos_time.h"
#include "zor40/wire/value_blob.h"

namespace fs = std::filesystem;
using tb::sym;

namespace {

// Each test gets a fresh temporary folder whose "served" subfolder is the server's root, so files
// made beside it (secret.txt, outside/) lie outside what the server serves. One client logs in as
// "u" and creates one __FILESYSTEM object, whose handle `id` addresses every request.
class FileSystemClass : public tb::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string tmpl = (fs::temp_directory_path() / "engine-fs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root / "served");
        // start() builds the server from cfg, so the root has to be set before it.
        cfg.root = root / "served";
        start();
        client = std::make_unique<tb::RawClient>(port());
        loginLI(*client);
        id = create(*client, "__FILESYSTEM");
    }
    void TearDown() override {
        // The connection closes first, then the base class stops the server, and only after that
        // is the folder removed.
        client.reset();
        EngineTest::TearDown();
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Writes under the served root; a name with a subfolder needs that folder made first, as
    // std::ofstream creates none.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / "served" / name, std::ios::binary) << bytes;
    }
    // The value of a reply that holds dates, read with the client library's decoder.
    rt::Usual askDated(std::initializer_list<rt::Usual> command) {
        // Sends the same request key as call() with kind 1 and slot 1, but decodes the raw blob
        // with zor40::bin2Array. The reply is {slot − 10000, {status, value}}, so .at(1).at(1) is
        // the first value after the status; the status itself is not checked.
        client->request(tb::makeLong(id, uint16_t(1 + 4 * 1)), rt::Array(command));
        tb::Bytes blob = client->readBlob();
        rt::Usual reply = zor40::bin2Array(blob.data(), blob.size());
        return reply.array().at(1).array().at(1);
    }
    rt::Usual ask(std::initializer_list<rt::Usual> command) {
        // values() expects status 0; a reply with no values gives a nil Usual.
        rt::Array values = this->values(*client, id, 1, rt::Array(command));
        return values.empty() ? rt::Usual() : values[0];
    }

    fs::path root;
    std::unique_ptr<tb::RawClient> client;
    uint16_t id = 0;
};

}  // namespace

TEST_F(FileSystemClass, ListsTheFilesOfTheMaskWithSizeDateAndTime) {
    write("B.DLL", "12345");
    write("a.exe", "1");
    write(".hidden", "x");
    fs::create_directories(root / "served" / "sub");
    write("sub/c.txt", "abc");
    std::tm tm{};
    // tm_mon counts from 0, so 2 is March, matching julianFromCivil(2024, 3, 9). tm_isdst -1 lets
    // mktime decide daylight saving, so the expected date and time are local.
    tm.tm_year = 2024 - 1900, tm.tm_mon = 2, tm.tm_mday = 9, tm.tm_hour = 16, tm.tm_min = 42, tm.tm_sec = 30;
    tm.tm_isdst = -1;
    fs::last_write_time(root / "served" / "B.DLL",
                        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm))));
    rt::Array all = askDated({sym("DIR"), rt::Usual("*.*"), rt::Usual()}).array();
    // .hidden and the folder sub are left out, so two of the four entries remain.
    ASSERT_EQ(all.size(), 2u) << "regular, visible files only";
    // a.exe is expected ahead of B.DLL, which plain byte order ('B' < 'a') would reverse.
    EXPECT_EQ(all[0].array()[0].string(), "a.exe");
    rt::Array b = all[1].array();
    EXPECT_EQ(b[0].string(), "B.DLL");
    // Each entry is {name, size, date, time}: B.DLL holds 5 bytes.
    EXPECT_EQ(b[1].toInt64(), 5);
    EXPECT_EQ(b[2].asDate(), os::julianFromCivil(2024, 3, 9));
    EXPECT_EQ(b[3].string(), "16:42:30");
    EXPECT_EQ(askDated({sym("DIR"), rt::Usual("*.DLL"), rt::Usual()}).array().size(), 1u);
    // A backslash mask reaches the subfolder, and the listed name carries no folder part.
    rt::Array sub = askDated({sym("DIR"), rt::Usual("sub\\*.*"), rt::Usual()}).array();
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].array()[0].string(), "c.txt");
    // A mask above the root still answers status 0, with an empty list rather than an error.
    EXPECT_EQ(ask({sym("DIR"), rt::Usual("..\\*.*"), rt::Usual()}).array().size(), 0u) << "nothing above the root";
    // The attributes reply has two values, and the second is the time text.
    rt::Array attr = askDated({sym("GETFILEATTRIBUTES"), rt::Usual("B.DLL")}).array();
    ASSERT_EQ(attr.size(), 2u);
    EXPECT_EQ(attr[1].string(), "16:42:30");
}

TEST_F(FileSystemClass, ReadsBlocksAtOffsetsUntilEof) {
    write("data.bin", "0123456789");
    // READBLOCK takes (size, offset); with no file open, EOF answers true.
    EXPECT_TRUE(ask({sym("EOF")}).asLogic()) << "no file open";
    EXPECT_TRUE(ask({sym("OPENFILE"), rt::Usual("data.bin")}).asLogic());
    EXPECT_FALSE(ask({sym("EOF")}).asLogic());
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(4), rt::Usual(0)}).string(), "0123");
    EXPECT_FALSE(ask({sym("EOF")}).asLogic());
    // 100 bytes asked at offset 4 of a 10-byte file give the 6 that exist, and reaching the end
    // sets EOF.
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(100), rt::Usual(4)}).string(), "456789");
    EXPECT_TRUE(ask({sym("EOF")}).asLogic());
    // An offset past the end and a negative size both give an empty string.
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(4), rt::Usual(20)}).string(), "");
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(-1), rt::Usual(0)}).string(), "");
    EXPECT_TRUE(ask({sym("CLOSEFILE"), rt::Usual()}).asLogic());
    EXPECT_FALSE(ask({sym("OPENFILE"), rt::Usual("missing.bin")}).asLogic());
    // call() is used here because values() would flag the failure; a text size gives status -1.
    rt::Array reply = call(*client, id, 1, rt::Array{sym("READBLOCK"), rt::Usual("x"), rt::Usual(0)});
    EXPECT_EQ(reply.at(1).array().at(0).toInt64(), -1) << "a wrong argument is a server error";
}

// Blocks of every size at every offset, read against the file on disk, with
// replies of up to 40 MiB between small ones: the server's reply memory, kept
// from one reply to the next up to 32 MiB, never shows bytes of an earlier
// reply. A file that shrinks or grows while open gives what it holds now.
TEST_F(FileSystemClass, RandomBlocksMatchTheFileOnDiskWhateverCameBefore) {
    // The fixed seed makes every size and offset, and the 48 MiB content, the same on each run.
    std::mt19937 rng(20240611);
    std::string bytes(48u << 20, '\0');
    for (char& c : bytes) c = char(rng());
    write("big.bin", bytes);
    ASSERT_TRUE(ask({sym("OPENFILE"), rt::Usual("big.bin")}).asLogic());
    // Uniform in 0..n inclusive.
    auto pick = [&](int64_t n) { return int64_t(rng() % uint64_t(n + 1)); };
    for (int i = 0; i < 60; ++i) {
        // Every fifth read is close to 40 MiB (at most 4096 bytes short), the next one up to 12
        // MiB, and the rest up to 70000 bytes, so huge replies alternate with small ones. Every
        // seventh offset lies within 100 bytes of the end; the others may run up to 10 bytes past
        // it.
        int64_t size = i % 5 == 0 ? (40 << 20) - pick(4096) : i % 5 == 1 ? pick(12 << 20) : pick(70000);
        int64_t offset = i % 7 == 0 ? int64_t(bytes.size()) - pick(100) : pick(int64_t(bytes.size()) + 10);
        // substr clips the length at the end; for example, offset size−3 with any size wants 3
        // bytes. An offset at or past the end wants "".
        std::string want = offset < int64_t(bytes.size()) ? bytes.substr(size_t(offset), size_t(size)) : "";
        std::string got = ask({sym("READBLOCK"), rt::Usual(double(size)), rt::Usual(double(offset))}).string();
        ASSERT_EQ(got.size(), want.size()) << "read " << i << ": " << size << " at " << offset;
        // Comparing with ASSERT_TRUE reports only the read's size and offset, not both
        // multi-megabyte strings.
        ASSERT_TRUE(got == want) << "read " << i << ": " << size << " at " << offset;
    }
    // The file shrinks to 1000 bytes while still open: 5000 bytes at 990 give the last 10, and at
    // 1000 nothing.
    fs::resize_file(root / "served" / "big.bin", 1000);
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(5000), rt::Usual(990)}).string(), bytes.substr(990, 10));
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(5000), rt::Usual(1000)}).string(), "");
    // Appending "tail" grows it to 1004 bytes, so a read at 998 gives two old bytes plus "tail".
    std::ofstream(root / "served" / "big.bin", std::ios::binary | std::ios::app) << "tail";
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(5000), rt::Usual(998)}).string(), bytes.substr(998, 2) + "tail");
}

TEST_F(FileSystemClass, NamesThatLeaveTheRootAreMissingFiles) {
    std::ofstream(root / "secret.txt") << "outside";
    // Parent steps with either separator, a drive, a UNC share and a climb through a subfolder
    // each count as a missing file for open, create and attributes alike.
    for (const char* name : {"../secret.txt", "..\\secret.txt", "C:\\secret.txt", "\\\\host\\share\\x", "sub/../../secret.txt"}) {
        EXPECT_FALSE(ask({sym("OPENFILE"), rt::Usual(name)}).asLogic()) << name;
        EXPECT_EQ(ask({sym("CREATEFILE"), rt::Usual(name)}).string(), "") << name;
        EXPECT_EQ(askDated({sym("GETFILEATTRIBUTES"), rt::Usual(name)}).array().size(), 0u) << name;
    }
    EXPECT_EQ(std::ifstream(root / "secret.txt").rdbuf() != nullptr, true);
}

TEST_F(FileSystemClass, UploadsWriteNewFilesInTheRoot) {
    EXPECT_EQ(ask({sym("CREATEFILE"), rt::Usual("up.txt")}).string(), "up.txt");
    // WRITEBLOCK(text, n) writes the first n bytes and answers the count: "hello" and then "!"
    // make "hello!".
    EXPECT_EQ(ask({sym("WRITEBLOCK"), rt::Usual("hello world"), rt::Usual(5)}).toInt64(), 5);
    EXPECT_EQ(ask({sym("WRITEBLOCK"), rt::Usual("!"), rt::Usual(1)}).toInt64(), 1);
    ask({sym("CLOSEFILE"), rt::Usual()});
    std::ifstream in(root / "served" / "up.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello!");
    // CREATEFILETMP answers the name of a new file made in the root.
    std::string tmp = ask({sym("CREATEFILETMP"), rt::Usual("x")}).string();
    EXPECT_FALSE(tmp.empty());
    EXPECT_TRUE(fs::exists(root / "served" / tmp));
    EXPECT_TRUE(ask({sym("RENAME"), rt::Usual("up.txt"), rt::Usual("moved.txt")}).asLogic());
    EXPECT_TRUE(ask({sym("FILE"), rt::Usual("moved.txt")}).asLogic());
    EXPECT_TRUE(ask({sym("FCOPY"), rt::Usual("moved.txt"), rt::Usual("copy.txt")}).asLogic());
    EXPECT_TRUE(ask({sym("DELETE"), rt::Usual("moved.txt")}).asLogic());
    EXPECT_FALSE(ask({sym("FILE"), rt::Usual("moved.txt")}).asLogic());
    EXPECT_TRUE(ask({sym("MAKEDIR"), rt::Usual("nuova")}).asLogic());
    EXPECT_TRUE(fs::is_directory(root / "served" / "nuova"));
    // The root's own path is a single backslash.
    EXPECT_EQ(ask({sym("_GETPATH"), rt::Usual()}).string(), "\\");
}

TEST_F(FileSystemClass, LinksNeverLeadOutOfTheRoot) {
    fs::path outside = root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "outside";
    fs::path served = root / "served";
    // x and gone dangle (outside and inside the root), s and d lead outside, and alias points at
    // real.txt inside.
    fs::create_symlink("../outside/y", served / "x");           // dangling, out of the root
    fs::create_symlink("../outside/secret.txt", served / "s");  // to a file outside
    fs::create_symlink("../outside", served / "d");             // to a folder outside
    fs::create_symlink("missing.txt", served / "gone");         // dangling, inside
    write("real.txt", "inside");
    fs::create_symlink("real.txt", served / "alias");
    write("a.txt", "data");

    EXPECT_EQ(ask({sym("CREATEFILE"), rt::Usual("x")}).string(), "");
    // CREATEFILE failed, so no file is open and nothing is written.
    EXPECT_EQ(ask({sym("WRITEBLOCK"), rt::Usual("escaped"), rt::Usual(7)}).toInt64(), 0);
    ask({sym("CLOSEFILE"), rt::Usual()});
    EXPECT_FALSE(ask({sym("FCOPY"), rt::Usual("a.txt"), rt::Usual("x")}).asLogic());
    EXPECT_FALSE(ask({sym("RENAME"), rt::Usual("a.txt"), rt::Usual("x")}).asLogic());
    EXPECT_FALSE(ask({sym("MAKEDIR"), rt::Usual("x")}).asLogic());
    // symlink_status would also count a link made at outside/y, not only a file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "y"))) << "nothing is made through the dangling link";
    EXPECT_TRUE(fs::is_symlink(served / "x"));
    for (const char* name : {"s", "d/secret.txt"}) {
        EXPECT_FALSE(ask({sym("OPENFILE"), rt::Usual(name)}).asLogic()) << name;
        EXPECT_FALSE(ask({sym("FCOPY"), rt::Usual(name), rt::Usual("copy.txt")}).asLogic()) << name;
        EXPECT_FALSE(ask({sym("RENAME"), rt::Usual(name), rt::Usual("moved.txt")}).asLogic()) << name;
        EXPECT_FALSE(ask({sym("DELETE"), rt::Usual(name)}).asLogic()) << name;
        EXPECT_FALSE(ask({sym("FILE"), rt::Usual(name)}).asLogic()) << name;
        EXPECT_EQ(askDated({sym("GETFILEATTRIBUTES"), rt::Usual(name)}).array().size(), 0u) << name;
    }
    EXPECT_EQ(ask({sym("CREATEFILE"), rt::Usual("d/new.txt")}).string(), "");
    EXPECT_FALSE(ask({sym("RENAME"), rt::Usual("a.txt"), rt::Usual("d/z.txt")}).asLogic());
    EXPECT_EQ(std::vector<std::string>({"secret.txt"}), [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
        return names;
    }()) << "the folder outside is untouched";

    // The listing keeps only alias among the links; the dangling gone is left out as well.
    rt::Array all = askDated({sym("DIR"), rt::Usual("*.*"), rt::Usual()}).array();
    std::vector<std::string> listed;
    for (const rt::Usual& e : all) listed.push_back(e.array()[0].string());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "alias", "real.txt"})) << "no size or date of a target outside";
    // all[1] is alias, and its size of 6 is that of "inside", its target.
    EXPECT_EQ(all[1].array()[1].toInt64(), 6) << "a link inside shows its target";
    EXPECT_EQ(ask({sym("DIR"), rt::Usual("d\\*.*"), rt::Usual()}).array().size(), 0u);

    EXPECT_TRUE(ask({sym("OPENFILE"), rt::Usual("alias")}).asLogic()) << "links inside the root still work";
    EXPECT_EQ(ask({sym("READBLOCK"), rt::Usual(100), rt::Usual(0)}).string(), "inside");
    EXPECT_TRUE(ask({sym("FCOPY"), rt::Usual("alias"), rt::Usual("copy.txt")}).asLogic());
    // Copying alias onto real.txt would copy a file onto itself, so it is refused and real.txt
    // still reads "inside".
    EXPECT_FALSE(ask({sym("FCOPY"), rt::Usual("alias"), rt::Usual("real.txt")}).asLogic()) << "not onto itself";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(served / "real.txt").rdbuf()), {}), "inside");
}
