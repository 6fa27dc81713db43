#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "os_test_support.h"
#include "platform/os/path_map.h"

using ostest::TempFolder;

namespace {

struct Roots {
    TempFolder c, d, unc;
    Roots() {
        os::setDriveRoot('C', c.path());
        os::setDriveRoot('d', d.path());
        os::setUncRoot(unc.path());
    }
    ~Roots() { os::reloadPathSettings(); }
};

}  // namespace

TEST(PathMap, WindowsTextsBecomePosixPaths) {
    Roots r;
    const std::string C = r.c.path(), D = r.d.path(), U = r.unc.path();
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"C:\\DATA\\X.DBF", C + "/DATA/X.DBF"},
        {"c:\\data\\x.dbf", C + "/data/x.dbf"},
        {"D:\\ARCHIVIO\\", D + "/ARCHIVIO/"},
        {"D:", D + "/"},
        {"C:\\", C + "/"},
        {"C:X.TXT", C + "/X.TXT"},
        {"C:/mixed\\Seps/f", C + "/mixed/Seps/f"},
        {"\\ROOTED\\F.TXT", C + "/ROOTED/F.TXT"},
        {"C:\\A\\..\\..\\..\\B", C + "/B"},  // never above the drive's root
        {"C:\\A\\.\\B", C + "/A/B"},
        {"\\\\SERVER\\Share\\dir\\f.dbf", U + "/SERVER/Share/dir/f.dbf"},
        {"\\\\HOST\\SHARE", U + "/HOST/SHARE"},
        {"DATA\\X.DBF", "DATA/X.DBF"},
        {"X.DBF", "X.DBF"},
        {"/tmp/as/is", "/tmp/as/is"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(os::mapPath(c.text), c.expected) << c.text;
}

TEST(PathMap, ExistingNamesAreMatchedIgnoringCase) {
    Roots r;
    ostest::writeFile(r.c / "placeholder", "");
    std::filesystem::create_directories(r.c.path() + "/Data/Sub");
    ostest::writeFile(r.c.path() + "/Data/Sub/Clienti.Dbf", "x");
    ostest::writeFile(r.c.path() + "/Data/exact.txt", "x");
    ostest::writeFile(r.c.path() + "/Data/EXACT.TXT", "x");
    const std::string C = r.c.path();
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"C:\\DATA\\SUB\\CLIENTI.DBF", C + "/Data/Sub/Clienti.Dbf"},
        {"c:\\data\\sub\\clienti.dbf", C + "/Data/Sub/Clienti.Dbf"},
        {"C:\\DATA\\SUB\\NEW.DBF", C + "/Data/Sub/NEW.DBF"},       // new file: existing folders matched
        {"C:\\DATA\\NOPE\\NEW.DBF", C + "/Data/NOPE/NEW.DBF"},     // the rest keeps the text
        {"C:\\data\\exact.txt", C + "/Data/exact.txt"},            // exact spelling wins
        {"C:\\data\\EXACT.TXT", C + "/Data/EXACT.TXT"},
        {"C:\\data\\Exact.Txt", C + "/Data/EXACT.TXT"},            // several spellings: the lowest
        {"C:\\DATA\\SUB\\", C + "/Data/Sub/"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::mapPath(c.text), c.expected) << c.text;
}

TEST(PathMap, RelativeNamesMatchInTheWorkingFolder) {
    TempFolder t;
    std::filesystem::create_directories(t.path() + "/Conf");
    ostest::writeFile(t.path() + "/Conf/Zor.ini", "[x]");
    std::string posix = os::mapPath(t.path() + "\\CONF\\ZOR.INI");
    EXPECT_EQ(posix, t.path() + "/Conf/Zor.ini");
}

TEST(PathMap, DriveRootsComeFromTheEnvironment) {
    os::reloadPathSettings();
    ::setenv("ZOR_DRIVE_Q", "/srv/q/", 1);
    ::setenv("ZOR_DRIVES", "/srv/drives", 1);
    ::setenv("ZOR_UNC_ROOT", "/srv/unc", 1);
    EXPECT_EQ(os::driveRoot('q'), "/srv/q");
    EXPECT_EQ(os::driveRoot('E'), "/srv/drives/e");
    EXPECT_EQ(os::mapPath("E:\\X"), "/srv/drives/e/X");
    EXPECT_EQ(os::mapPath("\\\\H\\S\\X"), "/srv/unc/H/S/X");
    ::unsetenv("ZOR_DRIVE_Q");
    ::unsetenv("ZOR_DRIVES");
    ::unsetenv("ZOR_UNC_ROOT");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(os::driveRoot('c'), std::string(home) + "/.zor/drives/c");
    }
}

TEST(PathMap, PosixPathsMapBackToTheDriveThatHoldsThem) {
    Roots r;
    TempFolder outside;
    std::filesystem::create_directories(r.c.path() + "/Data/Sub");
    os::setDriveRoot('E', r.c.path() + "/Data");  // a drive inside another: the closer root wins
    const std::string C = r.c.path(), D = r.d.path();
    struct Case {
        std::string posix;
        std::string windows;
        char drive;
    } cases[] = {
        {C + "/Data/Sub/f.dbf", "E:\\Sub\\f.dbf", 'E'},
        {C + "/Other/x", "C:\\Other\\x", 'C'},
        {C, "C:\\", 'C'},
        {C + "/", "C:\\", 'C'},
        {D + "/ARCHIVIO", "D:\\ARCHIVIO", 'D'},
        {C + "x/y", C + "x/y", '\0'},  // a sibling whose name starts like the root
        {outside.path(), outside.path(), '\0'},
        {"relative/x", "relative/x", '\0'},
    };
    for (const Case& c : cases) {
        char drive = '?';
        EXPECT_EQ(os::unmapPath(c.posix, &drive), c.windows) << c.posix;
        EXPECT_EQ(drive, c.drive) << c.posix;
        auto noSlash = [](std::string p) {
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            return p;
        };
        if (c.drive) { EXPECT_EQ(noSlash(os::mapPath(c.windows)), noSlash(c.posix)) << c.windows; }
    }
}

namespace {

// The answer read straight from the folder: an exact spelling, else the lowest.
std::string namesOracle(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::string best;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string entry = e.path().filename().string();
        if (entry.size() != name.size() ||
            !std::equal(entry.begin(), entry.end(), name.begin(),
                        [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
            continue;
        if (entry == name) return entry;
        if (best.empty() || entry < best) best = entry;
    }
    return best;
}

}  // namespace

// Names are matched as the folder holds them at the moment of the question,
// however the folders change between questions: entries made, removed,
// renamed to another case, a folder replaced by another at its path, reached
// under a second path; over many more folders than are kept at once.
TEST(PathMap, NameMatchesFollowEveryChangeOfTheFolder) {
    TempFolder root;
    constexpr int kFolders = 150;
    std::vector<std::string> folders;
    for (int i = 0; i < kFolders; ++i) {
        folders.push_back(root.path() + "/f" + std::to_string(i));
        std::filesystem::create_directories(folders.back());
    }
    const char* spellings[] = {"abc.dbf", "ABC.DBF", "Abc.Dbf", "x.cdx", "X.CDX", "other"};
    std::mt19937 rng(55);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const std::string& dir = folders[size_t(pick(step < 3000 ? 8 : kFolders))];
        const std::string name = spellings[pick(6)];
        std::error_code ec;
        switch (pick(8)) {
            case 0: ostest::writeFile(dir + "/" + name, "x"); break;
            case 1: std::filesystem::remove(dir + "/" + name, ec); break;
            case 2: std::filesystem::rename(dir + "/" + name, dir + "/" + spellings[pick(6)], ec); break;
            case 3:
                if (pick(20) == 0) {  // another folder at the same path
                    std::filesystem::rename(dir, dir + ".old", ec);
                    std::filesystem::create_directories(dir);
                    if (pick(2)) ostest::writeFile(dir + "/" + name, "y");
                    std::filesystem::remove_all(dir + ".old", ec);
                }
                break;
            default: break;
        }
        std::string asked = spellings[pick(6)];
        EXPECT_EQ(os::matchNameIgnoringCase(dir, asked), namesOracle(dir, asked)) << dir << " " << asked;
        // A name the folder does not hold is known absent, so that an open need not look.
        os::Absent absent = os::Absent::Unknown;
        os::mapPath(dir + "/" + asked, absent);
        EXPECT_EQ(absent == os::Absent::Name, namesOracle(dir, asked).empty()) << dir << " " << asked;
        // The same folder under a second spelling of its path.
        EXPECT_EQ(os::matchNameIgnoringCase(dir + "/.", asked), namesOracle(dir, asked)) << dir << " " << asked;
    }
    EXPECT_EQ(os::matchNameIgnoringCase(root.path() + "/missing", "abc.dbf"), "");
    os::Absent absent = os::Absent::Unknown;
    os::mapPath(root.path() + "/missing/abc.dbf", absent);
    EXPECT_EQ(absent, os::Absent::Folder) << "no spelling of the folder";
    os::mapPath(root.path() + "/MISSING/x/abc.dbf", absent);
    EXPECT_EQ(absent, os::Absent::Folder);
    // Folders written in another case are matched from the nearest one that is there.
    std::filesystem::create_directories(root.path() + "/Data/Sub");
    ostest::writeFile(root.path() + "/Data/Sub/X.DBF", "x");
    EXPECT_EQ(os::mapPath(root.path() + "/DATA/SUB/x.dbf", absent), root.path() + "/Data/Sub/X.DBF");
    EXPECT_EQ(absent, os::Absent::Unknown);
    EXPECT_EQ(os::mapPath(root.path() + "/data/SUB/y.dbf", absent), root.path() + "/Data/Sub/y.dbf");
    EXPECT_EQ(absent, os::Absent::Name);
    EXPECT_EQ(os::mapPath(root.path() + "/data/NONE/y.dbf", absent), root.path() + "/Data/NONE/y.dbf");
    EXPECT_EQ(absent, os::Absent::Folder);
}

// A kept folder follows the entries made, removed and renamed in it, one by
// one as the kernel tells them, without being read again; the folder moved
// away and another made at its path is read again.
TEST(PathMap, AKeptFolderFollowsItsChangesWithoutBeingReadAgain) {
    TempFolder root;
    const std::string dir = root.path() + "/tables";
    std::filesystem::create_directories(dir);
    ostest::writeFile(dir + "/People.dbf", "x");
    ASSERT_EQ(os::matchNameIgnoringCase(dir, "PEOPLE.DBF"), "People.dbf");
    const uint64_t readings = os::folderReadings();
    ostest::writeFile(dir + "/NEW.CDX", "x");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "new.cdx"), "NEW.CDX");
    std::filesystem::remove(dir + "/People.dbf");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "people.dbf"), "");
    std::filesystem::rename(dir + "/NEW.CDX", dir + "/new.cdx");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "NEW.CDX"), "new.cdx");
    // A table copied in afresh: a new file renamed over the old one.
    ostest::writeFile(dir + "/people.tmp", "y");
    std::filesystem::rename(dir + "/people.tmp", dir + "/people.dbf");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "PEOPLE.DBF"), "people.dbf");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "people.tmp"), "");
    ostest::writeFile(dir + "/ABC.DBF", "x");
    ostest::writeFile(dir + "/abc.dbf", "x");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "Abc.Dbf"), "ABC.DBF") << "the lowest spelling, as a reading gives";
    std::filesystem::create_directories(dir + "/Sub");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "SUB"), "Sub");
    // Many changes between two questions.
    for (int i = 0; i < 300; ++i) ostest::writeFile(dir + "/t" + std::to_string(i), "x");
    for (int i = 0; i < 300; i += 2) std::filesystem::remove(dir + "/t" + std::to_string(i));
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "T299"), "t299");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "T298"), "");
    EXPECT_EQ(os::folderReadings(), readings);

    std::filesystem::rename(dir, dir + ".old");
    std::filesystem::create_directories(dir);
    ostest::writeFile(dir + "/Other.dbf", "x");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "people.dbf"), "");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "OTHER.DBF"), "Other.dbf");
    EXPECT_EQ(os::folderReadings(), readings + 1);
}

// A forked child asks about the folders its parent keeps: the parent is then
// still told of the changes made after the fork.
TEST(PathMap, AForkedChildLeavesTheParentsFolderNewsAlone) {
    TempFolder root;
    const std::string dir = root.path();
    ASSERT_EQ(os::matchNameIgnoringCase(dir, "NEW.DBF"), "");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char go = 0;
        bool ok = ::read(fds[0], &go, 1) == 1;
        for (int i = 0; i < 50; ++i) ok = ok && os::matchNameIgnoringCase(dir, "NEW.DBF") == "New.dbf";
        ::_exit(ok ? 0 : 1);
    }
    ostest::writeFile(dir + "/New.dbf", "x");
    ASSERT_EQ(::write(fds[1], "g", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "NEW.DBF"), "New.dbf");
    ostest::writeFile(dir + "/NEW.DBF", "x");
    EXPECT_EQ(os::matchNameIgnoringCase(dir, "new.dbf"), "NEW.DBF");
}
