// Records of an exclusive open held in memory: appended records that wait for
// the header, reads in record order a block at a time. Whatever the area does,
// the file it leaves behind and the values it reads are the plain ones.
#include <cstring>

#include "platform/rdd/core/info_codes.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint32_t le16(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }

// A long text field keeps a block to a few records, so that the tests cross
// many block boundaries.
rt::Usual wideStructure(int textLength) {
    return rddtest::structure({{"ID", "N", 6, 0}, {"TEXT", "C", textLength, 0}});
}

std::string textOf(int id) { return "record " + std::to_string(id) + std::string(size_t(id % 50), '#'); }

class RecordBlock : public RddTest {
protected:
    std::string path = dir / "block.dbf";

    void appendRecords(int from, int to) {
        for (int i = from; i <= to; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual(textOf(i)));
        }
    }
    // The records as the file holds them, header checked on the way.
    std::vector<std::pair<int, std::string>> recordsOnDisk(uint32_t expectedCount) {
        std::string b = rddtest::readFile(path);
        uint32_t headerLength = le16(b, 8), recordLength = le16(b, 10);
        EXPECT_EQ(le32(b, 4), expectedCount);
        EXPECT_EQ(b.size(), size_t(headerLength) + size_t(expectedCount) * recordLength + 1);
        EXPECT_EQ(uint8_t(b.back()), 0x1A) << "the end-of-file mark follows the last record";
        std::vector<std::pair<int, std::string>> out;
        for (uint32_t r = 0; r < expectedCount && headerLength + (r + 1) * recordLength <= b.size(); ++r) {
            std::string rec = b.substr(headerLength + r * recordLength, recordLength);
            out.emplace_back(std::stoi(rec.substr(1, 6)), std::string(rt::trimView(rec.substr(7))));
        }
        return out;
    }
};

TEST_F(RecordBlock, AppendedRecordsReachTheFileWithTheHeader) {
    rddtest::createAndOpen(path, wideStructure(4000), "B");
    appendRecords(1, 50);
    ASSERT_TRUE(DbCommit());
    auto onDisk = recordsOnDisk(50);
    ASSERT_EQ(onDisk.size(), 50u);
    for (int i = 1; i <= 50; ++i) {
        EXPECT_EQ(onDisk[size_t(i - 1)].first, i);
        EXPECT_EQ(onDisk[size_t(i - 1)].second, textOf(i));
    }
    // More appends after the commit, then the close writes them.
    appendRecords(51, 83);
    ASSERT_TRUE(DbCloseArea());
    onDisk = recordsOnDisk(83);
    ASSERT_EQ(onDisk.size(), 83u);
    EXPECT_EQ(onDisk.back().first, 83);
    EXPECT_EQ(onDisk.back().second, textOf(83));
}

TEST_F(RecordBlock, ReadsInOrderSeeEveryChange) {
    rddtest::createAndOpen(path, wideStructure(1000), "B");
    appendRecords(1, 300);
    std::vector<int> expected(301);
    for (int i = 1; i <= 300; ++i) expected[size_t(i)] = i;
    // Forwards: every fifth record changes while the scan reads ahead.
    for (DbGoTop(); !Eof(); DbSkip(1)) {
        int rec = int(RecNo());
        ASSERT_EQ(FieldGet(1).toInt64(), expected[size_t(rec)]) << "record " << rec;
        if (rec % 5 == 0) {
            FieldPut(1, rt::Usual(rec * 10));
            expected[size_t(rec)] = rec * 10;
        }
    }
    // Backwards: changes of every seventh, and records appended meanwhile.
    for (DbGoBottom(); !Bof(); DbSkip(-1)) {
        int rec = int(RecNo());
        ASSERT_EQ(FieldGet(1).toInt64(), expected[size_t(rec)]) << "record " << rec;
        if (rec % 7 == 0) {
            FieldPut(1, rt::Usual(-rec));
            expected[size_t(rec)] = -rec;
        }
        if (rec == 150) {
            appendRecords(301, 320);
            for (int i = 301; i <= 320; ++i) expected.push_back(i);
            DbGoto(rt::Usual(150));
        }
    }
    // Jumps onto records just appended and back into the blocks read before.
    for (int rec : {320, 2, 301, 299, 300, 1, 160}) {
        DbGoto(rt::Usual(rec));
        ASSERT_EQ(FieldGet(1).toInt64(), expected[size_t(rec)]) << "record " << rec;
    }
    ASSERT_TRUE(DbCloseArea());
    auto onDisk = recordsOnDisk(320);
    ASSERT_EQ(onDisk.size(), 320u);
    for (int rec = 1; rec <= 320; ++rec) EXPECT_EQ(onDisk[size_t(rec - 1)].first, expected[size_t(rec)]) << rec;
    // A shared open reads every record from the file.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "S", true));
    for (DbGoBottom(); !Bof(); DbSkip(-1))
        ASSERT_EQ(FieldGet(1).toInt64(), expected[RecNo()]) << "record " << RecNo();
}

TEST_F(RecordBlock, PackAndZapAfterRecordsThatWait) {
    rddtest::createAndOpen(path, wideStructure(4000), "B");
    appendRecords(1, 40);
    for (int rec = 1; rec <= 40; rec += 2) {
        DbGoto(rt::Usual(rec));
        DbDelete();
    }
    ASSERT_TRUE(DbPack());
    EXPECT_EQ(RecCount(), 20u);
    int want = 2;
    for (DbGoTop(); !Eof(); DbSkip(1), want += 2) ASSERT_EQ(FieldGet(1).toInt64(), want);
    appendRecords(41, 45);
    ASSERT_TRUE(DbZap());
    EXPECT_EQ(RecCount(), 0u);
    appendRecords(1, 3);
    ASSERT_TRUE(DbCloseArea());
    auto onDisk = recordsOnDisk(3);
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[2].second, textOf(3));
}

TEST_F(RecordBlock, DeletedFlagOfAnotherRecordThatWaits) {
    rddtest::createAndOpen(path, wideStructure(100), "B");
    appendRecords(1, 5);
    DbGoto(rt::Usual(4));
    DbDelete();
    appendRecords(6, 6);
    EXPECT_TRUE(DbRecordInfo(DBRI_DELETED, rt::Usual(4)).asLogic());
    EXPECT_FALSE(DbRecordInfo(DBRI_DELETED, rt::Usual(5)).asLogic());
}

}  // namespace
