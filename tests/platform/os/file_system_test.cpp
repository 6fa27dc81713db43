/*
 * Exercises the DOS-style layer over the POSIX file system. It covers DOS date and time words,
 * Julian day numbers, Directory listings with masks and attribute letters, and wildcard matching.
 * It also covers erase, rename and folder calls, temporary names, the drive-letter view of the
 * working folder, and whole-file memo reads and writes. Names match ignoring case throughout, so
 * "C.TXT" finds "c.txt". Tests that change process-wide state, such as the working folder, TMPDIR
 * or a drive root, put it back before they end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "os_test_support.h"
#include "platform/os/dos_time.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/registry.h"

using namespace os;
using ostest::TempFolder;

// A DOS date word packs year-1980 from bit 9, the month at bit 5 and the day in the low 5 bits. A
// DOS time word packs hours from bit 11, minutes at bit 5 and seconds/2 in the low 5 bits. For
// example, 1980-01-01 gives 0x0021: year 0, month 1, day 1.
TEST(DosTime, WordsAndDatesRoundTrip) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint16_t date, time;
        int secondsBack;  // DOS time keeps even seconds
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000, 0},
        {2024, 2, 29, 14, 30, 58, uint16_t(44 * 512 + 2 * 32 + 29), uint16_t(14 * 2048 + 30 * 32 + 29), 58},
        {2023, 12, 31, 23, 59, 59, uint16_t(43 * 512 + 12 * 32 + 31), uint16_t(23 * 2048 + 59 * 32 + 29), 58},
        {2107, 12, 31, 12, 0, 1, uint16_t(127 * 512 + 12 * 32 + 31), uint16_t(12 * 2048), 0},
    };
    TempFolder t;
    std::string p = t / "f.txt";
    ostest::writeFile(p, "x");
    // For 59 seconds, 59/2 truncates to 29, so the seconds read back as 58. The year 2107 is 127
    // in the 7-bit year field, the largest value it holds.
    for (const Case& c : cases) {
        EXPECT_EQ(dosDate(c.y, c.mo, c.d), c.date);
        EXPECT_EQ(dosTime(c.h, c.mi, c.s), c.time);
        CivilDate back = civilFromDosDate(c.date);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.mo);
        EXPECT_EQ(back.day, c.d);
        // Through a real file's last-write time and back.
        ASSERT_TRUE(SetFDateTime(p, c.date, c.time)) << c.y;
        uint16_t date = 0, time = 0;
        ASSERT_TRUE(FGetDateTime(p, date, time));
        EXPECT_EQ(date, c.date) << c.y;
        EXPECT_EQ(time, c.time) << c.y;
        EXPECT_EQ((time & 31) * 2, c.secondsBack);
        auto entries = Directory(p);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].dosDate, c.date);
        EXPECT_EQ(entries[0].date, julianFromCivil(c.y, c.mo, c.d));
    }
}

// dosToUnixTime rejects words that name no real moment: 30 February, month 13 and hour 24. A zero
// date word has month 0, so SetFDateTime refuses it.
TEST(DosTime, InvalidWordsAndMissingFilesFail) {
    TempFolder t;
    std::string p = t / "f.txt";
    ostest::writeFile(p, "x");
    std::time_t out;
    EXPECT_FALSE(dosToUnixTime(dosDate(2023, 2, 30), 0, out));  // 30 February
    EXPECT_FALSE(dosToUnixTime(dosDate(2023, 13, 1), 0, out));
    EXPECT_FALSE(dosToUnixTime(dosDate(2023, 1, 1), uint16_t(24 * 2048), out));
    EXPECT_FALSE(SetFDateTime(p, 0, 0));  // month 0
    EXPECT_FALSE(SetFDateTime(t / "missing", dosDate(2020, 1, 1), 0));
    // A missing file is reported through the same error number the handle calls use.
    EXPECT_EQ(FError(), FERR_FILE_NOT_FOUND);
    uint16_t d, tm;
    // Unix time 0 falls in 1970, before 1980, the first year a DOS word can hold.
    EXPECT_FALSE(unixTimeToDos(0, d, tm));  // 1970 is before DOS time
}

// The Unix epoch, 1970-01-01, is day 2440588. The year 1900 is a century year that is not a leap
// year. 2024-02-29 is a leap day.
TEST(DosTime, JulianDayNumbers) {
    struct Case {
        int y, m, d;
        int32_t jdn;
    } cases[] = {{2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1900, 3, 1, 2415080}, {2024, 2, 29, 2460370}};
    for (const Case& c : cases) {
        EXPECT_EQ(julianFromCivil(c.y, c.m, c.d), c.jdn);
        CivilDate back = civilFromJulian(c.jdn);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
    // Day 0 converts without failing and lands in year 0.
    EXPECT_EQ(civilFromJulian(0).year, 0);
}

// A read-only file (chmod 0444) gets the attributes "RA", and a folder gets "D". Listings sort
// ignoring case. Dot-names appear only with "H", and folders only with "D".
TEST(Directory, MasksAttributesAndOrder) {
    TempFolder t;
    ostest::writeFile(t / "Beta.DBF", "12345");
    ostest::writeFile(t / "alpha.dbf", "1");
    ostest::writeFile(t / "alpha.cdx", "12");
    ostest::writeFile(t / "README", "");
    ostest::writeFile(t / ".hidden", "");
    std::filesystem::create_directory(t / "Sub");
    ::chmod((t / "alpha.cdx").c_str(), 0444);

    auto names = [](const std::vector<DirEntry>& es) {
        std::string s;
        for (auto& e : es) s += e.name + "|";
        return s;
    };
    struct Case {
        std::string mask, attrs, expected;
    } cases[] = {
        {t / "*.*", "", "alpha.cdx|alpha.dbf|Beta.DBF|README|"},
        {t / "*.DBF", "", "alpha.dbf|Beta.DBF|"},
        {t / "?ETA.*", "", "Beta.DBF|"},
        {t / "README.*", "", "README|"},  // "X.*" also names X without extension
        {t / "*", "D", "alpha.cdx|alpha.dbf|Beta.DBF|README|Sub|"},
        {t / "*", "DH", ".hidden|alpha.cdx|alpha.dbf|Beta.DBF|README|Sub|"},
        {t / "BETA.dbf", "", "Beta.DBF|"},
        {t / "", "", "alpha.cdx|alpha.dbf|Beta.DBF|README|"},
        {t / "*.NONE", "", ""},
        {t / "nofolder/*.*", "", ""},
    };
    // A mask with an empty name after the folder lists like "*.*". A missing folder gives an empty
    // list rather than a failure.
    for (const Case& c : cases) EXPECT_EQ(names(Directory(c.mask, c.attrs)), c.expected) << c.mask;

    // With "D", index 2 is Beta.DBF, which holds 5 bytes, and index 4 is the folder Sub. The time
    // is an 8-character text.
    auto es = Directory(t / "*", "D");
    ASSERT_EQ(es.size(), 5u);
    EXPECT_EQ(es[0].attributes, "RA");
    EXPECT_EQ(es[2].size, 5);
    EXPECT_EQ(es[4].attributes, "D");
    EXPECT_EQ(es[2].time.size(), 8u);

    // File answers whether any name matches the mask, ignoring case.
    EXPECT_TRUE(File(t / "*.dbf"));
    EXPECT_TRUE(File(t / "beta.dbf"));
    EXPECT_FALSE(File(t / "*.xyz"));
    EXPECT_FALSE(File(t / "gamma.dbf"));
}

TEST(Directory, WildcardTable) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.*", "anything", true}, {"*", "x.y", true},        {"A*.DBF", "abc.dbf", true},
        {"A*.DBF", "abc.dbt", false}, {"?.TXT", "a.txt", true}, {"?.TXT", "ab.txt", false},
        {"*.", "x.y", false},       {"X.*", "X", true},       {"X.*", "xy", false},
        {"*A*B", "zzAqqB", true},   {"*A*B", "zzAqqBc", false},
    };
    // "*." matches only names without an extension, so "x.y" fails. "X.*" matches "X" itself but
    // not "xy". "*A*B" must end at B, so a trailing "c" fails. Matching ignores case.
    for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileSystem, EraseRenameAndFolders) {
    TempFolder t;
    ostest::writeFile(t / "a.txt", "a");
    ostest::writeFile(t / "b.txt", "b");
    // A target that differs from another file's name only in case counts as existing. Renaming a
    // file to its own name in another case succeeds and changes only the spelling. "a.txt" is then
    // found as "A.TXT".
    EXPECT_FALSE(FRename(t / "a.txt", t / "B.TXT"));  // the target exists (in another case)
    EXPECT_EQ(FError(), FERR_ALREADY_EXISTS);
    EXPECT_TRUE(FRename(t / "a.txt", t / "A.TXT"));   // only the spelling changes
    EXPECT_TRUE(ostest::exists(t / "A.TXT"));
    EXPECT_FALSE(ostest::exists(t / "a.txt"));
    EXPECT_TRUE(FRename(t / "a.txt", t / "c.txt"));   // found ignoring case
    EXPECT_EQ(ostest::readFile(t / "c.txt"), "a");
    EXPECT_FALSE(FRename(t / "missing", t / "x"));
    EXPECT_EQ(FError(), FERR_FILE_NOT_FOUND);
    EXPECT_TRUE(FErase(t / "C.TXT"));
    // After C.TXT is erased, the lower-case name is gone too, since both name the same file.
    EXPECT_FALSE(FErase(t / "c.txt"));
    EXPECT_EQ(FError(), FERR_FILE_NOT_FOUND);

    // DirMake returns an error number, with 0 for success. It gives FERR_FILE_EXISTS when a folder
    // of that name in any case is there, and FERR_PATH_NOT_FOUND when parent folders are missing.
    // FErase refuses a folder, and DirRemove refuses one that is not empty.
    EXPECT_EQ(DirMake(t / "New"), 0);
    EXPECT_TRUE(folderExists(t / "NEW"));
    EXPECT_EQ(DirMake(t / "new"), FERR_FILE_EXISTS);  // found as "New"
    EXPECT_FALSE(FErase(t / "New"));
    ostest::writeFile(t / "New/f", "");
    EXPECT_EQ(DirRemove(t / "New"), FERR_DIR_NOT_EMPTY);
    EXPECT_EQ(DirMake(t / "no/such/x"), FERR_PATH_NOT_FOUND);
    EXPECT_EQ(fileSize(t / "b.txt"), 1);
    EXPECT_EQ(fileSize(t / "none"), -1);
    EXPECT_TRUE(fileExists(t / "B.txt"));
    EXPECT_FALSE(folderExists(t / "b.txt"));

    // The working folder is process-wide, so it is saved and put back. DirChange given "NEW" lands
    // in the folder spelled "New" on disk.
    std::string before = workingFolder();
    EXPECT_EQ(DirChange(t / "NEW"), 0);
    EXPECT_EQ(workingFolder(), t / "New");
    EXPECT_EQ(DirChange(before), 0);
    EXPECT_NE(DirChange(t / "nowhere"), 0);
}

TEST(FileSystem, TemporaryFilesAndFolders) {
    TempFolder t;
    // Each name starts with the folder and the prefix with separators removed, so "k/p" begins
    // "kp". It ends in ".TMP" and is created empty with mode 0600, so two calls give different
    // names. A missing folder gives an empty name.
    std::string a = GetTempFileName(t.path(), "kupxyz");
    std::string b = GetTempFileName(t.path() + "/", "k/p");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(t.path() + "/kup", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".TMP");
    EXPECT_EQ(b.rfind(t.path() + "/kp", 0), 0u);  // separators never reach the name
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(GetTempFileName(t / "missing", "x").empty());

    // TMPDIR is saved and restored. GetTempPath uses it with a trailing separator and falls back
    // to "/tmp/" when it is unset. An empty folder given to GetTempFileName means that path.
    const char* saved = std::getenv("TMPDIR");
    std::string savedTmp = saved ? saved : "";
    ::setenv("TMPDIR", t.path().c_str(), 1);
    EXPECT_EQ(GetTempPath(), t.path() + "/");
    EXPECT_EQ(GetTempFileName("", "z").rfind(t.path() + "/z", 0), 0u);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPath(), "/tmp/");
    if (saved) ::setenv("TMPDIR", savedTmp.c_str(), 1);

    // programFolder ends in a separator and is the folder that holds the test binary test_os.
    std::string own = programFolder();
    EXPECT_EQ(own.back(), '/');
    EXPECT_TRUE(ostest::exists(own + "test_os"));
}

TEST(FileSystem, CurDriveAndCurDirAnswerTheWindowsFormOfTheWorkingFolder) {
    TempFolder c, outside;
    // Drive C is mapped to a temp folder. Under it, CurDrive answers "C" and CurDir answers the
    // path below the root with backslashes. Outside any mapped root, the drive is "" and CurDir is
    // the POSIX path itself.
    os::setDriveRoot('C', c.path());
    std::filesystem::create_directories(c.path() + "/Data/Sub");
    std::string before = workingFolder();
    struct Case {
        std::string folder;
        const char* drive;
        std::string dir;
    } cases[] = {
        {c.path() + "/Data/Sub", "C", "Data\\Sub"},
        {c.path(), "C", ""},
        {outside.path(), "", outside.path()},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(DirChange(k.folder), 0);
        EXPECT_EQ(CurDrive(), k.drive) << k.folder;
        EXPECT_EQ(CurDir(), k.dir) << k.folder;
    }
    ASSERT_EQ(DirChange(c.path() + "/Data"), 0);
    // CurDir takes a drive letter in either case and answers "" for a drive that is not current.
    // The runtime functions CURDRIVE and CURDIR, called by name, give the same answers.
    EXPECT_EQ(CurDir("c"), "Data");
    EXPECT_EQ(CurDir("D"), "");  // not the current drive
    EXPECT_EQ(rt::CallFunction("CURDRIVE", {}).str(), "C");
    EXPECT_EQ(rt::CallFunction("CURDIR", {}).str(), "Data");
    // The working folder is put back, and reloadPathSettings follows the setDriveRoot made at the
    // start.
    EXPECT_EQ(DirChange(before), 0);
    os::reloadPathSettings();
}

TEST(FileSystem, MemoReadAndMemoWritMoveWholeFiles) {
    TempFolder t;
    // The bytes include CR LF, a zero byte, 0x1A and 0xFF, so the round trip shows that none of
    // them is altered or ends the text.
    std::string bytes("riga\r\n\0\x1A\xFF", 9);
    EXPECT_TRUE(MemoWrit(t / "memo.txt", bytes));
    EXPECT_EQ(FError(), 0);
    EXPECT_EQ(MemoRead(t / "MEMO.TXT"), bytes);  // binary-safe, names matched ignoring case
    EXPECT_TRUE(MemoWrit(t / "memo.txt", "x"));  // an existing file is replaced, not appended to
    EXPECT_EQ(MemoRead(t / "memo.txt"), "x");
    EXPECT_TRUE(MemoWrit(t / "empty.txt", ""));
    EXPECT_EQ(MemoRead(t / "empty.txt"), "");
    // A missing file reads as "" with FERR_FILE_NOT_FOUND, which tells it apart from the empty
    // file above. Writing into a missing folder fails with some nonzero error.
    EXPECT_EQ(MemoRead(t / "missing.txt"), "");
    EXPECT_EQ(FError(), FERR_FILE_NOT_FOUND);
    EXPECT_FALSE(MemoWrit(t / "no/such/folder/f.txt", "x"));
    EXPECT_NE(FError(), 0);
}
