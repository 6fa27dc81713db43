#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
