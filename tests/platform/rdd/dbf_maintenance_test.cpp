// Pack and zap, and the header bytes 16 to 22 that another driver keeps in the
// table header: every header write keeps them.
#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Seven bytes that setMarksOnDisk writes over header offsets 16 to 22; the explicit length makes
// the string exactly as long as the span that marksOnDisk cuts out.
const std::string kMarks("\x11\x22\x33\x44\x01\x5A\x03", 7);

// Each test starts on a table of six records, with ID 1 to 6 and the memo "memo i", reopened
// exclusively after the marks were written into the closed file.
class Maintenance : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        rddtest::createAndOpen(dir / "m.dbf", rddtest::structure({{"ID", "N", 4, 0}, {"NOTE", "M", 10, 0}}), "M");
        for (int i = 1; i <= 6; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual("memo " + std::to_string(i)));
        }
        // The area is closed before the raw write, so no open area holds the header in memory; the
        // reopen then reads the marks in with the rest of the header.
        ASSERT_TRUE(DbCloseArea());
        setMarksOnDisk();
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "m.dbf", "M", false));
    }
    // Another process's driver writes its bytes straight into the file.
    void setMarksOnDisk() {
        // A handle of 0 or below counts as a failed open.
        int h = os::FOpen(dir / "m.dbf", os::FO_READWRITE | os::FO_SHARED);
        ASSERT_GT(h, 0);
        ASSERT_EQ(os::FWriteAt(h, 16, kMarks.data(), kMarks.size()), kMarks.size());
        os::FClose(h);
    }
    // Reads the whole file again on each call, so the result is what the disk holds and not the
    // area's copy of the header.
    std::string marksOnDisk() { return rddtest::readFile(dir / "m.dbf").substr(16, 7); }
    uint32_t countOnDisk() {
        // Bytes 4 to 7 hold the record count, least significant byte first; seven records read as
        // 07 00 00 00, which gives 7.
        std::string b = rddtest::readFile(dir / "m.dbf").substr(4, 4);
        return uint32_t(uint8_t(b[0]) | uint8_t(b[1]) << 8 | uint8_t(b[2]) << 16 | uint8_t(b[3]) << 24);
    }
};

TEST_F(Maintenance, HeaderBytes16To22SurviveEveryWrite) {
    ASSERT_TRUE(DbAppend());
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(marksOnDisk(), kMarks) << "append";
    // The six records from SetUp plus the one just appended.
    EXPECT_EQ(countOnDisk(), 7u);
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    ASSERT_TRUE(DbDelete());
    ASSERT_TRUE(DbPack());
    EXPECT_EQ(marksOnDisk(), kMarks) << "pack";
    // Calls the WriteDBHeader slot of the selected area directly rather than going through a
    // higher-level operation.
    ASSERT_EQ(dispatch<Slot::WriteDBHeader>(areaRecord(Select())), SUCCESS);
    EXPECT_EQ(marksOnDisk(), kMarks) << "header rewrite";
    ASSERT_TRUE(DbZap());
    EXPECT_EQ(marksOnDisk(), kMarks) << "zap";
    ASSERT_TRUE(DbCloseArea());
    EXPECT_EQ(marksOnDisk(), kMarks) << "close";
}

// ReadDBHeader reloads abHeader from disk, so its bytes 16 to 22 match kMarks; after bytes 20 and
// 16 change in memory, the header write must store those values rather than keep the ones on disk.
TEST_F(Maintenance, ALayerChangingTheBytesInMemoryWritesThem) {
    WorkArea* a = areaRecord(Select());
    ASSERT_EQ(dispatch<Slot::ReadDBHeader>(a), SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a->abHeader + 16), 7), kMarks);
    a->abHeader[20] = 0;
    a->abHeader[16] = 0x99;
    ASSERT_EQ(dispatch<Slot::WriteDBHeader>(a), SUCCESS);
    EXPECT_EQ(marksOnDisk(), std::string("\x99\x22\x33\x44\x00\x5A\x03", 7));
}

// Deleting 1, 4 and 6 leaves 2, 3 and 5, and the memos must move with their records.
TEST_F(Maintenance, PackKeepsTheLiveRecordsInOrder) {
    for (int id : {1, 4, 6}) {
        ASSERT_TRUE(DbGoto(rt::Usual(id)));
        ASSERT_TRUE(DbDelete());
    }
    ASSERT_TRUE(DbPack());
    EXPECT_EQ(RecCount(), 3u);
    EXPECT_EQ(countOnDisk(), 3u);
    std::vector<int> ids;
    std::vector<std::string> memos;
    for (DbGoTop(); !Eof(); DbSkip(1)) {
        ids.push_back(int(FieldGet(1).toInt64()));
        memos.push_back(FieldGet(2).string());
        EXPECT_FALSE(Deleted());
    }
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(memos, (std::vector<std::string>{"memo 2", "memo 3", "memo 5"}));
    std::string file = rddtest::readFile(dir / "m.dbf");
    WorkArea* a = areaRecord(Select());
    // The file is the header, the three remaining records and one trailing 0x1A byte.
    EXPECT_EQ(file.size(), a->uiHeaderLen + 3 * a->uiRecSize + 1);
    EXPECT_EQ(file.back(), '\x1a');
}

TEST_F(Maintenance, ZapEmptiesTableAndMemos) {
    ASSERT_TRUE(DbZap());
    EXPECT_EQ(RecCount(), 0u);
    EXPECT_TRUE(Eof());
    // Zap cuts the memo file back to 512 bytes, dropping every memo block.
    EXPECT_EQ(rddtest::readFile(dir / "m.fpt").size(), 512u);
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual("again"));
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(FieldGet(2).string(), "again");
    EXPECT_EQ(countOnDisk(), 1u);
}

TEST_F(Maintenance, PackAndZapNeedTheTableToThemselves) {
    ASSERT_TRUE(DbCloseArea());
    // The last argument opens the table shared, so zap fails with EG_SHARED and pack fails too,
    // leaving all six records.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "m.dbf", "M", true));
    rddtest::ErrorCapture capture;
    EXPECT_FALSE(DbZap());
    EXPECT_EQ(capture.lastGenCode(), rt::EG_SHARED);
    EXPECT_FALSE(DbPack());
    EXPECT_EQ(RecCount(), 6u);
    ASSERT_TRUE(FLock());
    EXPECT_TRUE(DbZap()) << "the file lock is enough";
    ASSERT_TRUE(DbCloseArea());
    // The extra true opens the table read-only; if the open fails, the captured error's
    // description is printed.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "m.dbf", "M", false, true)) << capture.errors().back().description;
    EXPECT_FALSE(DbZap());
    EXPECT_EQ(capture.lastGenCode(), rt::EG_READONLY);
}

}  // namespace
