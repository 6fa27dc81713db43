// The order descriptions an area caches: all of them at open, one at a time
// from the server, the limits of order numbers, descriptions that are refused,
// and dropping them.
#include "driver_fixture.h"
#include "zor40/wire/table_format.h"

namespace {

namespace tf = zor40::table;
using zct::DriverTest;
using namespace zorcdx;

// Fixture that connects and opens CUSTOMER as a remote area in SetUp. The tests then read that
// area's cached AreaInfo through info(a).
class OrderInfos : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
        a = openRemote("CUSTOMER");
        ASSERT_NE(a, nullptr);
    }
    rdd::WorkArea* a = nullptr;
};

TEST_F(OrderInfos, TheOpenDescribesEveryOrder) {
    AreaInfo& i = info(a);
    // The open alone fills the cache. It holds eight descriptions, with indices 0 to 7 holding
    // orders 1 to 8, and it records exactly one _ALLORDERINFOCOMPLETE request.
    EXPECT_EQ(i.nOrderCount, 8u);
    const char* names[] = {"ID", "NAME", "CITYNAME", "BORN", "BORNDATE", "BALDESC", "ACTNAME", "CITY"};
    for (uint32_t n = 1; n <= 8; ++n) {
        ASSERT_TRUE(i.lpOrderInfo[n - 1]) << n;
        EXPECT_EQ(i.lpOrderInfo[n - 1]->cName, names[n - 1]);
        EXPECT_EQ(i.lpOrderInfo[n - 1]->cBagName, "customer");
        EXPECT_EQ(i.lpOrderInfo[n - 1]->cFullPath, "\\customer.cdx");
    }
    // Index 8 would hold a ninth order, so this null slot marks the end of the described orders.
    EXPECT_FALSE(i.lpOrderInfo[8]);
    EXPECT_EQ(i.lpOrderInfo[1]->cExpression, "UPPER(NAME)");
    EXPECT_TRUE(i.lpOrderInfo[5]->lDescending);
    EXPECT_FALSE(i.lpOrderInfo[0]->lDescending);
    EXPECT_EQ(i.lpOrderInfo[6]->cCondition, "ACTIVE");
    EXPECT_TRUE(i.lpOrderInfo[6]->lInfo45);
    EXPECT_TRUE(i.lpOrderInfo[0]->uScopeTop.isNil());
    EXPECT_EQ(recorded("_ALLORDERINFOCOMPLETE").size(), 1u);
}

TEST_F(OrderInfos, OneDescriptionAtATimeAndItsLimits) {
    // Dropping the descriptions zeroes nOrderCount and empties the slots, so the next request has
    // to go to the server.
    __ZapOrderInfos(a);
    AreaInfo& i = info(a);
    EXPECT_EQ(i.nOrderCount, 0u);
    EXPECT_FALSE(i.lpOrderInfo[0]);
    // Asking for order 3 with an empty cache sends one _ALLORDERINFO request, which refills all
    // eight descriptions, not only the third one.
    OrderDescription* d = _Zor_GetOrderInfo(a, 3, rt::Usual(), rt::Usual());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cName, "CITYNAME");
    EXPECT_EQ(i.nOrderCount, 8u);
    EXPECT_EQ(recorded("_ALLORDERINFO").size(), 1u);
    // Order numbers 9, 65 and 0 are refused before any request is made. The trace for 9 names both
    // the asked number and the known count of 8.
    EXPECT_EQ(_Zor_GetOrderInfo(a, 9, rt::Usual(), rt::Usual()), nullptr);  // above the known count
    EXPECT_TRUE(traces->contains("OrderInfo over limit 9;8"));
    EXPECT_EQ(_Zor_GetOrderInfo(a, 65, rt::Usual(), rt::Usual()), nullptr);
    EXPECT_EQ(_Zor_GetOrderInfo(a, 0, rt::Usual(), rt::Usual()), nullptr);
    EXPECT_EQ(recorded("_ALLORDERINFO").size(), 1u);  // none of these asked the server
    // A description handed in is taken as it is, with its scopes.
    rt::Array given(tf::kOrderLength);
    given[tf::kOrderExpression] = rt::Usual("CODE");
    given[tf::kOrderName] = rt::Usual("BYCODE");
    given[tf::kOrderCount] = rt::Usual(8);
    given[tf::kOrderScopeTop] = rt::Usual("A");
    d = _Zor_GetOrderInfo(a, 2, rt::Usual(), rt::Usual(given));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cName, "BYCODE");
    EXPECT_EQ(d->uScopeTop.string(), "A");
    EXPECT_TRUE(d->uScopeBottom.isNil());
    // Descriptions of no order, or with an order count out of range, are not taken.
    given[tf::kOrderExpression] = rt::Usual("");
    EXPECT_EQ(_Zor_GetOrderInfo(a, 4, rt::Usual(), rt::Usual(given)), nullptr);
    given[tf::kOrderExpression] = rt::Usual("CODE");
    given[tf::kOrderCount] = rt::Usual(65);
    EXPECT_EQ(_Zor_GetOrderInfo(a, 4, rt::Usual(), rt::Usual(given)), nullptr);
    rt::Array shortOne{rt::Usual(), rt::Usual("CODE"), rt::Usual("X")};
    EXPECT_EQ(_Zor_GetOrderInfo(a, 4, rt::Usual(), rt::Usual(shortOne)), nullptr);
    // After the three refusals, slot index 3 is still empty and the count is still 8, so a refused
    // description changes nothing in the cache.
    EXPECT_FALSE(i.lpOrderInfo[3]);
    EXPECT_EQ(i.nOrderCount, 8u);
}

TEST_F(OrderInfos, AReplyNamingAnUndescribedOrderFetchesItsDescription) {
    __ZapOrderInfos(a);
    // This fakes the last server reply for the area, with order 6 in its sixth element. Reading it
    // with no descriptions cached makes the driver fetch that order's description, and the stored
    // reply is emptied afterwards.
    lastReply(a->uiArea) = rt::Array{rt::Usual(true), rt::Usual(0), rt::Usual(1), rt::Usual(3000),
                                     rt::Usual(0),    rt::Usual(6), rt::Usual(rt::Array()), rt::Usual()};
    ASSERT_TRUE(_Zor_ReadRecordData(a));
    EXPECT_EQ(info(a).nCurrentOrder, 6u);
    ASSERT_TRUE(info(a).lpOrderInfo[5]);
    EXPECT_EQ(info(a).lpOrderInfo[5]->cName, "BALDESC");
    EXPECT_TRUE(lastReply(a->uiArea).empty());
}

}  // namespace
