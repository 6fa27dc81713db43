// ZORFS over the test's stand-in for the server's file-system object: the
// arguments each method sends, the block sizes GETFILE asks for, and the
// composite transfers with their failures.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/dos_time.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "served_folder.h"
#include "temp_folder.h"
#include "zorloader/block_size.h"
#include "zorloader/file_receiver.h"
#include "zorloader/zorfs.h"
#include "zorloader/zorfs_class.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"

using namespace zorloader;
using loadertest::served;

namespace {

// Each test gets fresh server and local folders and a ZorFs over the served file-system object,
// which records each call and read.
class ZorFsTest : public ::testing::Test {
protected:
    // The block size is kept outside any ZorFs, and a later test expects it to outlive a file. So
    // it is set back to 0 here along with the served state and the clock ticks.
    void SetUp() override {
        loadertest::resetServed(server_.path());
        loadertest::resetTicks();
        setCurrentBlockSize(0);
        fs_ = ZorFs(loadertest::makeServedFileSystem());
    }
    // Resets the size and ticks again so no later suite starts from this test's size.
    void TearDown() override {
        loadertest::resetTicks();
        setCurrentBlockSize(0);
    }
    loadertest::TempFolder server_, local_;
    ZorFs fs_;
};

}  // namespace

TEST_F(ZorFsTest, EachMethodSendsEveryDeclaredArgument) {
    fs_.CloseFile();
    fs_.Dir(rt::Usual("*.*"));
    fs_.Eof();
    fs_.WriteFile("abc");
    fs_.OpenFile(rt::Usual("A.TXT"));
    fs_.GetFile(0);
    // Every argument is spelled out, NIL included where the caller gave none, while EOF takes
    // none. WRITEBLOCK carries the data's length, so "abc" gives 3. GetFile adds no entry here;
    // its read is recorded apart in reads.
    std::vector<std::string> want{"CLOSEFILE NIL", "DIR *.* NIL", "EOF", "WRITEBLOCK 3", "OPENFILE A.TXT"};
    EXPECT_EQ(served().calls, want);
    ASSERT_EQ(served().reads.size(), 1u);
    // With the size at 0, the first read asks kFirstBlockSize bytes at offset 0.
    EXPECT_EQ(served().reads[0], (std::pair<int64_t, int64_t>{kFirstBlockSize, 0})) << "block size, then offset";
}

TEST_F(ZorFsTest, GetFileAdaptsTheBlockSizeToTheTimeOfEachRead) {
    // 8 MiB is more than the seven reads ask for together, so no read comes back short.
    loadertest::writeFile(server_.path() + "/big.bin", std::string(8 << 20, 'x'));
    // Milliseconds each read takes on the clock, and the size the next read asks for.
    const struct {
        uint32_t ms;
        int64_t asked;
    } steps[] = {
        {10, 102400},    // first read of the run
        {10, 204800},    // doubled after a fast first read
        {10, 245760},    // then +20 % per fast read
        {1500, 294912},  // one second keeps it
        {2500, 294912},  // two seconds or more: -20 %
        {30000, 235929},
        {0, 188743},
    };
    // Each read takes the next time from readMs in turn.
    for (const auto& s : steps) served().readMs.push_back(s.ms);
    ASSERT_TRUE(fs_.OpenFile(rt::Usual("big.bin")).asLogic());
    int64_t offset = 0;
    // Each read starts where the previous one ended.
    for (size_t i = 0; i < std::size(steps); ++i) offset += int64_t(fs_.GetFile(offset).size());
    ASSERT_EQ(served().reads.size(), std::size(steps));
    int64_t expectOffset = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(served().reads[i].first, steps[i].asked) << "read " << i + 1;
        EXPECT_EQ(served().reads[i].second, expectOffset) << "blocks follow each other";
        expectOffset += steps[i].asked;
    }
    // The last read took 0 ms, so 188743 grows by 20 %: 188743 × 1.2 = 226491.6, cut to 226491.
    // The -20 % steps are cut the same way: 294912 × 0.8 = 235929.6 gives 235929.
    EXPECT_EQ(currentBlockSize(), 226491) << "the size outlives the file";
}

TEST_F(ZorFsTest, AFirstSlowReadSetsTheSizeFromThatReadWithTheFloor) {
    loadertest::writeFile(server_.path() + "/a.bin", std::string(300000, 'a'));
    served().readMs = {3000, 10};
    fs_.OpenFile(rt::Usual("a.bin"));
    fs_.GetFile(0);
    // The slow first block is scaled to one second: 102400 × 1000 / 3000 = 34133.
    EXPECT_EQ(currentBlockSize(), 34133);
    setCurrentBlockSize(0);
    served().readMs = {0, 0, 200000};
    served().reads.clear();
    fs_.GetFile(0);
    // A fast first read doubles the first size, as in the test above: 204800.
    EXPECT_EQ(currentBlockSize(), 204800);
    setCurrentBlockSize(0);
    loadertest::resetTicks();
    served().reads.clear();
    served().readMs = {400000};
    fs_.GetFile(0);
    // Scaled the same way, a 400 s first read would give 256 bytes, so the size stops at the
    // floor.
    EXPECT_EQ(currentBlockSize(), kMinBlockSize);
}

TEST_F(ZorFsTest, DownloadFileCopiesANewerFileAndGivesItTheServersTime) {
    loadertest::writeFile(server_.path() + "/report.rpt", std::string(250000, 'r'));
    std::string local = local_.path() + "/report.rpt";
    std::vector<int64_t> progress;
    // Progress starts at 0, reaches the file's 250000 bytes and ends with -1.
    EXPECT_EQ(fs_.DownloadFile("report.rpt", local, false, [&](int64_t n) { progress.push_back(n); }), local);
    EXPECT_EQ(loadertest::readFile(local), std::string(250000, 'r'));
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress[progress.size() - 2], 250000);
    EXPECT_EQ(progress.back(), -1);
    uint16_t sd, st, ld, lt;
    os::FGetDateTime(server_.path() + "/report.rpt", sd, st);
    os::FGetDateTime(local, ld, lt);
    EXPECT_EQ(ld, sd);
    // DOS time keeps halved seconds in its low five bits. Clearing them leaves the server's hours
    // and minutes with 0 seconds.
    EXPECT_EQ(lt, st & ~uint16_t(31)) << "hours and minutes of the server, seconds 0";

    // Same date, hours and minutes: nothing is transferred.
    served().calls.clear();
    EXPECT_EQ(fs_.DownloadFile("report.rpt", local), local);
    // rfind(prefix, 0) is 0 only for a call that starts with OPENFILE, so the file must not have
    // been opened.
    for (const std::string& c : served().calls) EXPECT_NE(c.rfind("OPENFILE", 0), 0u) << c;
    // Forced: transferred again.
    served().calls.clear();
    EXPECT_EQ(fs_.DownloadFile("report.rpt", local, true), local);
    EXPECT_NE(std::find(served().calls.begin(), served().calls.end(), "OPENFILE report.rpt"), served().calls.end());
}

// A file the server changed in the first minute after midnight keeps 00:00:
// only a time the server did not send reads as the time of the download.
TEST_F(ZorFsTest, DownloadFileKeepsAServerTimeInTheFirstMinuteAfterMidnight) {
    const std::string remote = server_.path() + "/night.txt";
    loadertest::writeFile(remote, "changed at night");
    // The server's file is stamped 00:00:40; the copy is expected at 00:00:00.
    ASSERT_TRUE(os::SetFDateTime(remote, os::dosDate(2026, 3, 2), os::dosTime(0, 0, 40)));
    std::string local = local_.path() + "/night.txt";
    ASSERT_EQ(fs_.DownloadFile("night.txt", local), local);
    uint16_t date, time;
    ASSERT_TRUE(os::FGetDateTime(local, date, time));
    EXPECT_EQ(date, os::dosDate(2026, 3, 2));
    EXPECT_EQ(time, os::dosTime(0, 0, 0));
    // And it counts as up to date on the next look.
    served().calls.clear();
    EXPECT_EQ(fs_.DownloadFile("night.txt", local), local);
    for (const std::string& c : served().calls) EXPECT_NE(c.rfind("OPENFILE", 0), 0u) << c;

    // No time, or a text that holds none: the copy takes the time of the download.
    for (const rt::Usual& none : {rt::Usual(""), rt::Usual("  "), rt::Usual("--:--"), rt::Usual(12.5)}) {
        served().attributeTime = none;
        std::time_t before = std::time(nullptr);
        ASSERT_EQ(fs_.DownloadFile("night.txt", local, true), local);
        std::time_t after = std::time(nullptr);
        std::tm b{}, a{};
        localtime_r(&before, &b);
        localtime_r(&after, &a);
        ASSERT_TRUE(os::FGetDateTime(local, date, time));
        EXPECT_EQ(date, os::dosDate(2026, 3, 2)) << "the server's date stays";
        // When the day changed between before and after, the range wraps, so the time check is
        // skipped.
        if (a.tm_yday != b.tm_yday) continue;  // midnight came in between
        // Unpacks the DOS time: hours in bits 11-15, minutes in bits 5-10, two-second units in
        // bits 0-4.
        const int secs = (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
        // The lower bound is rounded down to an even second, since only even ones can be stored: a
        // start at 10:15:07 allows 10:15:06.
        EXPECT_GE(secs, (b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec) / 2 * 2) << rt::asStringText(none);
        EXPECT_LE(secs, a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec) << rt::asStringText(none);
    }
}

TEST_F(ZorFsTest, AFailedDownloadAnswersEmptyAndKeepsTheLocalFile) {
    loadertest::writeFile(server_.path() + "/lib.dll", std::string(300000, 'n'));
    std::string local = local_.path() + "/lib.dll";
    loadertest::writeFile(local, "old contents");
    // The transfer stops halfway through the 300000 bytes; the old local contents must survive.
    served().stopAfterBytes = 150000;
    EXPECT_EQ(fs_.DownloadFile("lib.dll", local, true), "");
    EXPECT_EQ(loadertest::readFile(local), "old contents");
    served().stopAfterBytes = -1;
    served().cannotOpen = {"LIB.DLL"};
    EXPECT_EQ(fs_.DownloadFile("lib.dll", local, true), "");
    EXPECT_EQ(loadertest::readFile(local), "old contents");
    for (const auto& e : std::filesystem::directory_iterator(local_.path()))
        EXPECT_EQ(e.path().filename(), "lib.dll") << "no temporary file stays behind";
}

TEST_F(ZorFsTest, EmptyBlocksWithoutEofEndTheTransfer) {
    loadertest::writeFile(server_.path() + "/x.bin", "data");
    served().emptyBlocksForever = true;
    std::string local = local_.path() + "/x.bin";
    EXPECT_EQ(fs_.DownloadFile("x.bin", local, true), "");
    EXPECT_FALSE(std::filesystem::exists(local));
    // The limit of empty blocks plus one read are made before the transfer gives up, and no local
    // file is created.
    EXPECT_EQ(served().reads.size(), size_t(kMaxEmptyBlocksInARow) + 1);
}

TEST_F(ZorFsTest, UploadFileSendsBlocksOf64KiBAndStopsAtAFailedCall) {
    std::string local = local_.path() + "/up.bin";
    std::string bytes(65536 * 2 + 100, 'u');
    loadertest::writeFile(local, bytes);
    std::vector<int64_t> progress;
    EXPECT_EQ(fs_.UploadFile(local, "dest.bin", [&](int64_t n) { progress.push_back(n); }), "UPLOADED");
    EXPECT_EQ(served().uploaded, bytes);
    std::vector<std::string> want{"CREATEFILE dest.bin", "WRITEBLOCK 65536", "WRITEBLOCK 65536", "WRITEBLOCK 100",
                                  "CLOSEFILE NIL"};
    EXPECT_EQ(served().calls, want);
    // Progress counts the bytes sent so far: 0, then 65536, 131072 and 131172 = 2 × 65536 + 100,
    // then -1.
    EXPECT_EQ(progress, (std::vector<int64_t>{0, 65536, 131072, 131172, -1}));

    served().calls.clear();
    // Each WRITEBLOCK now answers FALSE, so the first block ends the upload, yet CLOSEFILE is
    // still sent.
    served().writeReply = rt::Usual(false);
    EXPECT_EQ(fs_.UploadFile(local, "dest.bin"), "");
    want = {"CREATEFILE dest.bin", "WRITEBLOCK 65536", "CLOSEFILE NIL"};
    EXPECT_EQ(served().calls, want) << "no block after a refused one";
}

TEST_F(ZorFsTest, UploadWithoutAServerFileSendsNothingButStillReportsProgress) {
    std::string local = local_.path() + "/up.bin";
    loadertest::writeFile(local, "abc");
    // An empty created name sends no block and no CLOSEFILE.
    served().createdName = "";
    std::vector<int64_t> progress;
    EXPECT_EQ(fs_.UploadFile(local, "dest.bin", [&](int64_t n) { progress.push_back(n); }), "");
    EXPECT_EQ(served().calls, (std::vector<std::string>{"CREATEFILE dest.bin"}));
    EXPECT_EQ(progress, (std::vector<int64_t>{0, -1}));
    // A local file that does not exist also answers empty.
    EXPECT_EQ(fs_.UploadFile(local_.path() + "/missing", "x"), "");
}

TEST_F(ZorFsTest, SendTmpFileUsesBlocksOf1KiBWhateverNameCameBack) {
    std::string local = local_.path() + "/t.bin";
    loadertest::writeFile(local, std::string(2500, 't'));
    served().createdName = "";
    EXPECT_EQ(fs_.SendTmpFile(local, rt::Usual("x")), "");
    // 2500 bytes in 1 KiB blocks is 1024 + 1024 + 452. Unlike UploadFile, the blocks go out even
    // though the created name came back empty.
    std::vector<std::string> want{"CREATEFILETMP x", "WRITEBLOCK 1024", "WRITEBLOCK 1024", "WRITEBLOCK 452",
                                  "CLOSEFILE NIL"};
    EXPECT_EQ(served().calls, want);
}

TEST_F(ZorFsTest, InitWithoutTheClientLibrarysRemoteObjectsRaises) {
    ZorFs fs;
    rt::Usual recovered;
    // Sequence answers FALSE because Init raised, and the proxy stays NIL.
    bool ran = rt::Sequence([&] { fs.Init(); }, &recovered);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(fs.proxy().isNil());
}

TEST_F(ZorFsTest, TheRuntimeClassAnswersByName) {
    loadertest::writeFile(server_.path() + "/a.txt", "contenuto");
    rt::Usual zfs = makeZorFsObject(fs_);
    rt::Usual mask[1] = {rt::Usual("*.*")};
    rt::Usual listing = rt::Send(zfs, rt::Symbol("DIR"), mask);
    ASSERT_TRUE(listing.isArray());
    ASSERT_EQ(listing.array().size(), 1u);
    EXPECT_EQ(listing.array()[0].array()[0].string(), "a.txt");
    std::vector<int64_t> seen;
    rt::Usual block(rt::makeBlock([&](rt::Args a) {
        seen.push_back(a[0].toInt64());
        return rt::Usual();
    }, 1));
    std::string local = local_.path() + "/a.txt";
    rt::Usual args[4] = {rt::Usual("a.txt"), rt::Usual(local), rt::Usual(true), block};
    EXPECT_EQ(rt::Send(zfs, rt::Symbol("DOWNLOADFILE"), args).string(), local);
    // "contenuto" has 9 bytes, so progress is 0, 9, then -1.
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 9, -1}));
    // After the download has read the file to its end, EOF reads TRUE.
    EXPECT_TRUE(rt::IVarGet(zfs, rt::Symbol("EOF")).asLogic());
}
