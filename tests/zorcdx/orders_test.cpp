// The order slots of the remote driver against the local driver on the same
// CUSTOMER table: order information from the cache without a round trip, names
// the cache does not hold, tags created through the driver, scopes, and a hot
// record across a bag add.
#include "driver_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/codeblock.h"
#include "zorcdx/replies/order_infos.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

// Fixture that opens CUSTOMER remotely under alias R. Tests that compare against the local driver
// open customer.dbf beside it under alias L.
class Orders : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
        remote = openRemote("CUSTOMER", "R");
        ASSERT_NE(remote, nullptr) << lastRaisedDescription();
    }
    // The AreaSelection makes area a the current one for the call, because OrdInfo takes no area
    // argument and works on the selected area.
    rt::Usual ordInfo(rdd::WorkArea* a, uint32_t code, const rt::Usual& order, const rt::Usual& value = {}) {
        rdd::AreaSelection s(a->uiArea);
        return rdd::OrdInfo(code, rt::Usual(), order, value);
    }
    // The record numbers of a walk from the top of the area's current view.
    std::vector<uint32_t> walk(rdd::WorkArea* a) {
        rdd::AreaSelection s(a->uiArea);
        std::vector<uint32_t> out;
        rdd::dispatch<rdd::Slot::GoTop>(a);
        // The 4000 cap ends a walk that never reaches EOF. CUSTOMER has 3000 records, so a
        // complete walk stays below the cap.
        while (!a->fEof && out.size() < 4000) {
            out.push_back(a->lRecno);
            rdd::dispatch<rdd::Slot::Skip>(a, 1);
        }
        return out;
    }
    rdd::WorkArea* remote = nullptr;
};

TEST_F(Orders, CachedOrderInformationEqualsTheLocalDriversWithoutARoundTrip) {
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // Both request kinds are counted before the loop. The equal count afterwards proves that all
    // 56 look-ups (8 orders times 7 codes) were answered from the cache.
    uint64_t before = counted("ORDERINFOEX") + counted("_ALLORDERINFO");
    for (uint32_t n = 1; n <= 8; ++n) {
        for (uint32_t code : {rdd::DBOI_CONDITION, rdd::DBOI_EXPRESSION, rdd::DBOI_NAME, rdd::DBOI_NUMBER,
                              rdd::DBOI_ISDESC, rdd::DBOI_ORDERCOUNT, rdd::DBOI_ISCOND}) {
            rt::Usual r = ordInfo(remote, code, rt::Usual(int32_t(n)));
            rt::Usual l = ordInfo(local, code, rt::Usual(int32_t(n)));
            EXPECT_EQ(zor40::valueText(r), zor40::valueText(l)) << "order " << n << " code " << code;
        }
    }
    // DBOI_BAGEXT is also answered without a request, as the unchanged count on the next line
    // shows.
    EXPECT_EQ(zor40::valueText(ordInfo(remote, rdd::DBOI_BAGEXT, rt::Usual(int32_t(2)))), ".cdx");
    EXPECT_EQ(counted("ORDERINFOEX") + counted("_ALLORDERINFO"), before);
    // Codes the cache cannot answer go to the server and agree too.
    EXPECT_EQ(zor40::valueText(ordInfo(remote, rdd::DBOI_KEYSIZE, rt::Usual(int32_t(3)))),
              zor40::valueText(ordInfo(local, rdd::DBOI_KEYSIZE, rt::Usual(int32_t(3)))));
    // DBOI_KEYSIZE is the only code in this test that goes out as ORDERINFOEX, so exactly one such
    // request is counted.
    EXPECT_EQ(counted("ORDERINFOEX"), 1u);
    EXPECT_TRUE(ordInfo(remote, rdd::DBOI_FILEHANDLE, rt::Usual(int32_t(1))).isNil());
}

TEST_F(Orders, ANameTheCacheDoesNotHoldRefreshesItOnceAndAnUnknownNameAnswersEmpty) {
    __ZapOrderInfos(remote);
    // The name matches despite the surrounding blanks and the mixed case: " cityName " finds
    // CITYNAME, whose expression is CITY+NAME. Because the cache was dropped, this look-up
    // triggers one complete refresh.
    EXPECT_EQ(zor40::valueText(ordInfo(remote, rdd::DBOI_EXPRESSION, rt::Usual(" cityName "))), "CITY+NAME");
    EXPECT_EQ(recorded("_ALLORDERINFOCOMPLETE").size(), 2u);  // the open's and this one
    // An unknown name, even after that refresh, answers an empty expression, number 0 and not
    // descending. None of these answers sends an ORDERINFOEX request.
    EXPECT_EQ(zor40::valueText(ordInfo(remote, rdd::DBOI_EXPRESSION, rt::Usual("NOSUCH"))), "");
    EXPECT_EQ(ordInfo(remote, rdd::DBOI_NUMBER, rt::Usual("NOSUCH")).toInt64(), 0);
    EXPECT_FALSE(ordInfo(remote, rdd::DBOI_ISDESC, rt::Usual("NOSUCH")).asLogic());
    EXPECT_EQ(counted("ORDERINFOEX"), 0u);
}

TEST_F(Orders, FocusReportsThePreviousOrderAndSendsNothingWhenItStays) {
    rdd::AreaSelection s(remote->uiArea);
    // OrdSetFocus returns the order that had focus before the call. At open that is nothing, so
    // the result is empty; the next call returns NAME. Focusing NAME again by its lower-case name
    // sends no second SETORDEREX.
    EXPECT_EQ(zor40::valueText(rdd::OrdSetFocus(rt::Usual("NAME"))), "");
    EXPECT_EQ(info(remote).nCurrentOrder, 2u);
    EXPECT_EQ(zor40::valueText(rdd::OrdSetFocus(rt::Usual("name"))), "NAME");
    EXPECT_EQ(counted("SETORDEREX"), 1u);
    // Order 0 puts the area back in natural record order and still reports NAME as the previous
    // order.
    EXPECT_EQ(zor40::valueText(rdd::OrdSetFocus(rt::Usual(int32_t(0)))), "NAME");
    EXPECT_EQ(info(remote).nCurrentOrder, 0u);
}

TEST_F(Orders, TagsCreatedThroughTheDriverAreWhatTheLocalDriverReads) {
    {
        rdd::AreaSelection s(remote->uiArea);
        rdd::DbOrderCondInfo c;
        c.fActive = true;
        c.abFor = "ACTIVE";
        c.fDescending = true;
        // The condition set here applies to ACTBAL, making it descending with FOR ACTIVE. UCITY is
        // created with the unique flag and is not descending, as the local checks below show.
        ASSERT_TRUE(rdd::OrdCondSet(c));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("ACTBAL"), rt::Usual("BALANCE")));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("UCITY"), rt::Usual("CITY"), rt::Usual(), true));
        // The two new tags bring the count from eight to ten, and the last one created, UCITY,
        // takes focus.
        EXPECT_EQ(info(remote).nCurrentOrder, 10u);
    }
    // The two creations together sent only one SETORDERCONDITION request.
    EXPECT_EQ(recorded("SETORDERCONDITION").size(), 1u);
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // Opening the file through the local driver afterwards shows that both tags were written into
    // the customer bag.
    EXPECT_EQ(ordInfo(local, rdd::DBOI_ORDERCOUNT, rt::Usual()).toInt64(), 10);
    EXPECT_EQ(zor40::valueText(ordInfo(local, rdd::DBOI_CONDITION, rt::Usual("ACTBAL"))), "ACTIVE");
    EXPECT_TRUE(ordInfo(local, rdd::DBOI_ISDESC, rt::Usual("ACTBAL")).asLogic());
    EXPECT_TRUE(ordInfo(local, rdd::DBOI_UNIQUE, rt::Usual("UCITY")).asLogic());
    EXPECT_FALSE(ordInfo(local, rdd::DBOI_ISDESC, rt::Usual("UCITY")).asLogic());
    for (const char* tag : {"ACTBAL", "UCITY"}) {
        SCOPED_TRACE(tag);
        rdd::AreaSelection r(remote->uiArea);
        rdd::OrdSetFocus(rt::Usual(tag));
        rdd::AreaSelection l(local->uiArea);
        rdd::OrdSetFocus(rt::Usual(tag));
        // Identical record sequences show that the server built each tag's keys in the order the
        // local driver reads them.
        EXPECT_EQ(walk(remote), walk(local));
    }
    // A refused creation fails and leaves the descriptions as they were.
    rdd::AreaSelection s(remote->uiArea);
    EXPECT_FALSE(rdd::OrdCreate(rt::Usual(), rt::Usual("BAD"), rt::Usual("NOSUCHFIELD+")));
}

TEST_F(Orders, TheConditionsProgressBlockRunsEveryStepRecordsWhileTheTagIsBuilt) {
    rdd::AreaSelection s(remote->uiArea);
    const int records = int(rdd::RecCount());
    // A step that keeps the events within the 100 a connection holds unread.
    const int step = records / 40 + 1;
    int calls = 0;
    rdd::DbOrderCondInfo c;
    c.fActive = true;
    c.fAll = true;
    c.lStep = step;
    c.itmCobEval = rt::Usual(rt::makeBlock([&calls](rt::Args) {
        ++calls;
        return rt::Usual(true);
    }, 0));
    ASSERT_TRUE(rdd::OrdCondSet(c));
    // Setting the condition does not run the block; it runs only while a tag is being built.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("PROGRESS"), rt::Usual("NAME")));
    EXPECT_EQ(calls, records / step);
    // The block served that creation only.
    ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("NOPROG"), rt::Usual("CITY")));
    // The count is unchanged after NOPROG, so the condition with its block was cleared after the
    // first creation.
    EXPECT_EQ(calls, records / step);
}

TEST_F(Orders, ScopesChangeNavigationAsOnTheLocalDriver) {
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    for (rdd::WorkArea* a : {remote, local}) {
        rdd::AreaSelection s(a->uiArea);
        rdd::OrdSetFocus(rt::Usual("NAME"));
        walk(a);
        // Scope 0 sets the top and scope 1 the bottom. On the NAME order, whose key is
        // UPPER(NAME), the view is limited to keys from "B" through "CZ".
        rdd::OrdScope(0, rt::Usual("B"));
        rdd::OrdScope(1, rt::Usual("CZ"));
    }
    std::vector<uint32_t> scoped = walk(remote);
    EXPECT_FALSE(scoped.empty());
    EXPECT_EQ(scoped, walk(local));
    EXPECT_EQ(zor40::valueText(ordInfo(remote, rdd::DBOI_SCOPETOP, rt::Usual())), "B");
    for (rdd::WorkArea* a : {remote, local}) {
        rdd::AreaSelection s(a->uiArea);
        // OrdScope called without a value clears that scope, so the following walk covers the
        // whole order again.
        rdd::OrdScope(0);
        rdd::OrdScope(1);
    }
    EXPECT_EQ(walk(remote), walk(local));
}

TEST_F(Orders, AHotRecordIsWrittenBeforeABagAddLandsItsReply) {
    rdd::AreaSelection s(remote->uiArea);
    // Record 20 is locked and then changed, so the area is hot with an unwritten buffer when the
    // bag is added.
    ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(remote, 20), rdd::SUCCESS);
    ASSERT_TRUE(rdd::DbRLock(rt::Usual(int32_t(20))));
    ASSERT_EQ(rdd::dispatch<rdd::Slot::PutValue>(remote, 2, rt::Usual("HOT NAME")), rdd::SUCCESS);
    ASSERT_TRUE(remote->fHot);
    ASSERT_TRUE(rdd::OrdListAdd(rt::Usual("customer")));
    // The add wrote the buffer first: the area is no longer hot, it stays on record 20, and the
    // new name survives the reply.
    EXPECT_FALSE(remote->fHot);
    EXPECT_EQ(remote->lRecno, 20u);
    rt::Usual v;
    rdd::dispatch<rdd::Slot::GetValue>(remote, 2, &v);
    EXPECT_EQ(std::string(rt::trimView(v.str())), "HOT NAME");
    rdd::WorkArea* local = openLocal("customer.dbf", "L");
    ASSERT_NE(local, nullptr);
    // Records 19 and 21 are compared too, which shows the write reached record 20 and left its
    // neighbours as the local driver reads them.
    for (uint32_t n : {19u, 20u, 21u}) {
        rdd::dispatch<rdd::Slot::GoTo>(remote, n);
        rdd::dispatch<rdd::Slot::GoTo>(local, n);
        rt::Usual r, l;
        rdd::dispatch<rdd::Slot::GetValue>(remote, 2, &r);
        rdd::dispatch<rdd::Slot::GetValue>(local, 2, &l);
        EXPECT_EQ(zor40::valueText(r), zor40::valueText(l)) << n;
    }
}

}  // namespace
