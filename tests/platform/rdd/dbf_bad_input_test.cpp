// Damaged tables and memo files: a clear error from the open or the read, never
// a crash.
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

class BadInput : public RddTest {
protected:
    // Builds a valid table with a numeric ID and a memo NOTE, holding three records whose memos
    // are 100 copies of 'b', 'c' and 'd'. The table's bytes and the memo file's bytes are kept as
    // the base that every damaged copy is patched from.
    void SetUp() override {
        RddTest::SetUp();
        ASSERT_TRUE(DbCreate(dir / "good.dbf", rddtest::structure({{"ID", "N", 4, 0}, {"NOTE", "M", 10, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "good.dbf", "G", false));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(i));
            FieldPut(2, rt::Usual(std::string(100, char('a' + i))));
        }
        ASSERT_TRUE(DbCloseArea());
        good = rddtest::readFile(dir / "good.dbf");
        goodMemo = rddtest::readFile(dir / "good.fpt");
    }
    // Writes a damaged copy and answers the error of opening it (0: it opened).
    int openDamaged(const std::string& dbf, const std::string& fpt) {
        rddtest::writeFile(dir / "bad.dbf", dbf);
        rddtest::writeFile(dir / "bad.FPT", fpt);
        rddtest::ErrorCapture capture;
        bool opened = DbUseArea(true, "DBFCDX", dir / "bad.dbf", "BAD", false);
        // The open must succeed exactly when no error was raised. A failure that raises nothing
        // fails this check, and so does a success that raises an error.
        EXPECT_EQ(opened, capture.empty());
        return capture.lastGenCode();
    }
    std::string good, goodMemo;
};

std::string patched(std::string s, size_t at, std::string_view bytes) {
    // Overwrites bytes.size() bytes starting at at; the length stays the same when the patch fits
    // inside the string.
    s.replace(at, bytes.size(), bytes);
    return s;
}

TEST_F(BadInput, DamagedTablesFailTheOpenClearly) {
    struct Case {
        const char* what;
        std::string dbf;
        std::string fpt;
    } cases[] = {
        {"empty file", "", goodMemo},
        {"truncated header", good.substr(0, 20), goodMemo},
        {"header cut inside the descriptors", good.substr(0, 50), goodMemo},
        {"header length past the end", patched(good, 8, std::string("\xff\xff", 2)), goodMemo},
        {"header length too small", patched(good, 8, std::string("\x21\x00", 2)), goodMemo},
        {"field count that does not fit", patched(good, 8, std::string("\x50\x00", 2)), goodMemo},
        {"fields longer than the record", patched(good, 10, std::string("\x05\x00", 2)), goodMemo},
        {"record count past the end", patched(good, 4, std::string("\x00\x10\x00\x00", 4)), goodMemo},
        {"missing terminator", patched(good, 96, std::string("\x41", 1)), goodMemo},
        {"memo file truncated", good, goodMemo.substr(0, 5)},
        {"memo block size 0", good, patched(goodMemo, 6, std::string("\0\0", 2))},
    };
    // The patched header offsets are the standard ones: record count at byte 4, header length at
    // 8, record length at 10. With two field descriptors, the terminator sits at 32 + 2 * 32 = 96.
    for (const auto& c : cases) {
        int code = openDamaged(c.dbf, c.fpt);
        EXPECT_TRUE(code == rt::EG_CORRUPTION || code == rt::EG_OPEN) << c.what << ": " << code;
        // Every case must leave no area open. DbCloseAll clears any that did open before the next
        // case runs.
        EXPECT_FALSE(Used()) << c.what;
        DbCloseAll();
    }
}

TEST_F(BadInput, MemoPointersPastTheEndFailTheRead) {
    ASSERT_EQ(openDamaged(good, goodMemo), 0);
    // The good copy is opened once to learn where the memo pointers of records 1 and 2 lie. Each
    // is the header length plus the offset of the second field, with one record size added for
    // record 2.
    WorkArea* a = areaRecord(Select());
    uint32_t memoOffset = a->lpuiOffsets[1];
    size_t rec1 = a->uiHeaderLen + memoOffset;
    size_t rec2 = a->uiHeaderLen + a->uiRecSize + memoOffset;
    DbCloseAll();
    // Record 1's pointer becomes block 999999, right-justified in the 10-byte field.
    std::string pastEnd = patched(good, rec1, "    999999");
    // Record 2's memo claims 1 MB of data.
    std::string memo = goodMemo;
    uint32_t block2 = uint32_t(std::stoul(good.substr(rec2, 10)));
    // The block number stored in record 2, times 64, gives that block's byte offset in the memo
    // file. The four bytes at offset +4 are overwritten with the length.
    memo = patched(memo, block2 * 64 + 4, std::string("\x00\x10\x00\x00", 4));
    ASSERT_EQ(openDamaged(pastEnd, memo), 0);
    // Both broken memos must read empty and raise EG_CORRUPTION, while the ID of the same record
    // still reads.
    for (int rec : {1, 2}) {
        rddtest::ErrorCapture capture;
        ASSERT_TRUE(DbGoto(rt::Usual(rec)));
        EXPECT_EQ(FieldGet(2).string(), "");
        EXPECT_EQ(capture.lastGenCode(), rt::EG_CORRUPTION) << "record " << rec;
        EXPECT_EQ(FieldGet(1).toInt64(), rec) << "the rest of the record reads";
    }
    ASSERT_TRUE(DbGoto(rt::Usual(3)));
    EXPECT_EQ(FieldGet(2).string(), std::string(100, 'd'));
}

TEST_F(BadInput, UnknownFieldTypesReadAsTheirBytes) {
    // Byte 43 is the type byte of the first descriptor (32 header bytes plus offset 11), so ID
    // becomes type X.
    std::string odd = patched(good, 32 + 11, "X");
    ASSERT_EQ(openDamaged(odd, goodMemo), 0);
    ASSERT_TRUE(DbGoto(rt::Usual(2)));
    // The field's raw bytes come back: the right-justified 2 of a width-4 number.
    EXPECT_EQ(FieldGet(1).string(), "   2");
    rddtest::ErrorCapture capture;
    FieldPut(1, rt::Usual("   3"));
    EXPECT_EQ(capture.lastGenCode(), rt::EG_DATATYPE);
}

TEST_F(BadInput, MissingFilesAndTheQuietOpen) {
    // TryDbUseArea fails quietly; DbUseArea reports its failure through the error system.
    UseAreaArgs args;
    args.newArea = true;
    args.file = dir / "nothere.dbf";
    EXPECT_FALSE(TryDbUseArea(args));
    EXPECT_FALSE(Used());
    rddtest::writeFile(dir / "nomemo.dbf", good);
    args.file = dir / "nomemo.dbf";
    EXPECT_FALSE(TryDbUseArea(args)) << "the memo file is missing";
    {
        rddtest::ErrorCapture capture;
        EXPECT_FALSE(DbUseArea(args));
        EXPECT_EQ(capture.lastGenCode(), rt::EG_OPEN);
    }
    // A failed open through the default error block breaks to the caller's sequence.
    rt::Usual caught;
    // Without a capture, the default error block breaks out of the Sequence. This leaves completed
    // false and the error object in caught.
    bool completed = rt::Sequence([&] { DbUseArea(args); }, &caught);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(caught.isObject());
    EXPECT_FALSE(Used());
}

}  // namespace
