// Key maintenance of the index driver: appends, writes, deletes and recalls
// (FOR conditions evaluated again), unique tags, pack, zap and rebuilds, keys
// seen through a layered driver's field access, damaged bags, and errors.
#include <fstream>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/super_tables.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

// Each test here starts from a fresh k.dbf whose fields number 1 for ID (6 digits), 2 for NAME (10
// characters) and 3 for NOTE (memo). It is opened exclusive as alias K, and the tags made here go
// into the production bag k.cdx beside it.
class CdxKeys : public RddTest {
protected:
    void SetUp() override {
        RddTest::SetUp();
        path = dir / "k.dbf";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 6, 0}, {"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "K", false));
    }
    // The appended record is left pending. Tests commit or move the record pointer before
    // comparing orders.
    void add(int32_t id, const std::string& name) {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(id));
        FieldPut(2, rt::Usual(name));
    }
    // An empty cond means no FOR condition. fAdditive keeps bags that are already open, so each
    // call adds a tag. Without it, bags other than the production bag close, as
    // OrderConditionsLimitTheBuild shows.
    void create(const std::string& tag, const std::string& key, const std::string& cond = {}, bool descending = false,
                bool unique = false) {
        DbOrderCondInfo c;
        c.abFor = cond;
        c.fDescending = descending;
        c.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(c));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key), rt::Usual(), unique));
    }
    // One tag for each road a change can take: a case-folded key, a descending number, a FOR that
    // drops deleted records, one that keeps only them, and a key read from the memo.
    void makeTags() {
        create("NAME", "UPPER(NAME)");
        create("ID", "ID", {}, true);
        create("LIVE", "NAME", "!DELETED()");
        create("GONE", "DELETED()", "DELETED()");
        create("MEMO", "LEFT(NOTE, 4) + STR(ID, 6)");
    }
    // Every order of the area against a fresh build of it.
    void expectRebuilt(const std::string& when) {
        // Walking every order moves both the record pointer and the controlling order. Both are
        // saved here and put back at the end, so the calling test goes on from where it was.
        SCOPED_TRACE(when);
        uint32_t back = RecNo();
        uint32_t controlling = IndexOrd();
        // Order numbers run from 1 to the order count. Each order's forward walk must equal a
        // fresh build from the records, and its key count must equal that build's length.
        for (int64_t n = 1; n <= OrdInfo(DBOI_ORDERCOUNT).toInt64(); ++n) {
            std::string name = OrdName(rt::Usual(int32_t(n)));
            OrdSetFocus(rt::Usual(int32_t(n)));
            EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(name)) << name;
            EXPECT_EQ(OrdKeyCount().toInt64(), int64_t(cdxdriver::rebuiltOrder(name).size())) << name;
        }
        OrdSetFocus(rt::Usual(int32_t(controlling)));
        DbGoto(rt::Usual(int32_t(back)));
    }
    std::string path;
};

TEST_F(CdxKeys, EveryChangeOfARecordMovesItsKeys) {
    makeTags();
    add(3, "rossi");
    add(1, "bianchi");
    add(2, "verdi");
    ASSERT_TRUE(DbCommit());
    expectRebuilt("appended");
    // Record 2 gets a new NAME and a memo, and no commit follows. The first focus change and walk
    // inside expectRebuilt must still see the moved NAME, LIVE and MEMO keys.
    DbGoto(rt::Usual(2));
    FieldPut(2, rt::Usual("Neri"));
    FieldPut(3, rt::Usual("memo text"));
    expectRebuilt("written, the changes seen at the next move");
    DbGoto(rt::Usual(1));
    // Deleting record 1 takes it out of LIVE and puts it into GONE. The next check shows GONE
    // holding only that record.
    ASSERT_TRUE(DbDelete());
    ASSERT_TRUE(DbCommit());
    expectRebuilt("deleted: FOR conditions evaluated again");
    OrdSetFocus(rt::Usual("GONE"));
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{1}));
    DbGoto(rt::Usual(1));
    ASSERT_TRUE(DbRecall());
    DbGoto(rt::Usual(3));
    // Record 3 gets ID 0, which moves it to the end of the descending ID tag. DbGoTop moves the
    // pointer, so the pending write reaches the keys before the comparison.
    FieldPut(1, rt::Usual(0));
    ASSERT_TRUE(DbGoTop());
    expectRebuilt("recalled and renumbered");
    // After the recall no record is deleted, so the GONE tag, with its FOR DELETED(), has no keys.
    EXPECT_EQ(OrdKeyCount(rt::Usual("GONE")).toInt64(), 0);
    // A raw record image takes the same road.
    DbGoto(rt::Usual(3));
    std::string image = DbRecordInfo(DBRI_RAWRECORD).string();
    // In the raw image, byte 0 is the deletion flag, so '*' deletes record 3. ID takes bytes 1 to
    // 6, so NAME starts at byte 7 for its 10 bytes.
    image[0] = '*';
    image.replace(7, 10, "Zeta      ");
    ASSERT_TRUE(DbPutRec(image));
    ASSERT_TRUE(DbCommit());
    expectRebuilt("record put");
    // Closed and opened again, the bag holds what was maintained.
    ASSERT_TRUE(DbCloseAll());
    // Opening the table again opens its production bag with it, so the checks read the tags as
    // they were written to disk.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "K", false));
    expectRebuilt("reopened");
}

TEST_F(CdxKeys, AKeyChangeMovesTheRecordWithinTheOrder) {
    // Records 1, 2 and 3 hold b, d and f. Record 1 becomes "e", so the order reads 2 (d), 1 (e), 3
    // (f). One skip forward from record 1 therefore lands on 3, and two skips back land on 2.
    create("NAME", "NAME");
    for (const char* n : {"b", "d", "f"}) add(0, n);
    ASSERT_TRUE(DbCommit());
    ASSERT_TRUE(DbGoTop());
    FieldPut(2, rt::Usual("e"));
    ASSERT_TRUE(DbSkip(1)) << "the skip goes on from the record's new place";
    EXPECT_EQ(RecNo(), 3u);
    ASSERT_TRUE(DbSkip(-2));
    EXPECT_EQ(RecNo(), 2u);
}

TEST_F(CdxKeys, UniqueTagsKeepOneRecordPerKey) {
    // The names x, y, x, z, y go to records 1 to 5. The unique build keeps 1, 2 and 4. Record 6
    // ("x") then adds nothing, while record 7 ("w") sorts first, giving 7, 1, 2, 4.
    for (const char* n : {"x", "y", "x", "z", "y"}) add(0, n);
    ASSERT_TRUE(DbCommit());
    create("U", "NAME", {}, false, true);
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{1, 2, 4})) << "the lowest record of each key";
    add(0, "x");
    add(0, "w");
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{7, 1, 2, 4}));
    // A lower record taking a key over from a higher one holds it.
    DbGoto(rt::Usual(4));
    // Record 4 moves from z to a, and z leaves the tag. Record 3 becomes "w", which record 7 held.
    // The lower record 3 takes it over, giving 4, 3, 1, 2.
    FieldPut(2, rt::Usual("a"));
    DbGoto(rt::Usual(3));
    FieldPut(2, rt::Usual("w"));
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{4, 3, 1, 2}));
    // SET UNIQUE makes every new tag unique.
    rt::Set(rt::SET_UNIQUE, rt::Usual(true));
    // No unique argument is passed here; the setting alone makes the tag unique.
    ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("U2"), rt::Usual("NAME")));
    EXPECT_TRUE(OrdInfo(DBOI_UNIQUE).asLogic());
    EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder("NAME", "", true, false, 10));
}

TEST_F(CdxKeys, PackZapAndRebuildBuildEveryTagAgain) {
    makeTags();
    // IDs run from 0 to 29. Because 7 and 30 share no factor, i*7%30 gives each record a different
    // name. Five records are deleted, so the pack leaves 25.
    for (int i = 0; i < 30; ++i) add(i, "n" + std::to_string(i * 7 % 30));
    for (int r : {2, 3, 10, 29, 30}) {
        DbGoto(rt::Usual(r));
        ASSERT_TRUE(DbDelete());
    }
    OrdSetFocus(rt::Usual("NAME"));
    // A top scope on the UPPER(NAME) tag is set before the pack. Asking for it again afterwards
    // must return "N2". OrdScope(0) then clears it, so expectRebuilt walks the whole order.
    OrdScope(0, rt::Usual("N2"));
    ASSERT_TRUE(DbPack());
    EXPECT_EQ(RecCount(), 25u);
    EXPECT_EQ(OrdName(), "NAME") << "the controlling order stays";
    EXPECT_EQ(OrdScope(0, rt::Usual("N2")).string(), "N2") << "and so do its scopes";
    OrdScope(0);
    expectRebuilt("packed");
    ASSERT_TRUE(OrdListRebuild());
    expectRebuilt("rebuilt");
    ASSERT_TRUE(DbZap());
    EXPECT_EQ(OrdKeyCount().toInt64(), 0);
    EXPECT_TRUE(Eof());
    add(5, "after");
    ASSERT_TRUE(DbCommit());
    expectRebuilt("appended after the zap");
    ASSERT_TRUE(DbCloseAll());
    // The rebuilt bag is a sound bag of the same tags.
    auto bag = cdx::Bag::open(std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(dir / "k.cdx",
                                                                                     cdx::FdPageFile::Mode::ReadOnly)));
    ASSERT_EQ(bag->tags().size(), 5u);
    bag->tag("ID")->setKeyType(cdx::KeyType::Numeric);
    EXPECT_EQ(bag->tags()[1]->name(), "ID");
    EXPECT_TRUE(bag->tags()[1]->descending());
    EXPECT_NO_THROW(bag->verify());
}

TEST_F(CdxKeys, RebuildsNeedTheTableToThemselves) {
    create("NAME", "NAME");
    ASSERT_TRUE(DbCloseAll());
    // The last argument opens the table shared. A rebuild fails with EG_SHARED until FLock gives
    // this area the table alone.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "K", true));
    rddtest::ErrorCapture errors;
    EXPECT_FALSE(OrdListRebuild());
    EXPECT_EQ(errors.lastGenCode(), rt::EG_SHARED);
    ASSERT_TRUE(FLock());
    EXPECT_TRUE(OrdListRebuild());
}

TEST_F(CdxKeys, OrderConditionsLimitTheBuild) {
    // IDs 1 to 10 go to records 1 to 10. Each case starts at its own record and builds a tag that
    // becomes the controlling order, so walkForward shows which records the scope let in.
    for (int i = 1; i <= 10; ++i) add(i, "r" + std::to_string(i));
    ASSERT_TRUE(DbCommit());
    struct Case {
        const char* what;
        DbOrderCondInfo cond;
        uint32_t start;
        std::vector<uint32_t> order;
    };
    std::vector<Case> cases(4);
    cases[0] = {"WHILE from the current record", {}, 4, {4, 5, 6}};
    cases[0].cond.itmCobWhile = rt::MacroCompile("ID < 7");
    cases[1] = {"NEXT 2", {}, 8, {8, 9}};
    cases[1].cond.lNextCount = 2;
    cases[2] = {"RECORD 3", {}, 1, {3}};
    cases[2].cond.lRecno = 3;
    cases[3] = {"REST", {}, 9, {9, 10}};
    cases[3].cond.fRest = true;
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbGoto(rt::Usual(int32_t(c.start)));
        c.cond.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(c.cond));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("C" + std::to_string(++n)), rt::Usual("ID")));
        EXPECT_EQ(cdxdriver::walkForward(), c.order);
    }
    // A progress block that answers FALSE stops the build.
    int calls = 0;
    DbOrderCondInfo stop;
    stop.fAdditive = true;
    // The block answers TRUE on calls 1 and 2 and FALSE on call 3. The test expects exactly three
    // calls and a tag with three keys.
    stop.itmCobEval = rt::Usual(rt::makeBlock([&calls](rt::Args) { return rt::Usual(++calls < 3); }, 0));
    ASSERT_TRUE(OrdCondSet(stop));
    ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("STOPPED"), rt::Usual("ID")));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(OrdKeyCount().toInt64(), 3);
    // Without ADDITIVE the bags other than the production bag close.
    ASSERT_TRUE(OrdCreate(rt::Usual("extra"), rt::Usual("X"), rt::Usual("ID")));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 6);
    ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("Y"), rt::Usual("ID")));
    EXPECT_EQ(OrdNumber(rt::Usual("X")), 0u);
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 6);
}

TEST_F(CdxKeys, BadKeysAndBadRequestsRaiseClearErrors) {
    add(1, "a");
    ASSERT_TRUE(DbCommit());
    rddtest::ErrorCapture errors;
    struct Case {
        const char* key;
        int gencode;
    } cases[] = {{"NAME +", rt::EG_SYNTAX}, {"{1, 2}", rt::EG_DATATYPE}, {"REPLICATE('x', 300)", rt::EG_DATAWIDTH},
                 {"", rt::EG_ARG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(OrdCreate(rt::Usual(), rt::Usual("BAD"), rt::Usual(c.key)));
        EXPECT_EQ(errors.lastGenCode(), c.gencode);
    }
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
    EXPECT_FALSE(OrdCreate(rt::Usual(), rt::Usual("TWO WORDS"), rt::Usual("NAME")));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_ARG);
    DbOrderCondInfo longFor;
    // The FOR condition is 612 characters long: 3, then 600 spaces, then 9. It still compiles, but
    // the create must refuse it with EG_LIMIT.
    longFor.abFor = ".T." + std::string(600, ' ') + ".AND. .T.";
    ASSERT_TRUE(OrdCondSet(longFor));
    EXPECT_FALSE(OrdCreate(rt::Usual(), rt::Usual("LONG"), rt::Usual("NAME")));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_LIMIT);
    ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("ABCDEFGHIJKL"), rt::Usual("NAME")));
    EXPECT_EQ(OrdName(), "ABCDEFGHIJ") << "tag names keep their first 10 bytes";
    ASSERT_TRUE(OrdDestroy(rt::Usual("ABCDEFGHIJ")));
    EXPECT_FALSE(OrdListAdd(rt::Usual("missing")));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_OPEN);
    EXPECT_FALSE(OrdDestroy(rt::Usual("NONE")));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_NOORDER);
    create("NAME", "NAME");
    ASSERT_TRUE(DbCloseAll());
    // The extra trailing argument opens the table read-only. Creating a tag then fails, while the
    // existing NAME tag can still be read.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "K", true, true));
    EXPECT_FALSE(OrdCreate(rt::Usual(), rt::Usual("RO"), rt::Usual("ID")));
    EXPECT_EQ(errors.lastGenCode(), rt::EG_READONLY);
    EXPECT_EQ(OrdKeyCount(rt::Usual("NAME")).toInt64(), 1) << "a read-only table still reads its orders";
}

TEST_F(CdxKeys, ACreatedTableDropsAStaleProductionBag) {
    create("NAME", "NAME");
    ASSERT_TRUE(DbCloseAll());
    ASSERT_TRUE(ostest::exists(dir / "k.cdx"));
    // Creating the table again over the same path deletes k.cdx. Opening the new table then finds
    // no orders.
    ASSERT_TRUE(DbCreate(path, rddtest::structure({{"OTHER", "C", 4, 0}})));
    EXPECT_FALSE(ostest::exists(dir / "k.cdx"));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "K"));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
}

// A layered driver whose GetValue reads NAME backwards: keys go through the
// area's field access, so its tags order the names as it shows them.
struct Mirror {
    // parents holds the method table that init captures from the layer below. getValue calls
    // through it before changing anything.
    static inline SuperTables parents;
    static inline int nameReads = 0;
    static int getValue(WorkArea* a, uint32_t index, rt::Usual* r) {
        int rc = parents.call<Slot::GetValue>(a, index, r);
        // Only a successful string read of index 1 is reversed, and that field is NAME. nameReads
        // counts these reversals so the test can see that building keys went through this layer.
        if (rc == SUCCESS && index == 1 && r->isString()) {
            ++nameReads;
            std::string text = r->string();
            *r = rt::Usual(std::string(text.rbegin(), text.rend()));
        }
        return rc;
    }
    // Failing to capture the parent table fails the whole layer. Otherwise the own table overrides
    // only GetValue, and RddInherit fills the rest of the table from the parent.
    static int init(void*, MethodTable* table, void*, uint32_t area, DbErrorInfo*) {
        if (parents.capture(area, *table) != SUCCESS) return FAILURE;
        MethodTable own{};
        own.set<Slot::GetValue>(getValue);
        return RddInherit(table, table, &own, kSlotCount);
    }
};

TEST_F(CdxKeys, KeysAreReadThroughTheAreasFieldAccess) {
    // The records are written and closed before MIRROR is registered and layered over DBFCDX, so
    // the stored bytes are plain and only reads are reversed.
    for (const char* n : {"ab", "ba", "ca"}) add(0, n);
    ASSERT_TRUE(DbCloseAll());
    registerDriver("MIRROR", Mirror::init);
    UseAreaArgs args;
    args.newArea = true;
    args.driver = "DBFCDX";
    args.additional = {"MIRROR"};
    args.file = path;
    args.shared = false;
    ASSERT_TRUE(DbUseArea(args));
    Mirror::nameReads = 0;
    create("NAME", "TRIM(NAME)");
    EXPECT_GT(Mirror::nameReads, 0);
    // "ab", "ba", "ca" read backwards: "        ba", "        ab", "        ac".
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_TRUE(DbSeek(rt::Usual("        ac")));
    EXPECT_EQ(RecNo(), 3u);
    DbGoto(rt::Usual(2));
    // "zz" is read back as "        zz", which moves record 2 to the end: 3, 1, 2.
    FieldPut(2, rt::Usual("zz"));
    ASSERT_TRUE(DbCommit());
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{3, 1, 2}));
    // A key of the field alone is read through the layer as well.
    create("PLAIN", "NAME");
    EXPECT_EQ(cdxdriver::walkForward(), (std::vector<uint32_t>{3, 1, 2}));
}

class DamagedIndex : public RddTest {
protected:
    // customer.cdx: the tag ID's header at 1536, its second leaf at 3072.
    std::string copyDamaged(size_t at, uint16_t value) {
        // The CUSTOMER fixture is copied into the test directory. One little-endian 16-bit word of
        // its customer.cdx is overwritten, and the whole file is written back.
        std::string path = cdxdriver::copyTable(dir.path(), cdxdriver::table("CUSTOMER"));
        std::vector<uint8_t> bytes = cdxtest::readFile(dir / "customer.cdx");
        cdx::putLe16(&bytes[at], value);
        std::ofstream(dir / "customer.cdx", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    void expectRecordsReadable() {
        // Walks the controlling order and compares field 1 of each record with the fixture's
        // records in that sequence. The final check confirms that no record was missed.
        const auto& records = cdxdriver::table("CUSTOMER")["records"];
        uint32_t n = 0;
        for (DbGoTop(); !Eof(); DbSkip(1)) {
            ASSERT_EQ(FieldGet(1).toInt64(), records[n][1].get<int64_t>());
            ++n;
        }
        EXPECT_EQ(n, records.size());
    }
};

// A production bag that cannot be opened raises its error as the table opens:
// a program that breaks out of it (the default error block) has no table, one
// whose error block answers has the table without the bag's orders.
TEST_F(DamagedIndex, TheOpenRaisesTheBagsErrorAndTheRecordsStayReadable) {
    std::string path = copyDamaged(1536 + 2, 0x7FFF);  // the ID tag's root points past the file
    rt::Usual caught;
    // Without a handler the open raises the error and the break leaves the sequence, so Sequence
    // returns false and caught holds the error object. No table stays open.
    EXPECT_FALSE(rt::Sequence([&] { DbUseArea(true, "DBFCDX", path, "C"); }, &caught));
    ASSERT_TRUE(caught.isObject()) << "the BREAK carries the error";
    EXPECT_EQ(rt::errGet(caught.objectRef(), "GENCODE").toInt64(), rt::EG_CORRUPTION);
    EXPECT_EQ(rt::errGet(caught.objectRef(), "FILENAME").string(), dir / "customer.cdx");
    EXPECT_EQ(rt::errGet(caught.objectRef(), "OPERATION").string(), "OPEN");
    EXPECT_FALSE(Used());

    rddtest::ErrorCapture errors;
    // Under ErrorCapture the same open succeeds. It reports one corruption error and leaves the
    // area with zero orders.
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C"));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, rt::EG_CORRUPTION);
    EXPECT_NE(errors.errors()[0].description.find("Corruption detected: index damaged at offset"), std::string::npos)
        << errors.errors()[0].description;
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0) << "the table opens without its bag";
    errors.clear();
    EXPECT_FALSE(OrdListAdd(rt::Usual(dir / "customer.cdx")));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].gencode, rt::EG_CORRUPTION);
    EXPECT_NE(errors.errors()[0].description.find("Corruption detected: index damaged at offset"), std::string::npos)
        << errors.errors()[0].description;
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
    expectRecordsReadable();
}

TEST_F(DamagedIndex, ADamagedPageDeepInATreeFailsTheWalkNotTheProcess) {
    std::string path = copyDamaged(3072 + 2, 400);  // a leaf of ID claims 400 keys
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C"));
    // The open succeeds with all 8 orders. The damage sits in a leaf that is only read when the ID
    // walk reaches it.
    ASSERT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 8);
    rddtest::ErrorCapture errors;
    OrdSetFocus(rt::Usual("ID"));
    // The walk stops at the first reported error rather than running on over the broken page.
    for (DbGoTop(); !Eof() && errors.empty(); DbSkip(1)) {
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.lastGenCode(), rt::EG_CORRUPTION);
    EXPECT_NE(errors.errors()[0].description.find("key count"), std::string::npos) << errors.errors()[0].description;
    OrdSetFocus(rt::Usual("NAME"));
    EXPECT_EQ(cdxdriver::walkForward().size(), 3000u) << "the other tags still work";
    // Order 0 gives record order, so the records are checked without any tag.
    OrdSetFocus(rt::Usual(0));
    expectRecordsReadable();
}

TEST_F(DamagedIndex, AChangeThatMeetsDamageIsReportedAndARebuildRepairsTheBag) {
    // The record whose ID key sits in the leaf at 3072, found before the damage.
    uint32_t victim = 0;
    {
        // The undamaged fixture bag is read to find a record whose ID key lives in the leaf that
        // will be broken.
        auto bag = cdxtest::openFixtureBag(cdxtest::fixturePath("customer.cdx"), cdxdriver::table("CUSTOMER"));
        cdx::Cursor c;
        for (bool ok = bag->tag("ID")->first(c); ok && !victim; ok = bag->tag("ID")->next(c))
            if (c.leaf == 3072) victim = c.recno;
    }
    ASSERT_NE(victim, 0u);
    std::string path = copyDamaged(3072 + 2, 400);
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C", false));
    rddtest::ErrorCapture errors;
    ASSERT_TRUE(DbGoto(rt::Usual(int32_t(victim))));
    // The new ID forces key maintenance into the damaged leaf. The commit reports corruption but
    // still stores the field value.
    FieldPut(1, rt::Usual(77777777));
    DbCommit();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.lastGenCode(), rt::EG_CORRUPTION);
    EXPECT_EQ(FieldGet(1).toInt64(), 77777777) << "the record itself was written";
    OrdSetFocus(rt::Usual("NAME"));
    size_t before = errors.errors().size();
    // After that failure even another tag's move reports an error that mentions a rebuild.
    DbGoTop();
    ASSERT_GT(errors.errors().size(), before) << "the bag refuses to serve until it is rebuilt";
    EXPECT_NE(errors.errors().back().description.find("rebuild"), std::string::npos);
    // The rebuild rewrites the bag from the records. The walks that follow must match fresh builds
    // without adding a single error.
    ASSERT_TRUE(OrdListRebuild());
    before = errors.errors().size();
    for (const char* tag : {"ID", "NAME", "CITY"}) {
        OrdSetFocus(rt::Usual(tag));
        EXPECT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(tag)) << tag;
    }
    EXPECT_EQ(errors.errors().size(), before);
}

}  // namespace
