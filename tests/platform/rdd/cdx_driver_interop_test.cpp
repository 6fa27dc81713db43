// Tables and bags shared with other xBase programs: keys built from STR() of a
// numeric field have the field's width, a unique tag hands a key on to the
// next record that holds it, and companion files take the table's name and
// the case of its extension.
#include <cstdio>
#include <filesystem>
#include <set>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/rdd/core/info_codes.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

class Interop : public RddTest {
protected:
    void create(const std::string& tag, const std::string& key, bool unique = false) {
        DbOrderCondInfo c;
        c.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(c));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key), rt::Usual(), unique));
    }
    void expectRebuilt(const std::string& tag) {
        OrdSetFocus(rt::Usual(tag));
        std::vector<uint32_t> rebuilt = cdxdriver::rebuiltOrder(tag);
        EXPECT_EQ(cdxdriver::walkForward(), rebuilt) << tag;
        EXPECT_EQ(OrdKeyCount().toInt64(), int64_t(rebuilt.size())) << tag;
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(Interop, StrOfANumericFieldKeysInTheFieldsWidth) {
    const std::string path = dir / "w.dbf";
    ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 9, 0}, {"BAL", "N", 12, 2}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "W", false));
    for (int32_t id : {-341, 17, 123456789, 0}) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(id));
        FieldPut(2, rt::Usual::flt(id / 4.0, 12, 2));
    }
    create("SID", "STR(ID)");
    create("SBAL", "STR(BAL)");
    EXPECT_EQ(OrdInfo(DBOI_KEYSIZE, {}, rt::Usual("SID")).toInt64(), 9);
    EXPECT_EQ(OrdInfo(DBOI_KEYSIZE, {}, rt::Usual("SBAL")).toInt64(), 12);
    OrdSetFocus(rt::Usual("SID"));
    EXPECT_TRUE(DbSeek(rt::Usual("     -341")));
    EXPECT_EQ(RecNo(), 1u);
    DbGoto(rt::Usual(1));
    FieldPut(1, rt::Usual(-342));
    ASSERT_TRUE(DbCommit());
    expectRebuilt("SID");
    expectRebuilt("SBAL");
}

// The customer fixture gains a tag keyed STR(ID) as another program builds
// it (ID is N(8,0): 8-byte keys); editing IDs through the driver moves the
// records' own entries and leaves no stale key behind.
TEST_F(Interop, EditingThroughAnotherProgramsStrTagLeavesNoStaleKey) {
    const cdxdriver::json& customer = cdxdriver::table("CUSTOMER");
    const std::string path = cdxdriver::copyTable(dir.path(), customer);
    {
        auto bag = cdxtest::openFixtureBag(dir / "customer.cdx", customer, cdx::FdPageFile::Mode::ReadWrite);
        cdx::KeyList keys(8);
        uint32_t recno = 0;
        for (const auto& record : customer["records"]) {
            char key[32];
            std::snprintf(key, sizeof key, "%8d", int(record[1].get<double>()));
            keys.add(key, ++recno);
        }
        bag->addTag({"SID", "STR(ID)", "", 8, cdx::KeyType::Character, false, false}, std::move(keys));
        bag->flush();
    }
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C", false));
    OrdSetFocus(rt::Usual("SID"));
    ASSERT_EQ(OrdInfo(DBOI_KEYSIZE).toInt64(), 8);
    for (auto [recno, id] : {std::pair{17, -341}, {2, 12345678}, {40, -9999999}, {3000, 5}}) {
        DbGoto(rt::Usual(recno));
        FieldPut(1, rt::Usual(id));
    }
    ASSERT_TRUE(DbCommit());
    expectRebuilt("SID");
    EXPECT_EQ(OrdKeyCount().toInt64(), 3000);
    EXPECT_TRUE(DbSeek(rt::Usual("    -341")));
    EXPECT_EQ(RecNo(), 17u);
}

// Record 1 takes "B" over from record 2 and leaves it again: record 2 holds
// "B" once more, as a fresh build (and the other program) has it.
TEST_F(Interop, AUniqueKeyGoesBackToTheNextRecordThatHoldsIt) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        const std::string path = dir / (shared ? "us.dbf" : "ux.dbf");
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"NAME", "C", 4, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "U", shared));
        for (const char* name : {"A", "B"}) {
            ASSERT_TRUE(DbAppend());
            FieldPut(1, rt::Usual(name));
        }
        ASSERT_TRUE(DbUnlock());
        if (shared) {
            ASSERT_TRUE(FLock());
        }
        create("U", "NAME", true);
        ASSERT_TRUE(DbUnlock());
        for (const char* name : {"B", "C"}) {
            DbGoto(rt::Usual(1));
            ASSERT_TRUE(RLock());
            FieldPut(1, rt::Usual(name));
            ASSERT_TRUE(DbUnlock());
        }
        OrdSetFocus(rt::Usual("U"));
        EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{2, 1}));
        EXPECT_TRUE(DbSeek(rt::Usual("B")));
        EXPECT_EQ(RecNo(), 2u);
        ASSERT_TRUE(DbCloseAll());
    }
}

// What one area learned of the records a unique tag leaves out is forgotten
// once another one changed the bag.
TEST_F(Interop, AUniqueTagSharedByTwoAreasHandsKeysOnByTheTable) {
    const std::string path = dir / "two.dbf";
    ASSERT_TRUE(DbCreate(path, rddtest::structure({{"NAME", "C", 4, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "A", true));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual("X"));
    }
    create("U", "NAME", true);
    ASSERT_TRUE(DbUnlock());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "B", true));
    auto put = [](const char* alias, int recno, const char* name) {
        DbSelectArea(rt::Usual(alias));
        DbGoto(rt::Usual(recno));
        ASSERT_TRUE(RLock());
        FieldPut(1, rt::Usual(name));
        ASSERT_TRUE(DbUnlock());
    };
    put("A", 1, "Z");  // record 2 takes X; record 3 waits behind it
    put("B", 3, "W");
    put("A", 2, "V");  // no record holds X any more
    DbSelectArea(rt::Usual("A"));
    expectRebuilt("U");
    EXPECT_FALSE(DbSeek(rt::Usual("X")));
}

// Created under one name and opened again under another case of it, a table
// with a memo and a tag writes exactly these files.
TEST_F(Interop, CompanionFilesTakeTheTablesNameAndTheCaseOfItsExtension) {
    struct Case {
        const char* created;
        const char* opened;
        std::set<std::string> written;
    } cases[] = {
        {"lower.dbf", "lower", {"lower.dbf", "lower.fpt", "lower.cdx"}},
        {"lower", "LOWER", {"lower.dbf", "lower.fpt", "lower.cdx"}},
        {"UPPER.DBF", "upper.dbf", {"UPPER.DBF", "UPPER.FPT", "UPPER.CDX"}},
        {"UPPER", "upper", {"UPPER.DBF", "UPPER.FPT", "UPPER.CDX"}},
        {"Mixed.dbf", "MIXED", {"Mixed.dbf", "Mixed.fpt", "Mixed.cdx"}},
        {"Mixed", "mixed.dbf", {"Mixed.DBF", "Mixed.FPT", "Mixed.CDX"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        const std::string folder = dir / std::to_string(++n);
        std::filesystem::create_directory(folder);
        ASSERT_TRUE(DbCreate(folder + "/" + c.created, rddtest::structure({{"ID", "N", 4, 0}, {"NOTE", "M", 10, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", folder + "/" + c.opened, "T", false));
        ASSERT_TRUE(DbAppend());
        FieldPut(2, rt::Usual("memo"));
        create("ID", "ID");
        ASSERT_TRUE(DbCloseAll());
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", folder + "/" + c.created, "T", false));
        EXPECT_EQ(OrdKeyCount(rt::Usual("ID")).toInt64(), 1);
        EXPECT_EQ(FieldGet(2).string(), "memo");
        ASSERT_TRUE(DbCloseAll());
        std::set<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, c.written);
    }
}

// Companions that an older writer named in the other case open with the
// table, and a new tag joins that bag.
TEST_F(Interop, CompanionsInTheOtherCaseAreFound) {
    ASSERT_TRUE(DbCreate(dir / "old.dbf", rddtest::structure({{"ID", "N", 4, 0}, {"NOTE", "M", 10, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "old.dbf", "T", false));
    ASSERT_TRUE(DbAppend());
    FieldPut(2, rt::Usual("memo"));
    create("ID", "ID");
    ASSERT_TRUE(DbCloseAll());
    std::filesystem::rename(dir / "old.fpt", dir / "old.FPT");
    std::filesystem::rename(dir / "old.cdx", dir / "old.CDX");
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "old.dbf", "T", false));
    EXPECT_EQ(FieldGet(2).string(), "memo");
    EXPECT_EQ(OrdKeyCount(rt::Usual("ID")).toInt64(), 1);
    create("NEG", "-ID");
    ASSERT_TRUE(DbCloseAll());
    EXPECT_EQ(files(), (std::set<std::string>{"old.dbf", "old.FPT", "old.CDX"}));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", dir / "old.dbf", "T", false));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 2);
}

}  // namespace
