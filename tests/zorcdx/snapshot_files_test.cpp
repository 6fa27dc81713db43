// What snapshots are made of, without a server: the zip kit's confined
// extraction (zip-slip names, links, too many entries, too many bytes),
// GetFile0's adaptive block sizes under a moved clock, the download's bounds
// (empty blocks, the announced size), the streamed block writer and the
// snapshot-complete flag, the temporary-file helpers, VerifyPath, and the
// whole-file streams.
#include <sys/stat.h>
#include <zip.h>

#include <deque>

#include "driver_fixture.h"
#include "platform/os/clock.h"
#include "platform/os/file_handles.h"
#include "platform/zip/zip_archive.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;
namespace fs = std::filesystem;

// An archive of {name, bytes} entries; `linkName` becomes a symbolic link.
void makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& linkName = {}) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // zip_source_buffer with a last argument of 1 takes the malloc'd copy and frees it when
        // the archive closes, so the bytes outlive the loop's string; the extra byte keeps malloc
        // from getting a size of zero for an empty entry.
        char* copy = static_cast<char*>(malloc(bytes.size() + 1));
        memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* s = zip_source_buffer(z, copy, bytes.size(), 1);
        // ZIP_FL_ENC_RAW stores the name bytes as given, so backslashes, drive letters and
        // climbing names reach the extractor unchanged.
        zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << name;
        // The Unix mode sits in the high 16 bits of the external attributes; S_IFLNK marks the
        // entry as a symbolic link whose target is the entry's bytes.
        if (name == linkName)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    // Entries are only written out at zip_close, so a failure here means there is no usable
    // archive.
    ASSERT_EQ(zip_close(z), 0);
}

class SnapshotFiles : public DriverTest {
protected:
    // Every case writes the same path; ZIP_TRUNCATE in makeZip replaces the previous archive.
    std::string archive() { return (work->path() / "a.zip").string(); }
    std::string folder(const char* name) {
        fs::create_directory(work->path() / name);
        return (work->path() / name).string();
    }
};

TEST_F(SnapshotFiles, TheZipKitRefusesEveryArchiveThatWouldLeaveItsFolder) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string link;
        zipkit::Limits limits;
        std::string why;
    };
    // 64 entries and 1 MiB leave room for every case, so those cases fail only on their names or
    // links; the last two tighten a single limit: 3 entries against 2, and 5000 bytes against
    // 4096.
    const zipkit::Limits open{64, 1 << 20};
    const Case cases[] = {
        {{{"../evil.dbf", "x"}}, "", open, "climbs"},
        {{{"sub/../../evil.dbf", "x"}}, "", open, "climbs"},
        {{{"sub\\..\\..\\evil.dbf", "x"}}, "", open, "climbs"},
        {{{"/tmp/evil.dbf", "x"}}, "", open, "absolute"},
        {{{"\\evil.dbf", "x"}}, "", open, "absolute"},
        {{{"C:evil.dbf", "x"}}, "", open, "drive"},
        {{{"link.dbf", "/etc/passwd"}}, "link.dbf", open, "link"},
        {{{"a.dbf", "x"}, {"b.dbf", "y"}, {"c.dbf", "z"}}, "", {2, 1 << 20}, "entries"},
        {{{"a.dbf", std::string(5000, 'a')}}, "", {64, 4096}, "bytes"},
    };
    // Each case extracts into a fresh outN folder, so a file left behind by one case cannot mask
    // the result of another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        makeZip(archive(), c.entries, c.link);
        std::string into = folder(("out" + std::to_string(n++)).c_str());
        std::vector<zipkit::Entry> entries;
        std::string error;
        EXPECT_FALSE(zipkit::extractAll(archive(), into, c.limits, entries, error));
        EXPECT_FALSE(error.empty());
        // A climbing name such as ../evil.dbf, resolved from work/outN, would land in the work
        // folder, so its absence shows nothing escaped.
        EXPECT_FALSE(fs::exists(work->path() / "evil.dbf"));
    }
    std::string error;
    std::vector<zipkit::Entry> entries;
    std::string damaged = (work->path() / "damaged.zip").string();
    // The bytes start with a local-header signature but hold no valid archive, so extraction fails
    // at the open with its own message.
    ASSERT_TRUE(stream2File("PK\x03\x04 not really", damaged));
    EXPECT_FALSE(zipkit::extractAll(damaged, folder("outd"), open, entries, error));
    EXPECT_NE(error.find("not a readable archive"), std::string::npos);
}

TEST_F(SnapshotFiles, TheZipKitExtractsATableWithItsFolders) {
    makeZip(archive(), {{"T.DBF", "table"}, {"sub/T.FPT", std::string(100000, 'm')}});
    std::string into = folder("out");
    std::vector<zipkit::Entry> entries;
    std::string error;
    ASSERT_TRUE(zipkit::extractAll(archive(), into, {64, 1 << 20}, entries, error)) << error;
    // Entries come back in archive order; the second one sits in a folder the kit had to create.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "sub/T.FPT");
    EXPECT_EQ(File2Stream(into + "/T.DBF"), "table");
    EXPECT_EQ(File2Stream(into + "/sub/T.FPT").size(), 100000u);
}

// A file-system object that answers READBLOCK from a queue of {bytes, seconds}.
class ScriptedFiles : public ServerFiles {
public:
    // Each pair is one READBLOCK answer; its number is added to the tick offset before the bytes
    // return, so the caller measures that duration.
    std::deque<std::pair<std::string, uint32_t>> blocks;
    // The size each READBLOCK asked for, which is the first argument after the method name, in
    // call order.
    std::vector<int64_t> asked;
    // Returned for OPENFILE; false makes a download fail before any block is read.
    bool openAnswer = true;
    rt::Usual call(const rt::Array& command) override {
        std::string method(command.at(0).asSymbol().name());
        if (method == "OPENFILE") return rt::Usual(openAnswer);
        // Any other method gets NIL.
        if (method != "READBLOCK") return rt::Usual();
        asked.push_back(command.at(1).toInt64());
        // Once the script runs out, every read gets an empty block.
        if (blocks.empty()) return rt::Usual(std::string());
        auto [bytes, ms] = blocks.front();
        blocks.pop_front();
        // The offset is the running total, so the clock only moves forward.
        ticks += ms;
        os::setTickOffset(ticks);
        return rt::Usual(bytes);
    }
    // Time stands all but still: only the script moves the clock.
    ScriptedFiles() { os::setClockScale(1e-9); }
    // Restores the clock for whatever runs next.
    ~ScriptedFiles() override {
        os::setTickOffset(0);
        os::setClockScale(1.0);
    }

private:
    uint32_t ticks = 0;
};

TEST_F(SnapshotFiles, GetFile0AdaptsItsBlockSizeToTheTimeABlockTook) {
    EXPECT_EQ(kFirstBlockSize, 250000);
    ScriptedFiles files;
    files.blocks = {{std::string(250000, 'a'), 500},     // fast and full: 312,500
                    {std::string(312500, 'b'), 0},       // faster still
                    {std::string(100, 'c'), 3000},       // slow and short
                    {std::string(100, 'd'), 3000}};
    // With blockSize at 0, the first call starts from kFirstBlockSize.
    driver().blockSize = 0;
    // The sizes asked for are 250000 first; that block comes back full after 500 ticks, so 312500
    // is next. That one is full after 0 ticks, giving 468750. A short block that takes 3000 ticks
    // drops back to 250000, and the driver keeps that size.
    for (int i = 0; i < 4; ++i) GetFile0(files, uint64_t(i));
    ASSERT_EQ(files.asked.size(), 4u);
    EXPECT_EQ(files.asked[0], 250000);
    EXPECT_EQ(files.asked[1], 312500);
    EXPECT_EQ(files.asked[2], 468750);
    EXPECT_EQ(files.asked[3], 250000);  // after a slow block
    EXPECT_EQ(driver().blockSize, 250000);
}

TEST_F(SnapshotFiles, TheBlockSizeStepIsBoundedOnBothSides) {
    struct Case {
        int32_t size;
        uint64_t length;
        double seconds;
        int32_t next;
    };
    const Case cases[] = {
        {250000, 250000, 0.5, 312500},     // a fast full block grows it
        {250000, 250000, 2.0, 250000},     // a slow one falls back to the first size
        {250000, 100, 0.1, 250000},        // a short fast block (the end of the file) does not grow it
        {5242880, 5242880, 0.0, 5242880},  // never above 5,242,880
        {4000000, 4000000, 0.0, 5242880},
        {2000000, 2000000, 4.0, 1250000},  // bytes per second of a slow block
    };
    // c.length is passed as both length arguments, so every case's block came back as long as the
    // read asked.
    for (const Case& c : cases)
        EXPECT_EQ(nextBlockSize(c.size, c.length, c.length, c.seconds), c.next) << c.size << " " << c.seconds;
}

TEST_F(SnapshotFiles, TheDownloadStopsOnEmptyBlocksAndChecksTheSize) {
    // The same target for every case; a failed case must leave no file there.
    const std::string local = (work->path() / "dl.zip").string();
    struct Case {
        std::vector<std::string> blocks;
        int64_t announced;
        bool ok;
    };
    const Case cases[] = {
        {{"abc", "def"}, 6, true},
        {{"abc", "", "def"}, 6, true},         // one empty block is waited out
        {{"abc"}, 6, false},                   // then only empty blocks: gives up
        {{"abc", "defg"}, 6, false},           // more than announced
        {{}, -1, false},
    };
    for (const Case& c : cases) {
        // A fresh script per case gives an empty queue and asked list, and its destructor resets
        // the clock.
        ScriptedFiles files;
        for (const std::string& b : c.blocks) files.blocks.push_back({b, 0});
        std::string got = DOWNLOADFILE(files, rt::Array{rt::Usual("X.ZIP"), rt::Usual(int32_t(c.announced))}, local);
        // A non-empty result means success, an empty one failure.
        EXPECT_EQ(!got.empty(), c.ok) << c.blocks.size();
        EXPECT_EQ(fs::exists(local), c.ok);
        if (c.ok) {
            EXPECT_EQ(File2Stream(local), "abcdef");
        }
        // Giving up after kMaxEmptyBlocks empty answers bounds the reads.
        EXPECT_LE(files.asked.size(), c.blocks.size() + kMaxEmptyBlocks);
    }
    // A limit of 5 below the announced 6 refuses the download before any block is read.
    setenv(kMaxDownloadSetting, "5", 1);
    ScriptedFiles files;
    files.blocks = {{"abcdef", 0}};
    EXPECT_EQ(DOWNLOADFILE(files, rt::Array{rt::Usual("X.ZIP"), rt::Usual(6)}, local), "");
    EXPECT_TRUE(files.asked.empty());
    // Unset so later tests see no limit.
    unsetenv(kMaxDownloadSetting);
    files.openAnswer = false;
    EXPECT_EQ(DOWNLOADFILE(files, rt::Array{rt::Usual("X.ZIP"), rt::Usual(6)}, local), "");
}

TEST_F(SnapshotFiles, StreamedBlocksAreWrittenAndTheLastSetsTheFlag) {
    // With nullopt the flag is only read; with a value it is set and that value returned. It
    // starts false, reads true after true is set, and false again after false.
    EXPECT_FALSE(SetSnapComplete(std::nullopt));
    EXPECT_TRUE(SetSnapComplete(true));
    EXPECT_FALSE(SetSnapComplete(false));
    const std::string file = (work->path() / "snap.zip").string();
    int h = os::FCreate(file);
    ASSERT_NE(h, os::F_ERROR);
    // Here a third element of 3 writes the bytes but leaves the flag unset; 0 in the third call
    // returns true and sets it.
    EXPECT_FALSE(__WriteSnapBlock(h, rt::Array{rt::Usual("abc"), rt::Usual(), rt::Usual(3)}));
    EXPECT_FALSE(SetSnapComplete(std::nullopt));
    // An all-NIL block writes nothing, as the final "abcdef" shows.
    EXPECT_FALSE(__WriteSnapBlock(h, rt::Array{rt::Usual(), rt::Usual(), rt::Usual()}));
    EXPECT_TRUE(__WriteSnapBlock(h, rt::Array{rt::Usual("def"), rt::Usual(), rt::Usual(0)}));
    os::FClose(h);
    EXPECT_TRUE(SetSnapComplete(std::nullopt));
    EXPECT_EQ(File2Stream(file), "abcdef");
}

TEST_F(SnapshotFiles, TempFilesAndPathsAreMade) {
    const std::string base = work->path().string();
    // Two calls in the same folder give distinct names of files that already exist and are empty;
    // only the first three characters of the name are checked against the prefix.
    std::string a = VOGetTempFile("tmpcache", base);
    std::string b = VOGetTempFile("tmpcache", base);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(fs::file_size(a), 0u);
    EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "tmp");
    EXPECT_FALSE(VOGetTempFile("x", "").empty());
    std::string name = "kept";
    // A folder that does not exist fails and leaves the caller's name as it was.
    EXPECT_FALSE(MyGetTempFile(name, "tmp", base + "/missing/folder"));
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(MyGetTempFile(name, "tmp", base));
    EXPECT_NE(name, "kept");

    // Makes every missing folder of a file path but not the file itself; a name with no folder and
    // a path ending in a slash also return 0.
    EXPECT_EQ(VerifyPath(base + "/one/two/three/file.dbf"), 0);
    EXPECT_TRUE(fs::is_directory(work->path() / "one/two/three"));
    EXPECT_FALSE(fs::exists(work->path() / "one/two/three/file.dbf"));
    EXPECT_EQ(VerifyPath("nofolder.dbf"), 0);
    EXPECT_EQ(VerifyPath(base + "/four/"), 0);
    EXPECT_TRUE(fs::is_directory(work->path() / "four"));
}

TEST_F(SnapshotFiles, StreamsWriteAndReadWholeFiles) {
    const std::string file = (work->path() / "s.bin").string();
    // i * 7 with 7 odd runs through all 256 byte values, zero among them, so the round trip must
    // not stop at a NUL.
    std::string data(25001, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    EXPECT_TRUE(stream2File(data, file));
    EXPECT_EQ(File2Stream(file), data);
    // An empty string gives an empty file that reads back as "".
    EXPECT_TRUE(stream2File("", file));
    EXPECT_EQ(File2Stream(file), "");
    // stream2File does not make missing folders, and an absent file reads as "".
    EXPECT_FALSE(stream2File("x", (work->path() / "no/such/folder/f").string()));
    EXPECT_EQ(File2Stream((work->path() / "absent").string()), "");
}

}  // namespace
