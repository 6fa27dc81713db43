// A thread confined to a folder: every way the file layer opens, makes, tests,
// erases or renames a name, against links that lead inside, outside and
// nowhere; and a thread without a confinement, as local programs run, that
// follows links as the system does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "os_test_support.h"
#include "platform/os/file_confinement.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/ini_file.h"

using namespace os;
using ostest::TempFolder;

namespace {

// "in" is the confinement's folder, "out" lies beside it. In "in": a file, a
// link to it, links to a file outside and to nothing outside, a link to a
// folder outside, and a link (by a name with "..") that climbs out.
struct Layout {
    TempFolder t;
    std::string in = t / "in", out = t / "out";
    Layout() {
        std::filesystem::create_directories(in + "/sub");
        std::filesystem::create_directories(out);
        ostest::writeFile(in + "/T.DBF", "inside");
        ostest::writeFile(out + "/secret", "outside");
        std::filesystem::create_symlink(in + "/T.DBF", in + "/alias");
        std::filesystem::create_symlink(out + "/secret", in + "/T.FPT");
        std::filesystem::create_symlink(out + "/made", in + "/T.CDX");
        std::filesystem::create_symlink(out, in + "/away");
        std::filesystem::create_symlink("../T.DBF", in + "/sub/back");
    }
};

std::string readAll(int h) {
    std::string s;
    FRead(h, s, 100);
    FClose(h);
    return s;
}

}  // namespace

TEST(FileConfinement, NamesReachOnlyWhatLiesInsideWhateverTheCall) {
    Layout l;
    ConfinementScope scope({l.in});
    EXPECT_TRUE(confined());
    // Opens: a link is taken when its target lies inside, and stands for it.
    const struct {
        std::string name;
        bool opens;
    } opens[] = {
        {l.in + "/T.DBF", true},   {l.in + "/alias", true},        {l.in + "/sub/back", true},
        {l.in + "/T.FPT", false},  {l.in + "/T.CDX", false},       {l.in + "/away/secret", false},
        {l.in + "/../out/secret", false}, {l.out + "/secret", false},
    };
    for (const auto& k : opens) {
        int h = FOpen(k.name, FO_READ | FO_SHARED);
        EXPECT_EQ(h != F_ERROR, k.opens) << k.name;
        if (h != F_ERROR) {
            EXPECT_EQ(readAll(h), "inside") << k.name;
        } else {
            EXPECT_EQ(FError(), FERR_ACCESS_DENIED) << k.name;
        }
        EXPECT_EQ(fileExists(k.name), k.opens) << k.name;
        EXPECT_EQ(MemoRead(k.name).empty(), !k.opens) << k.name;
    }
    EXPECT_EQ(fileSize(l.in + "/T.FPT"), -1);
    EXPECT_FALSE(folderExists(l.in + "/away"));
    EXPECT_TRUE(folderExists(l.in + "/sub"));

    // Creations never go through a link out of the folder, dangling or not.
    EXPECT_EQ(FCreate(l.in + "/T.CDX"), F_ERROR);
    EXPECT_EQ(FCreate(l.in + "/T.FPT"), F_ERROR);
    EXPECT_EQ(FCreateNew(l.in + "/T.CDX"), F_ERROR);
    EXPECT_FALSE(MemoWrit(l.in + "/away/new", "x"));
    EXPECT_EQ(DirMake(l.in + "/away/newdir"), FERR_ACCESS_DENIED);
    EXPECT_TRUE(GetTempFileName(l.in + "/away", "tmp").empty());
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "V", l.in + "/away/x.ini"));
    ostest::writeFile(l.out + "/x.ini", "[S]\r\nK=leaked\r\n");
    std::filesystem::create_symlink(l.out + "/x.ini", l.in + "/x.ini");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "none", l.in + "/x.ini"), "none");
    EXPECT_FALSE(ostest::exists(l.out + "/made"));
    EXPECT_EQ(ostest::readFile(l.out + "/secret"), "outside");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(l.out), std::filesystem::directory_iterator()), 2)
        << "nothing was made outside";

    // Inside, everything works as ever, through a link that stays inside too.
    int h = FCreate(l.in + "/new.txt");
    ASSERT_NE(h, F_ERROR);
    FClose(h);
    h = FOpen(l.in + "/alias", FO_READWRITE);
    ASSERT_NE(h, F_ERROR);
    EXPECT_EQ(FWrite(h, "INSIDE"), 6u);
    FClose(h);
    EXPECT_EQ(ostest::readFile(l.in + "/T.DBF"), "INSIDE");
    EXPECT_TRUE(FRename(l.in + "/new.txt", l.in + "/sub/moved.txt"));
    EXPECT_FALSE(FRename(l.in + "/sub/moved.txt", l.in + "/away/moved.txt"));
    EXPECT_FALSE(FErase(l.in + "/away/secret"));
    EXPECT_TRUE(ostest::exists(l.out + "/secret"));
    EXPECT_TRUE(FErase(l.in + "/T.FPT")) << "the link itself is inside, and goes";
    EXPECT_TRUE(ostest::exists(l.out + "/secret"));
    EXPECT_FALSE(GetTempFileName(l.in + "/sub", "tmp").empty());
}

TEST(FileConfinement, ThreadsWithoutOneAndScopesThatEndFollowLinksAsEver) {
    Layout l;
    {
        ConfinementScope scope({l.in});
        EXPECT_EQ(FOpen(l.in + "/T.FPT"), F_ERROR);
        // Another thread of the process is not confined by this one's scope.
        std::thread other([&] {
            EXPECT_FALSE(confined());
            int h = FOpen(l.in + "/T.FPT");
            EXPECT_NE(h, F_ERROR);
            if (h != F_ERROR) {
                EXPECT_EQ(readAll(h), "outside");
            }
        });
        other.join();
        {
            // The inner scope rules while it lives, and may widen to a folder made meanwhile.
            ConfinementScope inner({l.out});
            int h = FOpen(l.out + "/secret");
            EXPECT_NE(h, F_ERROR);
            FClose(h);
            EXPECT_EQ(FOpen(l.in + "/T.DBF"), F_ERROR);
            confineAlso(l.in);
            h = FOpen(l.in + "/T.FPT");
            EXPECT_NE(h, F_ERROR) << "the link and its target both lie inside now";
            FClose(h);
        }
        EXPECT_EQ(FOpen(l.in + "/T.FPT"), F_ERROR);
    }
    EXPECT_FALSE(confined());
    int h = FCreate(l.in + "/T.CDX");
    EXPECT_NE(h, F_ERROR) << "a local program makes a file through a dangling link, as the system does";
    FClose(h);
    EXPECT_TRUE(ostest::exists(l.out + "/made"));
}
