/*
 * Opens the served CUSTOMER table and checks its field count, that it starts on record 1 and its
 * 3000 records, then compares every field of that record with what the local driver reads from
 * customer.dbf.
 */
#include "driver_fixture.h"

namespace {

using zct::DriverTest;

TEST_F(DriverTest, OpensACustomerTable) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    EXPECT_EQ(a->uiFieldCount, 8u);
    EXPECT_EQ(a->lRecno, 1u);
    EXPECT_EQ(a->lRecCount, 3000u);
    rdd::WorkArea* o = openLocal("customer.dbf", "ORACLE");
    ASSERT_NE(o, nullptr);
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        rt::Usual local;
        rdd::dispatch<rdd::Slot::GetValue>(o, i, &local);
        EXPECT_EQ(zor40::valueText(zorcdx::__ReadPtrValue(a, i)), zor40::valueText(local)) << i;
    }
}

}  // namespace
