// A run of reads of a shared table: records read one after another in record
// order come from one read of the file, and what the run holds never stands in
// for a record locked or written meanwhile, nor outlives the run.
#include <fstream>
#include <string>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/dbf/read_run.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Read calls the process made so far (the kernel's own count).
long long readCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

constexpr int kRecords = 120;

class DbfReadRun : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        path = dir / "run.dbf";
        rddtest::createAndOpen(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 20, 0}}));
        for (int i = 1; i <= kRecords; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual("name " + std::to_string(i)));
        }
        ASSERT_TRUE(DbCloseAll());
        // A fresh handle: its reads are system calls, not yet a mapping's copies.
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R", true));
        area = areaRecord(DbGetSelect());
        ASSERT_NE(area, nullptr);
    }
    // IDs of `count` records from `from`, moving by `step`.
    std::vector<long long> walk(int from, int step, int count) {
        std::vector<long long> ids;
        DbGoto(rt::Usual(from));
        for (int i = 0; i < count && !Eof() && !Bof(); ++i, DbSkip(step)) ids.push_back(FieldGet(1).toInt64());
        return ids;
    }
    std::string path;
    WorkArea* area = nullptr;
};

std::vector<long long> ids(int from, int step, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) out.push_back(from + i * step);
    return out;
}

TEST_F(DbfReadRun, RecordsInOrderEitherWayComeFromOneReadAndAreTheFilesOwn) {
    long long before = readCalls();
    ASSERT_GE(before, 0);
    EXPECT_EQ(walk(5, 1, 21), ids(5, 1, 21));
    EXPECT_GE(readCalls() - before, 21) << "without a run every record is a read of its own";
    before = readCalls();
    {
        ReadRun run(area, 16);
        // 40 alone, 41..57 at once, 58..60 with the next read.
        EXPECT_EQ(walk(40, 1, 21), ids(40, 1, 21));
    }
    EXPECT_LE(readCalls() - before, 4);
    {
        ReadRun run(area, 16);
        EXPECT_EQ(walk(100, -1, 30), ids(100, -1, 30));
        // Past the last record the run stops at the file's end.
        EXPECT_EQ(walk(110, 1, 20), ids(110, 1, 11));
    }
}

TEST_F(DbfReadRun, ARecordLockedOrWrittenInsideARunIsReadAgainAndNothingOutlivesTheRun) {
    // Another handle on the file, as another process would have.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "OTHER", true));
    const uint32_t other = DbGetSelect();
    auto otherWrites = [&](int recno, const std::string& name) {
        AreaSelection in(other);
        ASSERT_TRUE(DbGoto(rt::Usual(recno)));
        ASSERT_TRUE(DbRLock(rt::Usual(recno)));
        FieldPut(2, rt::Usual(name));
        ASSERT_TRUE(DbCommit());
        ASSERT_TRUE(DbUnlock());
    };
    ASSERT_TRUE(DbSelectArea(rt::Usual("R")));
    {
        ReadRun run(area, 16);
        EXPECT_EQ(walk(10, 1, 2), ids(10, 1, 2));  // 11..27 are held now
        otherWrites(12, "changed 12");
        ASSERT_TRUE(DbRLock(rt::Usual(12)));
        ASSERT_TRUE(DbGoto(rt::Usual(12)));
        EXPECT_EQ(rt::trimView(FieldGet(2).str()), "changed 12") << "a record locked in a run is the file's";
        FieldPut(2, rt::Usual("ours 12"));
        ASSERT_TRUE(DbCommit());
        ASSERT_TRUE(DbUnlock());
        // Reads in order go on after the write: each is the file's.
        otherWrites(14, "changed 14");
        EXPECT_EQ(walk(13, 1, 3), ids(13, 1, 3));
        ASSERT_TRUE(DbGoto(rt::Usual(14)));
        EXPECT_EQ(rt::trimView(FieldGet(2).str()), "changed 14");
        ASSERT_TRUE(DbGoto(rt::Usual(12)));
        EXPECT_EQ(rt::trimView(FieldGet(2).str()), "ours 12");
        EXPECT_EQ(walk(20, 1, 2), ids(20, 1, 2));  // 21..37 held again
    }
    otherWrites(25, "changed 25");
    ASSERT_TRUE(DbGoto(rt::Usual(25)));
    EXPECT_EQ(rt::trimView(FieldGet(2).str()), "changed 25") << "what a run held went with it";
}

TEST_F(DbfReadRun, AnotherAreaTakesNothingFromARunAndALockReadsTheFile) {
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "OTHER", true));
    ReadRun run(area, 16);
    // The run is the first area's: the other reads by itself, and sees a change at once.
    EXPECT_EQ(walk(30, 1, 5), ids(30, 1, 5));
    ASSERT_TRUE(DbSelectArea(rt::Usual("R")));
    EXPECT_EQ(walk(30, 1, 2), ids(30, 1, 2));
    ASSERT_TRUE(DbSelectArea(rt::Usual("OTHER")));
    ASSERT_TRUE(DbRLock(rt::Usual(32)));
    ASSERT_TRUE(DbGoto(rt::Usual(32)));
    FieldPut(1, rt::Usual(-32));
    ASSERT_TRUE(DbCommit());
    ASSERT_TRUE(DbUnlock());
    ASSERT_TRUE(DbSelectArea(rt::Usual("R")));
    // 32 is held by the run from before the change: a lock takes the file's.
    ASSERT_TRUE(DbRLock(rt::Usual(32)));
    ASSERT_TRUE(DbGoto(rt::Usual(32)));
    EXPECT_EQ(FieldGet(1).toInt64(), -32);
    ASSERT_TRUE(DbUnlock());
}

}  // namespace
