// Paths and time: MakeDir through the drive mapping without touching the working
// folder, CurPath at mapped roots, RootFileName, and PauseDisplay on a scaled clock.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/file_error.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/wallclock.h"
#include "tests/common/temp_work_dir.h"
#include "tests/supportlib/support_test.h"

namespace supporttest {
namespace {

using namespace supportlib;
namespace fs = std::filesystem;

// Drives C and D on folders of their own; the working folder is C's root while
// the test runs and comes back after it.
class Paths : public SupportTest {
protected:
    void SetUp() override {
        SupportTest::SetUp();
        c_ = std::make_unique<testcommon::TempWorkDir>("supportlib-c");
        d_ = std::make_unique<testcommon::TempWorkDir>("supportlib-d");
        os::setDriveRoot('C', c_->path().string());
        os::setDriveRoot('D', d_->path().string());
        fs::current_path(c_->path());
    }
    void TearDown() override {
        d_.reset();
        c_.reset();
        os::setDriveRoot('C', "");
        os::setDriveRoot('D', "");
        SupportTest::TearDown();
    }
    fs::path c(const std::string& rel = {}) const { return c_->path() / rel; }
    fs::path d(const std::string& rel = {}) const { return d_->path() / rel; }
    std::unique_ptr<testcommon::TempWorkDir> c_, d_;
};

TEST_F(Paths, MakeDirCreatesEveryMissingFolderAndLeavesTheWorkingFolder) {
    fs::create_directories(c("A"));
    fs::create_directories(c("W"));
    fs::current_path(c("W"));
    const std::string before = os::workingFolder();
    struct Case {
        const char* path;
        const char* made;  // under drive C's root
    };
    const Case cases[] = {
        {"C:\\A\\B\\C", "A/B/C"},
        {"  c:\\a\\b\\D\\  ", "A/B/D"},  // trimmed, a trailing backslash, existing names in any case
        {"C:\\A\\B\\C", "A/B/C"},        // all there already
        {"X\\Y", "W/X/Y"},               // from the working folder
        {"C:Z1\\Z2", "W/Z1/Z2"},         // the current drive's folder
        {"\\R\\S", "R/S"},               // from the root of the current drive
        {"C:\\E\\\\F", "E/F"},           // an empty name changes nothing
    };
    for (const Case& t : cases) {
        EXPECT_EQ(MakeDir(Usual(t.path)), 0) << t.path;
        EXPECT_TRUE(fs::is_directory(c(t.made))) << t.path;
        EXPECT_EQ(os::workingFolder(), before) << t.path;
    }
    EXPECT_EQ(MakeDir(Usual("D:\\ALTRO\\X")), 0);
    EXPECT_TRUE(fs::is_directory(d("ALTRO/X")));
    EXPECT_EQ(MakeDir(Usual("D:REL")), 0) << "another drive starts at its root";
    EXPECT_TRUE(fs::is_directory(d("REL")));
    Usual byName[1] = {Usual("C:\\N1\\N2")};
    EXPECT_EQ(rt::CallFunction(rt::Symbol("MAKEDIR"), byName).asInt(), 0);
    EXPECT_TRUE(fs::is_directory(c("N1/N2")));
}

TEST_F(Paths, MakeDirBelowAFileAnswersTheErrorCode) {
    fs::create_directories(c("A"));
    std::ofstream(c("A/F")) << "not a folder";
    const std::string before = os::workingFolder();
    EXPECT_EQ(MakeDir(Usual("C:\\A\\F\\G")), os::FERR_ALREADY_EXISTS) << "a file holds the name";
    EXPECT_FALSE(fs::exists(c("A/F/G")));
    EXPECT_EQ(MakeDir(Usual("C:\\A\\F")), os::FERR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::is_regular_file(c("A/F")));
    EXPECT_EQ(os::workingFolder(), before);
}

TEST_F(Paths, MakeDirInAFolderThatRefusesAnswersAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into and enters every folder";
    // A folder that may not change: the first missing folder cannot be made.
    fs::create_directories(c("RO"));
    ::chmod(c("RO").c_str(), 0555);
    EXPECT_EQ(MakeDir(Usual("C:\\RO\\X\\Y")), os::FERR_ACCESS_DENIED);
    // A folder that may not be entered.
    ::chmod(c("RO").c_str(), 0);
    EXPECT_EQ(MakeDir(Usual("C:\\RO")), os::FERR_ACCESS_DENIED);
    ::chmod(c("RO").c_str(), 0755);
}

TEST_F(Paths, CurPathAtMappedRootsAndBelow) {
    fs::current_path(d());
    EXPECT_EQ(CurPath(), "D:\\");
    fs::create_directories(d("Data/Sub"));
    fs::current_path(d("Data/Sub"));
    EXPECT_EQ(CurPath(), "D:\\Data\\Sub");
    fs::current_path(c());
    EXPECT_EQ(CurPath(), "C:\\");
    EXPECT_EQ(rt::MacroEval("CurPath()").string(), "C:\\");
    // A working folder on no drive keeps its own path.
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(CurPath(), fs::canonical(fs::temp_directory_path()).string());
}

TEST_F(Paths, RootFileName) {
    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        {"NOTES", "NOTES"},          {"C:\\DIR.X\\FILE", "FILE"}, {"C:\\A\\report.final.txt", "report"},
        {"C:\\A\\", ""},             {".hidden", ""},             {"", ""},
        {"\\\\SRV\\SHARE\\a.b", "a"},
    };
    for (const Case& t : cases) EXPECT_EQ(RootFileName(Usual(t.path)).string(), t.root) << t.path;
    EXPECT_TRUE(LHAArchive());
    EXPECT_TRUE(rt::MacroEval("LHARetrieve()").asLogic());
}

TEST_F(Paths, PauseDisplayWaitsOnTheScaledClock) {
    os::setClockScale(1000.0);
    uint64_t start = os::nowMs();
    PauseDisplay(Usual::flt(2.5, 0, 1));
    EXPECT_GE(os::nowMs() - start, 2500u);
    // Near midnight with the wall clock standing still: the pause still ends.
    rt::LocalClock previous = rt::setLocalClock([] { return rt::LocalTime{2460000, 86399 * 1000}; });
    start = os::nowMs();
    PauseDisplay(Usual(3));
    EXPECT_GE(os::nowMs() - start, 3000u);
    rt::setLocalClock(previous);
    PauseDisplay(Usual(-5));  // nothing to wait for
    PauseDisplay(Usual());
    EXPECT_EQ(raisedCode([] { PauseDisplay(Usual("1")); }), rt::EG_DATATYPE);
    os::setClockScale(1.0);
}

}  // namespace
}  // namespace supporttest
