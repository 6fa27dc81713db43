/*
 * Exercises the handle-based file layer: FCreate and FOpen hand out integer handles, reads,
 * writes, seeks and line reads move through them, and FClose releases them. Each call leaves an
 * error number that FError reads back. That number is kept per thread, while the handles
 * themselves are shared by every thread of the process. Every test builds its files in its own
 * TempFolder, so the names start out fresh.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os_test_support.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace os;
using ostest::TempFolder;

// Writes 11 bytes with a zero in the middle, then 2 of "abc", so the file holds 13 bytes. The
// seeks then trace 13, then 13-3=10, then 10-20, which lies below zero and fails with
// FERR_NEGATIVE_SEEK.
TEST(FileHandles, CreateWriteSeekRead) {
    TempFolder t;
    std::string p = t / "a.txt";
    int h = FCreate(p);
    ASSERT_GT(h, 0);
    EXPECT_EQ(FWrite(h, std::string_view("hello\0world", 11)), 11u);
    EXPECT_EQ(FWrite(h, "abc", 2), 2u);  // a count below the length writes that many
    EXPECT_EQ(FSeek(h, 0, FS_END), 13);
    EXPECT_EQ(FSeek(h, -3, FS_RELATIVE), 10);
    EXPECT_EQ(FSeek(h, -20, FS_RELATIVE), -1);
    EXPECT_EQ(FError(), FERR_NEGATIVE_SEEK);
    EXPECT_EQ(FTell(h), 10);  // a failed seek leaves the position
    EXPECT_EQ(FSeek(h, 0), 0);
    EXPECT_EQ(FReadStr(h, 20), "hello");  // stops before the zero byte
    FSeek(h, 6);
    std::string s;
    // From offset 6 only 13-6=7 bytes remain, so a request for 100 returns 7 and reaches the end
    // of the file.
    EXPECT_EQ(FRead(h, s, 100), 7u);
    EXPECT_EQ(s, "worldab");
    EXPECT_TRUE(FEof(h));
    EXPECT_EQ(FSize(h), 13);
    EXPECT_TRUE(FCommit(h));
    EXPECT_TRUE(FFlush(h));
    EXPECT_TRUE(FClose(h));
    // Once a handle is closed, its number no longer names an open file, so closing it again fails.
    EXPECT_FALSE(FClose(h));
    EXPECT_EQ(FError(), FERR_INVALID_HANDLE);
    EXPECT_EQ(ostest::readFile(p), std::string("hello\0worldab", 13));
}

// Each failure gets its own error number: a missing file, a missing folder in the path, and a
// folder given as a file name. The number 12345 was never handed out as a handle.
TEST(FileHandles, ErrorNumbers) {
    TempFolder t;
    EXPECT_EQ(FOpen(t / "missing.dbf"), F_ERROR);
    EXPECT_EQ(FError(), FERR_FILE_NOT_FOUND);
    EXPECT_EQ(FOpen(t / "nofolder/x.dbf"), F_ERROR);
    EXPECT_EQ(FError(), FERR_PATH_NOT_FOUND);
    EXPECT_EQ(FOpen(t.path()), F_ERROR);  // a folder
    EXPECT_EQ(FError(), FERR_ACCESS_DENIED);
    EXPECT_EQ(FRead(12345, nullptr, 1), 0u);
    EXPECT_EQ(FError(), FERR_INVALID_HANDLE);

    ostest::writeFile(t / "r.txt", "abc");
    int h = FOpen(t / "r.txt", FO_READ);
    ASSERT_GT(h, 0);
    // A successful call sets the error number back to 0.
    EXPECT_EQ(FError(), 0);
    EXPECT_EQ(FWrite(h, "x"), 0u);  // opened for reading only
    EXPECT_EQ(FError(), FERR_ACCESS_DENIED);
    FClose(h);
    // A handle opened for writing only cannot read, which mirrors the write-only-for-reading case
    // above.
    h = FOpen(t / "r.txt", FO_WRITE);
    ASSERT_GT(h, 0);
    char c;
    EXPECT_EQ(FRead(h, &c, 1), 0u);
    EXPECT_EQ(FError(), FERR_ACCESS_DENIED);
    FClose(h);
}

// Each max is a byte count. With 3, "c;d" fits exactly but its CR LF is left behind, so the next
// call returns the empty rest of that line. With 6, "longer" is cut and " line" follows. A read at
// the end of the file returns "".
TEST(FileHandles, LineReads) {
    TempFolder t;
    std::string p = t / "lines.txt";
    ostest::writeFile(p, "a;b\r\nc;d\r\nlonger line\r\n\r\nlast");
    int h = FOpen(p);
    struct Step {
        size_t max;
        const char* line;
    } steps[] = {{256, "a;b"}, {3, "c;d"}, {256, ""}, {6, "longer"}, {256, " line"}, {256, ""}, {256, "last"}, {256, ""}};
    for (const Step& s : steps) EXPECT_EQ(FGetS(h, s.max), s.line);
    EXPECT_TRUE(FEof(h));
    FClose(h);

    // The CR LF pair split by the byte count still ends the line.
    ostest::writeFile(p, "abc\r\ndef");
    h = FOpen(p);
    // Four bytes take "abc" and the CR. The LF past the count is still used up as the line end, so
    // the next read starts at "def".
    EXPECT_EQ(FGetS(h, 4), "abc");
    EXPECT_EQ(FGetS(h, 10), "def");
    FClose(h);

    h = FOpen(p, FO_READWRITE);
    FSeek(h, 0, FS_END);
    // FPutS appends CR LF, so "ghi" writes 5 bytes. The file had no final line end, so "def" and
    // "ghi" join on one line.
    EXPECT_EQ(FPutS(h, "ghi"), 5u);
    FClose(h);
    EXPECT_EQ(ostest::readFile(p), "abc\r\ndefghi\r\n");
}

// FWriteAt and FReadAt take their own offset and leave the handle's position where FSeek put it,
// at 2. Writing "XY" at 5 over "0123456789" gives "01234XY789", so reading 4 bytes from 4 gives
// "4XY7".
TEST(FileHandles, PositionalReadsAndWritesKeepThePosition) {
    TempFolder t;
    int h = FCreate(t / "p.bin");
    FWrite(h, "0123456789");
    FSeek(h, 2);
    EXPECT_EQ(FWriteAt(h, 5, "XY", 2), 2u);
    char buf[4] = {};
    EXPECT_EQ(FReadAt(h, 4, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "4XY7");
    EXPECT_EQ(FTell(h), 2);
    // Offset 8 of a 10-byte file leaves only 2 bytes. FChSize then cuts the file to 3 bytes and
    // returns the new size.
    EXPECT_EQ(FReadAt(h, 8, buf, 4), 2u);  // short at the end
    EXPECT_EQ(FChSize(h, 3), 3);
    EXPECT_EQ(FSize(h), 3);
    FClose(h);
}

TEST(FileHandles, ClosingReleasesTheHandle) {
    TempFolder t;
    // Counts are compared with the starting value, so the test holds whatever else is open. Two
    // opens of the same name give different handles, and handlePath returns the name that was
    // given.
    size_t before = openHandleCount();
    int a = FCreate(t / "x");
    int b = FOpen(t / "x", FO_READWRITE | FO_SHARED);
    EXPECT_NE(a, b);
    EXPECT_EQ(openHandleCount(), before + 2);
    EXPECT_EQ(handlePath(a), t / "x");
    FClose(a);
    FClose(b);
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_FALSE(isValidHandle(a));
}

TEST(FileHandles, ErrorNumberIsPerThread) {
    TempFolder t;
    ostest::writeFile(t / "ok.txt", "x");
    int h = FOpen(t / "ok.txt");
    ASSERT_EQ(FError(), 0);
    int otherThreadError = -1;
    // This thread's failed open sets only its own error number, so this thread's 0 survives the
    // failure. The handle h still reads from here.
    std::thread([&] {
        FOpen(t / "missing.txt");
        otherThreadError = FError();
        // Handles are process-wide: another thread may read through this one.
        char c = 0;
        FRead(h, &c, 1);
        EXPECT_EQ(c, 'x');
    }).join();
    EXPECT_EQ(otherThreadError, FERR_FILE_NOT_FOUND);
    EXPECT_EQ(FError(), 0);
    FClose(h);
}

// A count of 2^40 is capped at what the file holds: 100000 x's, CR LF and "tail". The first line
// read returns the x's without the CR LF, then "tail", then "" at the end.
TEST(FileHandles, HugeCountsReadWhatExists) {
    TempFolder t;
    std::string p = t / "big.txt";
    std::string body(100000, 'x');
    body += "\r\ntail";
    ostest::writeFile(p, body);
    int h = FOpen(p);
    std::string s;
    EXPECT_EQ(FRead(h, s, size_t(1) << 40), body.size());  // no terabyte buffer
    FSeek(h, 0);
    EXPECT_EQ(FGetS(h, size_t(1) << 40).size(), 100000u);
    EXPECT_EQ(FGetS(h, size_t(1) << 40), "tail");
    EXPECT_EQ(FGetS(h), "");
    FClose(h);
}

// The private folder has mode 0700, and FCreateNew makes a file with mode 0600. While that file is
// open, a shared open of it fails with a sharing violation. A name that exists already fails with
// FERR_FILE_EXISTS, and so does a link to an existing file.
TEST(FileHandles, CreateNewIsExclusiveAndPrivate) {
    TempFolder t;
    std::string folder = makePrivateFolder(t.path(), "zc-");
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string p = folder + "store.tmp";
    int h = FCreateNew(p);
    ASSERT_GT(h, 0);
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FWrite(h, ":"), 1u);
    EXPECT_EQ(FOpen(p, FO_READ | FO_SHARED), F_ERROR);  // nobody else opens it
    EXPECT_EQ(FError(), FERR_SHARING_VIOLATION);
    EXPECT_EQ(FCreateNew(p), F_ERROR);  // an existing name is never taken over
    EXPECT_EQ(FError(), FERR_FILE_EXISTS);
    ASSERT_EQ(::symlink(p.c_str(), (folder + "link.tmp").c_str()), 0);
    EXPECT_EQ(FCreateNew(folder + "link.tmp"), F_ERROR);
    EXPECT_TRUE(FClose(h));
}
