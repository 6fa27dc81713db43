// The server's table classes over the wire, read with the raw client: the
// creation's navigation reply (init values, positions and links of visible
// records, the list block), the slow init path, order descriptions, the object's
// own SET DELETED, closing, #DBCREATE, and names or drivers that are refused.
#include "engine/tableserver/table_server.h"
#include "table_fixture.h"
#include "zor40/wire/table_format.h"

namespace fs = std::filesystem;
using tb::fieldSpec;
using tb::sym;
namespace tf = zor40::table;

namespace {

// The fixture builds PEOPLE and then starts the table classes with a list block of 4.
class TableClasses : public tb::TableServerTest {
protected:
    void SetUp() override {
        TableServerTest::SetUp();
        makePeople();
        // This must be set before startTables, which passes options to addTableClasses. With 4, a
        // reply block holds the landing record and 4 more.
        options.listBlock = 4;
        startTables();
    }
    // PEOPLE: 10 records, NAME C(8), AGE N(3), NOTE M; records 2 and 3
    // deleted; tag AGE descending on AGE.
    void makePeople() {
        rt::Array structure{fieldSpec("NAME", "C", 8, 0), fieldSpec("AGE", "N", 3, 0), fieldSpec("NOTE", "M", 10, 0)};
        // The fill runs with the new table selected. Records 2 and 3 are deleted after their
        // fields are written.
        makeTable("people.dbf", structure, [] {
            for (int i = 1; i <= 10; ++i) {
                ASSERT_TRUE(rdd::DbAppend());
                rdd::FieldPut(1, rt::Usual("P" + std::to_string(i)));
                rdd::FieldPut(2, rt::Usual(20 + i));
                rdd::FieldPut(3, rt::Usual("note " + std::to_string(i)));
                if (i == 2 || i == 3) rdd::DbDelete();
            }
            // The tag is created with no bag argument. Its name and key expression are both AGE.
            ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("AGE"), rt::Usual("AGE")));
        });
    }
    // {#NEW, #RDDSERVER2, ...}: the reply's values {id, extras...}.
    rt::Array open(const char* name, bool deleted = false, const char* driver = "DBFCDX") {
        return openTable(*client, name, "PEOPLE", 7, true, deleted, driver);
    }
    // Returns the i-th entry of a navigation reply's list block as an array.
    static rt::Array entry(const rt::Array& reply, size_t i) { return reply.at(tf::kReplyBlock).array().at(i).array(); }
};

// The reply is {status, id, navigation...}, so the navigation part is copied out starting at index
// 2. Each field entry is {name, type, length, ...}.
TEST_F(TableClasses, TheCreationAnswersTheInitValuesAndTheFirstRecordsWithTheirPositions) {
    rt::Array r = open("C:\\PEOPLE");
    ASSERT_EQ(r.at(0).toInt64(), 0) << "the creation failed";
    ASSERT_GT(r.at(1).toInt64(), 0);
    rt::Array nav;
    for (size_t i = 2; i < r.size(); ++i) nav.push_back(r[i]);
    ASSERT_EQ(nav.size(), tf::kReplyLength);
    rt::Array init = nav.at(tf::kReplyResult).array();
    rt::Array fields = init.at(tf::kInitFields).array();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields.at(0).array().at(0).string(), "NAME");
    EXPECT_EQ(fields.at(2).array().at(1).string(), "M");
    EXPECT_EQ(fields.at(1).array().at(2).toInt64(), 3);
    EXPECT_EQ(init.at(tf::kInitFullPath).string(), "\\people.dbf");
    EXPECT_EQ(init.at(tf::kInitTableInfo).toInt64(), 0);
    EXPECT_EQ(nav.at(tf::kReplyFlags).toInt64(), 0);  // on the top record, which is not BOF
    EXPECT_EQ(nav.at(tf::kReplyRecno).toInt64(), 1);
    EXPECT_EQ(nav.at(tf::kReplyCount).toInt64(), 10);
    EXPECT_EQ(nav.at(tf::kReplyPosition).toInt64(), 1);
    EXPECT_EQ(nav.at(tf::kReplyOrder).toInt64(), 0);
    EXPECT_TRUE(nav.at(tf::kReplyWindow).isNil());  // natural order: no window
    ASSERT_EQ(nav.at(tf::kReplyBlock).array().size(), 5u);  // the landing record and 4 more
    for (size_t i = 0; i < 5; ++i) {
        rt::Array e = entry(nav, i);
        EXPECT_EQ(e.at(tf::kEntryRecno).toInt64(), int64_t(i + 1));
        EXPECT_EQ(e.at(tf::kEntryPosition).toInt64(), int64_t(i + 1));
        // Entry i stands at record i + 1 and position i + 1. Its next is i + 2 and its previous is
        // i, so the first entry's previous is 0.
        EXPECT_EQ(e.at(tf::kEntryNext).toInt64(), int64_t(i + 2));
        EXPECT_EQ(e.at(tf::kEntryPrevious).toInt64(), int64_t(i));
        // Entries 1 and 2 are records 2 and 3. They appear with the deleted flag because SET
        // DELETED is off.
        EXPECT_EQ(e.at(tf::kEntryFlags).toInt64() & tf::kFlagDeleted, (i == 1 || i == 2) ? tf::kFlagDeleted : 0u);
    }
    rt::Array data = entry(nav, 0).at(tf::kEntryData).array();
    std::string image = data.at(tf::kDataImage).string();
    ASSERT_EQ(image.size(), 8u + 3u + 10u + tf::kImageOverhead);
    // The image starts with a space, then NAME padded to 8, then AGE right-aligned in 3. That
    // makes 1 + 8 + 3 = 12 characters for record 1.
    EXPECT_EQ(image.substr(0, 12), " P1       21");
    EXPECT_EQ(image.back(), ' ');
    EXPECT_EQ(data.at(tf::kDataBlobs).array().at(0).string(), "note 1");
}

// With SET DELETED on, records 2 and 3 are skipped, so records 1, 4, 5, 6 and 7 take positions 1
// to 5.
TEST_F(TableClasses, WithTheObjectsSetDeletedOnPositionsCountOnlyVisibleRecords) {
    rt::Array r = open("people", true);
    ASSERT_EQ(r.at(0).toInt64(), 0);
    rt::Array nav;
    for (size_t i = 2; i < r.size(); ++i) nav.push_back(r[i]);
    std::vector<int64_t> recnos, positions;
    for (size_t i = 0; i < nav.at(tf::kReplyBlock).array().size(); ++i) {
        recnos.push_back(entry(nav, i).at(tf::kEntryRecno).toInt64());
        positions.push_back(entry(nav, i).at(tf::kEntryPosition).toInt64());
    }
    EXPECT_EQ(recnos, (std::vector<int64_t>{1, 4, 5, 6, 7}));
    EXPECT_EQ(positions, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // The fifth entry is record 7, and its next is 6, the next position rather than the next
    // record number.
    EXPECT_EQ(entry(nav, 4).at(tf::kEntryNext).toInt64(), 6);
    EXPECT_EQ(nav.at(tf::kReplyCount).toInt64(), 10);  // the record count stays the last record number
}

TEST_F(TableClasses, InitValuesOrderDescriptionsAndClose) {
    rt::Array r = open("PEOPLE.DBF");
    uint16_t id = uint16_t(r.at(1).toInt64());
    // _GETINITVALUES answers a full navigation reply, whose result is the field list of 3.
    rt::Array nav = values(*client, id, 1, rt::Array{sym("_GETINITVALUES"), sym("PEOPLE")});
    ASSERT_EQ(nav.size(), tf::kReplyLength);
    EXPECT_EQ(nav.at(tf::kReplyResult).array().size(), 3u);  // the field list itself
    EXPECT_EQ(nav.at(tf::kReplyRecno).toInt64(), 1);

    rt::Array one = values(*client, id, 1, rt::Array{sym("_ALLORDERINFO"), rt::Usual(1), rt::Usual()}).at(0).array();
    ASSERT_EQ(one.size(), tf::kOrderLength);
    EXPECT_EQ(one.at(tf::kOrderNumber).toInt64(), 1);
    EXPECT_EQ(one.at(tf::kOrderExpression).string(), "AGE");
    EXPECT_EQ(one.at(tf::kOrderName).string(), "AGE");
    EXPECT_EQ(one.at(tf::kOrderCount).toInt64(), 1);
    EXPECT_EQ(one.at(tf::kOrderBag).string(), "people");
    EXPECT_EQ(one.at(tf::kOrderFullPath).string(), "\\people.cdx");
    EXPECT_FALSE(one.at(tf::kOrderDescending).asLogic());
    // Order 2 answers an empty array, since PEOPLE has one tag.
    EXPECT_TRUE(values(*client, id, 1, rt::Array{sym("_ALLORDERINFO"), rt::Usual(2), rt::Usual()}).at(0).array().empty());
    rt::Array all = values(*client, id, 1, rt::Array{sym("_ALLORDERINFOCOMPLETE"), rt::Usual()}).at(0).array();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(0).array().at(tf::kOrderName).string(), "AGE");

    EXPECT_TRUE(values(*client, id, 1, rt::Array{sym("CLOSE")}).at(0).asLogic());
    // call is used instead of values so the status can be read. After CLOSE, the status is -1.
    rt::Array after = call(*client, id, 1, rt::Array{sym("_GETINITVALUES"), sym("PEOPLE")}).at(1).array();
    EXPECT_EQ(after.at(0).toInt64(), -1);  // the table is closed
}

// A name escaping the root with "..", a UNC path, a missing table, an empty name and a driver
// other than DBFCDX all answer -1. No object is left live.
TEST_F(TableClasses, NamesOutsideTheRootMissingTablesAndForeignDriversAreRefused) {
    for (const char* name : {"..\\people", "\\\\host\\share\\people", "missing", ""})
        EXPECT_EQ(open(name).at(0).toInt64(), -1) << name;
    EXPECT_EQ(open("people", false, "ZTMODULE").at(0).toInt64(), -1);
    EXPECT_EQ(server->liveObjects(), 0u);
}

TEST_F(TableClasses, TheSpaceCreatesTablesUnderTheRoot) {
    uint16_t space = create(*client, "RDDSPACE");
    rt::Usual structure(rt::Array{fieldSpec("CODE", "C", 5, 0), fieldSpec("QTY", "N", 6, 2)});
    // The "\sub\.." inside the name resolves back to the root, so the table appears as
    // root/NEWT.DBF.
    rt::Array r = values(*client, space, 1, rt::Array{sym("DBCREATE"), rt::Usual("C:\\sub\\..\\NEWT"), structure,
                                                      rt::Usual("DBFCDX"), rt::Usual()});
    EXPECT_TRUE(r.at(0).asLogic());
    EXPECT_TRUE(fs::exists(root / "NEWT.DBF"));
    rt::Array refused = call(*client, space, 1, rt::Array{sym("DBCREATE"), rt::Usual("..\\OUT"), structure,
                                                          rt::Usual("DBFCDX"), rt::Usual()}).at(1).array();
    EXPECT_EQ(refused.at(0).toInt64(), -1);
    // root's parent is the fixture's top folder. A name escaping one level up answers -1 and
    // writes no file there.
    EXPECT_FALSE(fs::exists(root.parent_path() / "OUT.DBF"));
}

}  // namespace
