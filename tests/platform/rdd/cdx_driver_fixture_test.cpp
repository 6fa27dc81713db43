// The fixture tables opened through DbUseArea with their production bags:
// order numbers, every tag walked both ways through the work-area functions,
// key counts and every seek probe of the manifest. Then the same tags built by
// us over copies of the tables without their bags.
#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "rdd_test_support.h"

using namespace rdd;
using cdxdriver::json;
using rddtest::RddTest;

namespace {

// Fixture-driven suite, one instance per fixture table name; each test copies that table into the
// test's own directory and opens it under alias T.
class DriverFixture : public RddTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Every expected value in these tests is read from this manifest entry for the current table.
    const json& table() const { return cdxdriver::table(GetParam()); }
    void open(bool withIndex = true, bool shared = false) {
        // withIndex decides whether the table's production bag is copied too; without it the table
        // opens with no orders.
        std::string path = cdxdriver::copyTable(dir.path(), table(), withIndex);
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "T", shared));
    }
    // For each manifest tag in turn, focuses the tag by name, then checks its key count and both
    // walks against the manifest's recorded record list.
    void expectManifestOrders() {
        for (const json& t : table()["tags"]) {
            const std::string name = t["name"];
            SCOPED_TRACE(name);
            OrdSetFocus(rt::Usual(name));
            // Stops this tag's checks if focus did not move to it, so the walks never run under
            // another order.
            ASSERT_EQ(OrdName(), name);
            std::vector<uint32_t> order = t["order"].get<std::vector<uint32_t>>();
            EXPECT_EQ(OrdKeyCount().toInt64(), t["key_count"].get<int64_t>());
            EXPECT_EQ(cdxdriver::walkForward(), order);
            // Both walks are compared with the same recorded list.
            EXPECT_EQ(cdxdriver::walkBackward(), order);
        }
    }
};

// Order numbers are 1-based and follow the manifest's tag list: tags[0] must be order 1, tags[1]
// order 2.
TEST_P(DriverFixture, ProductionBagOpensWithTheTableInCreationOrder) {
    open();
    const json& tags = table()["tags"];
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), int64_t(tags.size()));
    // Opening the bag automatically adds its orders but leaves natural order in control.
    EXPECT_EQ(IndexOrd(), 0u) << "no order controls after the automatic open";
    for (size_t i = 0; i < tags.size(); ++i) {
        const json& t = tags[i];
        const std::string name = t["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(OrdNumber(rt::Usual(name)), i + 1);
        EXPECT_EQ(OrdName(rt::Usual(int32_t(i + 1))), name);
        EXPECT_EQ(OrdKey(rt::Usual(name)), t["key"].get<std::string>());
        EXPECT_EQ(OrdFor(rt::Usual(name)), t["for"].get<std::string>());
        EXPECT_EQ(OrdInfo(DBOI_UNIQUE, {}, rt::Usual(name)).asLogic(), t["unique"].get<bool>());
        EXPECT_EQ(OrdInfo(DBOI_ISDESC, {}, rt::Usual(name)).asLogic(), t["descending"].get<bool>());
        EXPECT_EQ(OrdInfo(DBOI_KEYTYPE, {}, rt::Usual(name)).string(), t["key_type"].get<std::string>());
        EXPECT_EQ(OrdInfo(DBOI_KEYSIZE, {}, rt::Usual(name)).toInt64(), t["key_len"].get<int64_t>());
        // The bag name is upper-cased before the comparison, so a bag named customer.cdx matches
        // the parameter CUSTOMER.
        EXPECT_EQ(rt::upper(OrdBagName(rt::Usual(name))), GetParam());
        EXPECT_EQ(OrdInfo(DBOI_BAGEXT, {}, rt::Usual(name)).string(), ".cdx");
    }
}

TEST_P(DriverFixture, EveryTagWalksInTheManifestsOrder) {
    open();
    expectManifestOrders();
}

TEST_P(DriverFixture, SharedOpenWalksTheSame) {
    open(true, true);
    expectManifestOrders();
}

// Probes run in manifest order under one focus, and each probe sets its own SET DELETED value
// before it seeks.
TEST_P(DriverFixture, EverySeekProbeGivesTheRecordedResult) {
    open();
    for (const json& t : table()["tags"]) {
        OrdSetFocus(rt::Usual(t["name"].get<std::string>()));
        for (const json& p : t["probes"]) {
            SCOPED_TRACE(t["name"].get<std::string>() + " " + p.dump());
            SetDeleted(p["deleted_on"].get<bool>());
            // The soft flag and the last flag both come from the probe, so one tag's probes can
            // cover exact, soft and last-match seeks.
            DbSeek(cdxdriver::probeKey(p, t), rt::Usual(p["soft"].get<bool>()), p["last"].get<bool>());
            EXPECT_EQ(Found(), p["found"].get<bool>());
            EXPECT_EQ(RecNo(), p["recno"].get<uint32_t>());
            EXPECT_EQ(Eof(), p["eof"].get<bool>());
        }
    }
}

TEST_P(DriverFixture, TagsWeBuildMatchTheFixturesOwn) {
    // Opened without its bag, so the loop below has to rebuild every tag from the records.
    open(false);
    ASSERT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
    for (const json& t : table()["tags"]) {
        const std::string name = t["name"];
        SCOPED_TRACE(name);
        DbOrderCondInfo cond;
        cond.abFor = t["for"];
        cond.fDescending = t["descending"];
        // Additive keeps the tags built earlier open while the next one is created.
        cond.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(cond));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual(name), rt::Usual(t["key"].get<std::string>()), rt::Usual(),
                              t["unique"].get<bool>()));
        EXPECT_EQ(OrdName(), name) << "a new tag controls";
        EXPECT_EQ(OrdInfo(DBOI_KEYSIZE).toInt64(), t["key_len"].get<int64_t>());
        EXPECT_EQ(cdxdriver::walkForward(), t["order"].get<std::vector<uint32_t>>());
    }
    // And so does the bag when the table is opened again.
    ASSERT_TRUE(DbCloseAll());
    open(true);
    const json& tags = table()["tags"];
    // Order numbers must match the order in which the loop created the tags.
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(OrdNumber(rt::Usual(tags[i]["name"].get<std::string>())), i + 1);
    expectManifestOrders();
}

// ValuesIn runs each TEST_P once for every fixture table name.
INSTANTIATE_TEST_SUITE_P(Cdx, DriverFixture, ::testing::ValuesIn(cdxtest::fixtureTableNames()));

// Tag names are looked up without regard to case, an unknown name gives order 0, and CITY is the
// eighth tag in CUSTOMER's bag.
TEST_F(RddTest, CustomerIdIsOrderOne) {
    std::string path = cdxdriver::copyTable(dir.path(), cdxdriver::table("CUSTOMER"));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C", true));
    EXPECT_EQ(OrdNumber(rt::Usual("ID")), 1u);
    EXPECT_EQ(OrdNumber(rt::Usual("id")), 1u);
    EXPECT_EQ(OrdNumber(rt::Usual("CITY")), 8u);
    EXPECT_EQ(OrdNumber(rt::Usual("NOPE")), 0u);
}

TEST_F(RddTest, AutoOpenOffLeavesTheBagClosedAndAutoOrderPicksAnOrder) {
    std::string path = cdxdriver::copyTable(dir.path(), cdxdriver::table("CUSTOMER"));
    // With AUTOOPEN off, the production bag is not opened, so the open below reports zero orders.
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(false));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C"));
    EXPECT_EQ(OrdInfo(DBOI_ORDERCOUNT).toInt64(), 0);
    ASSERT_TRUE(DbCloseArea());
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));
    // AUTOORDER 2 gives control to the bag's second order, tags[1] in the manifest, which is NAME.
    rt::Set(rt::SET_AUTOORDER, rt::Usual(2));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "C"));
    EXPECT_EQ(IndexOrd(), 2u);
    EXPECT_EQ(OrdName(), "NAME");
    // After the open, the record pointer is on the first record of tags[1]'s recorded order.
    EXPECT_EQ(RecNo(), cdxdriver::table("CUSTOMER")["tags"][1]["order"][0].get<uint32_t>()) << "at the top of NAME";
}

}  // namespace
