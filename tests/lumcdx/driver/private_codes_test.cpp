// The private info codes of transactions, settings, stamps and character
// filters, as one table, in the order they run.
#include "driver_test_support.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/stamps.h"
#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/settings.h"

namespace lumtest {
namespace {

using namespace lumcdx::driver;

class PrivateCodes : public LumTest {};

// The cases share one table because some codes keep state between calls. 2202 and 2303 answer the
// value they were just set to and keep it, so NIL reads back the last setting. 2503 counts what
// 2500 added and what 2501 and 2502 took away, answering 0, 2, 1, 0 in turn.
TEST_F(PrivateCodes, AnswersInOrder) {
    rt::Set(rt::SET_AUTOOPEN, rt::Usual(true));
    createAndOpen(path("CODES.DBF"), structure({{"NAME", "C", 8, 0}}));
    ASSERT_EQ(verifiedOpenCount(area()->symTable.name()), 1);
    const int32_t day = rt::julianFromYmd(2023, 10, 1);
    // This is the same moment as stamp below, since one o'clock is 3600 seconds. So 2281 and 2285
    // turn this pair into stampHexText and stamp, and 2283 reads 3600 back out of stamp.
    const rt::Usual dayAndHour(rt::Array{rt::Usual::date(day), rt::Usual("01:00:00")});
    const std::string stamp = __MakeDateTime(rt::Usual::date(day), rt::Usual(3600));
    const std::string stampHexText = HexEncodeBin(stamp);
    // An argument of the wrong kind comes back unchanged from 2281 and 2285, and 2302 answers
    // false for NIL and for text alike. The filtered text of 2250, 2251 and 2252 keeps the
    // argument's length with trailing spaces ('a1-b2' gives 'AB   '), and a number gives empty
    // text.
    struct Case {
        uint32_t code;
        rt::Usual argument;
        rt::Usual expected;
    } cases[] = {
        {2202, rt::Usual(), rt::Usual(true)},
        {2202, rt::Usual(false), rt::Usual(false)},
        {2202, rt::Usual(), rt::Usual(false)},
        {2202, rt::Usual(true), rt::Usual(true)},
        {2281, dayAndHour, rt::Usual(stampHexText)},
        {2281, rt::Usual("x"), rt::Usual("x")},
        {2302, rt::Usual(), rt::Usual(false)},
        {2302, rt::Usual("yes"), rt::Usual(false)},
        {2285, dayAndHour, rt::Usual(stamp)},
        {2285, rt::Usual(5), rt::Usual(5)},
        {2282, rt::Usual(stamp), rt::Usual::date(day)},
        {2282, rt::Usual(std::string(8, ' ')), rt::Usual::date(0)},
        {2282, rt::Usual(), rt::Usual()},
        {2283, rt::Usual(stamp), rt::Usual(3600)},
        {2283, rt::Usual(stamp.substr(0, 4) + "    "), rt::Usual(0)},
        {2250, rt::Usual("a1-b2"), rt::Usual("AB   ")},
        {2251, rt::Usual("a1-b2"), rt::Usual("12   ")},
        {2252, rt::Usual("a1-b2"), rt::Usual("A1B2 ")},
        {2250, rt::Usual("\xE9" "z"), rt::Usual("Z ")},
        {2252, rt::Usual(12), rt::Usual("")},
        {2303, rt::Usual(), rt::Usual(false)},
        {2303, rt::Usual(true), rt::Usual(true)},
        {2303, rt::Usual(), rt::Usual(true)},
        {2303, rt::Usual(false), rt::Usual(false)},
        {9, rt::Usual(), rt::Usual(".DBF")},
        {2503, rt::Usual(), rt::Usual(0)},
        {2500, rt::Usual("kept"), rt::Usual("kept")},
        {2500, rt::Usual(), rt::Usual()},
        {2503, rt::Usual(), rt::Usual(2)},
        {2501, rt::Usual(), rt::Usual(true)},
        {2503, rt::Usual(), rt::Usual(1)},
        {2502, rt::Usual("kept"), rt::Usual("kept")},
        {2503, rt::Usual(), rt::Usual(0)},
        {2502, rt::Usual(7), rt::Usual(7)},
        {2104, rt::Usual(), rt::Usual(false)},
        {2010, rt::Usual(), rt::Usual(true)},
        {2200, rt::Usual(5), rt::Usual("")},
        {2301, rt::Usual(), rt::Usual(0)},
    };
    for (const auto& c : cases) {
        // lumINFO writes its answer into the Usual it is handed, so each case works on a copy of
        // its argument.
        rt::Usual value = c.argument;
        EXPECT_EQ(lumINFO(area(), c.code, &value), rdd::SUCCESS) << c.code;
        EXPECT_EQ(rt::asStringText(value), rt::asStringText(c.expected)) << c.code << " " << rt::asStringText(c.argument);
        // The kind is compared too, because equal text could come from values of different kinds.
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.code << " " << rt::asStringText(c.argument);
    }
    EXPECT_EQ(verifiedOpenCount(area()->symTable.name()), 0) << "2202 has the health check run again";
    rt::Usual on(true);
    // Only a logical true given to 2302 turns LISENCRYPTED on; the text 'yes' in the table left it
    // off.
    ASSERT_EQ(lumINFO(area(), 2302, &on), rdd::SUCCESS);
    EXPECT_TRUE(state()->LISENCRYPTED);
    // The flag is put back by hand once it has been checked.
    state()->LISENCRYPTED = false;
}

}  // namespace
}  // namespace lumtest
