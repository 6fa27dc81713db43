#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os_test_support.h"
#include "platform/os/clock.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/region_lock.h"

using namespace os;
using ostest::TempFolder;

namespace {

// A small file and two handles of this process on it, both read-write and
// shared; the handles close with the object.
struct TwoHandles {
    TempFolder t;
    std::string p = t / "t.dbf";
    int a = 0, b = 0;
    TwoHandles() {
        ostest::writeFile(p, std::string(64, ' '));
        a = FOpen(p, FO_READWRITE | FO_SHARED);
        b = FOpen(p, FO_READWRITE | FO_SHARED);
    }
    ~TwoHandles() {
        FClose(a);
        FClose(b);
    }
};

// Runs the helper program with the arguments and answers its exit code.
int runChild(std::vector<std::string> args) {
    args.insert(args.begin(), ostest::childProgram());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A helper that holds an open (and a lock) until told to go.
class Holder {
public:
    Holder(const std::string& file, int mode, int64_t lockOffset, int64_t lockLength, const TempFolder& t)
        : ready_(t / "ready"), go_(t / "go") {
        std::vector<std::string> args = {ostest::childProgram(), "hold", file, std::to_string(mode),
                                         std::to_string(lockOffset), std::to_string(lockLength), ready_, go_};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ok_ = posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
        for (int i = 0; ok_ && i < 2000 && !ostest::exists(ready_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ok_ = ok_ && ostest::exists(ready_);
    }
    bool ok() const { return ok_; }
    int release() {
        ostest::writeFile(go_, "");
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Holder() {
        if (pid_) release();
    }

private:
    std::string ready_, go_;
    pid_t pid_ = 0;
    bool ok_ = false;
};

}  // namespace

TEST(ShareModes, ConflictsBetweenHandlesOfOneProcess) {
    TempFolder t;
    std::string p = t / "t.dbf";
    ostest::writeFile(p, "0123456789");
    const int RW = FO_READWRITE, R = FO_READ, W = FO_WRITE;
    struct Case {
        int first, second;
        bool secondOpens;
    } cases[] = {
        {RW | FO_DENYNONE, RW | FO_DENYNONE, true},   // 66 and 66
        {RW | FO_DENYNONE, R | 0x50, false},          // 80: exclusive while another holds the file
        {R | 0x50, RW | FO_DENYNONE, false},
        {R | 0x50, R | FO_DENYNONE, false},
        {RW | FO_EXCLUSIVE, R, false},
        {R, RW | FO_EXCLUSIVE, false},
        {R | FO_DENYWRITE, R | FO_DENYNONE, true},
        {R | FO_DENYWRITE, RW | FO_DENYNONE, false},
        {RW | FO_DENYNONE, R | FO_DENYWRITE, false},  // denies a write another open holds
        {R | FO_DENYREAD, W | FO_DENYNONE, true},
        {R | FO_DENYREAD, R | FO_DENYNONE, false},
        {W | FO_DENYNONE, R | FO_DENYREAD, true},
        {R | FO_COMPAT, RW | FO_COMPAT, true},
        {R | FO_COMPAT, R | FO_EXCLUSIVE, false},
    };
    for (const Case& c : cases) {
        int a = FOpen(p, c.first);
        ASSERT_GT(a, 0) << c.first;
        int b = FOpen(p, c.second);
        EXPECT_EQ(b > 0, c.secondOpens) << c.first << " then " << c.second;
        if (b > 0) {
            FClose(b);
        } else {
            EXPECT_EQ(FError(), FERR_SHARING_VIOLATION);
            EXPECT_TRUE(NetErr());
        }
        FClose(a);
        // Once the first is closed the second always opens.
        b = FOpen(p, c.second);
        EXPECT_GT(b, 0);
        FClose(b);
    }
}

TEST(ShareModes, CreateEraseAndRenameRespectOpens) {
    TempFolder t;
    std::string p = t / "held.dbf";
    ostest::writeFile(p, "keep");
    int a = FOpen(p, FO_READ | FO_DENYWRITE);
    EXPECT_EQ(FCreate(p), F_ERROR);  // would empty a file another open protects
    EXPECT_EQ(FError(), FERR_SHARING_VIOLATION);
    EXPECT_EQ(ostest::readFile(p), "keep");
    EXPECT_FALSE(FErase(p));
    EXPECT_EQ(FError(), FERR_SHARING_VIOLATION);
    EXPECT_FALSE(FRename(p, t / "other.dbf"));
    FClose(a);
    EXPECT_TRUE(FRename(p, t / "other.dbf"));
    EXPECT_TRUE(FErase(t / "other.dbf"));
}

TEST(ShareModes, ExclusiveOpenFailsWhileAnotherProcessHoldsTheFile) {
    TempFolder t;
    std::string p = t / "shared.dbf";
    ostest::writeFile(p, "data");
    {
        Holder holder(p, FO_READWRITE | FO_DENYNONE, -1, 0, t);
        ASSERT_TRUE(holder.ok());
        EXPECT_EQ(FOpen(p, FO_READ | 0x50), F_ERROR);
        EXPECT_EQ(FError(), FERR_SHARING_VIOLATION);
        int h = FOpen(p, FO_READWRITE | FO_DENYNONE);
        EXPECT_GT(h, 0);
        FClose(h);
        EXPECT_EQ(holder.release(), 0);
    }
    int h = FOpen(p, FO_READ | 0x50);
    EXPECT_GT(h, 0);
    // And the other way round: the child cannot open while this process holds it exclusively.
    EXPECT_EQ(runChild({"open", p, std::to_string(FO_READWRITE | FO_DENYNONE)}), 1);
    FClose(h);
    EXPECT_EQ(runChild({"open", p, std::to_string(FO_READWRITE | FO_DENYNONE)}), 0);
}

TEST(RegionLocks, TwoHandlesOfOneProcessExcludeEachOther) {
    TwoHandles h;
    const std::string& p = h.p;
    const int a = h.a, b = h.b;
    EXPECT_TRUE(FFLock(a, 16, 4));
    EXPECT_FALSE(FFLock(b, 16, 4));
    EXPECT_EQ(FError(), FERR_LOCK_VIOLATION);
    EXPECT_FALSE(FFLock(b, 19, 1));  // overlapping
    EXPECT_TRUE(FFLock(b, 20, 4));   // adjacent
    EXPECT_FALSE(FFLock(a, 17, 1));  // a handle cannot lock inside its own lock
    EXPECT_FALSE(FFUnLock(a, 16, 2));  // only the exact range unlocks
    EXPECT_EQ(FError(), FERR_NOT_LOCKED);
    EXPECT_TRUE(FFUnLock(a, 16, 4));
    EXPECT_TRUE(FFLock(b, 16, 4));
    EXPECT_FALSE(FFLock(a, 0, 0));  // an empty range
    // Closing a handle drops its own locks and no other handle's.
    int c = FOpen(p, FO_READWRITE | FO_SHARED);
    EXPECT_TRUE(FFLock(c, 100, 10));
    FClose(b);
    EXPECT_TRUE(FFLock(a, 16, 4));
    EXPECT_FALSE(FFLock(a, 100, 10));
    FClose(c);
    EXPECT_TRUE(FFLock(a, 100, 10));
    FClose(a);
}

TEST(RegionLocks, LettingGoOfARegionsTailKeepsItsStart) {
    TwoHandles h;
    const int a = h.a, b = h.b;
    ASSERT_TRUE(lockRegionShared(a, 16, 2, 0));
    EXPECT_FALSE(FFUnLockTail(a, 16, 3, 1));  // not the region as locked
    EXPECT_EQ(FError(), FERR_NOT_LOCKED);
    EXPECT_FALSE(FFUnLockTail(a, 16, 2, 2));  // nothing to let go
    EXPECT_EQ(FError(), FERR_INVALID_PARAMETER);
    EXPECT_FALSE(FFLock(b, 17, 1));
    ASSERT_TRUE(FFUnLockTail(a, 16, 2, 1));
    EXPECT_TRUE(FFLock(b, 17, 1));   // the tail is free
    EXPECT_FALSE(FFLock(b, 16, 1));  // the start is still held
    EXPECT_TRUE(lockRegionShared(b, 15, 1, 0));
    EXPECT_FALSE(FFUnLock(a, 16, 2));  // the region is the start alone now
    EXPECT_TRUE(FFUnLock(a, 16, 1));
    EXPECT_TRUE(FFLock(b, 16, 1));
}

TEST(RegionLocks, AnExclusiveLockMadeSharedLetsReadersInAndKeepsWritersOut) {
    TwoHandles h;
    const int a = h.a, b = h.b;
    EXPECT_FALSE(FFShareLock(a, 16, 1));
    EXPECT_EQ(FError(), FERR_NOT_LOCKED);
    ASSERT_TRUE(FFLock(a, 16, 1));
    EXPECT_FALSE(lockRegionShared(b, 16, 1, 0));
    // A reader of this process waiting for it gets in when it is made shared.
    std::thread reader([&] { EXPECT_TRUE(lockRegionShared(b, 16, 1, 60000)); });
    Sleep(20);
    ASSERT_TRUE(FFShareLock(a, 16, 1));
    reader.join();
    EXPECT_TRUE(FFUnLock(b, 16, 1));
    EXPECT_FALSE(FFLock(b, 16, 1));  // still held, shared
    EXPECT_TRUE(FFUnLock(a, 16, 1));
    EXPECT_TRUE(FFLock(b, 16, 1));
}

TEST(RegionLocks, BoundedRetryWaitsForTheHolder) {
    setClockScale(100.0);
    TwoHandles h;
    const int a = h.a, b = h.b;
    ASSERT_TRUE(FFLock(a, 16, 4));
    EXPECT_FALSE(lockRegion(b, 16, 4, 200));  // 200 scaled ms, then gives up
    std::thread releaser([&] {
        Sleep(50);
        FFUnLock(a, 16, 4);
    });
    EXPECT_TRUE(lockRegion(b, 16, 4, 60000));
    releaser.join();
    setClockScale(1.0);
}

TEST(RegionLocks, ContentionBetweenTwoProcesses) {
    TempFolder t;
    std::string p = t / "t.dbf";
    ostest::writeFile(p, std::string(32, ' '));
    int h = FOpen(p, FO_READWRITE | FO_SHARED);
    ASSERT_TRUE(FFLock(h, 16, 4));
    EXPECT_EQ(runChild({"lock", p, "16", "4"}), 1);
    EXPECT_EQ(runChild({"lock", p, "20", "4"}), 0);
    FFUnLock(h, 16, 4);
    EXPECT_EQ(runChild({"lock", p, "16", "4"}), 0);
    {
        Holder holder(p, FO_READWRITE | FO_SHARED, 16, 4, t);
        ASSERT_TRUE(holder.ok());
        EXPECT_FALSE(FFLock(h, 16, 4));
        EXPECT_FALSE(FFLock(h, 18, 10));
        EXPECT_TRUE(FFLock(h, 0, 16));
        EXPECT_EQ(holder.release(), 0);
    }
    EXPECT_TRUE(FFLock(h, 16, 4));  // the child's exit dropped its lock
    FClose(h);
}
