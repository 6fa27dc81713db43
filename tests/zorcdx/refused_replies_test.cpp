// Every method of a remote table that applies a navigation reply answers its
// failure when the reply is refused (here: the server names a record past the
// table's end), and the area stays where it stood. Also the remote part of the
// table information reached by name.
#include "driver_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/macro.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/extensions/server_eval.h"

namespace {

namespace tf = zor40::table;
using zct::DriverTest;
using namespace zorcdx;

// Fixture that connects to the test server and rewrites one command's replies. The rewrite reads
// `lying` and `lies` under `mu`, as `lie()` and `told()` do, so a test can switch it on and read
// the count around each call.
class RefusedReplies : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
        server->instruments().setReplyRewrite([this](const rt::Array& command, rt::Array& reply) {
            std::lock_guard lk(mu);
            // An empty `lying` leaves every reply alone. Otherwise only replies to the command
            // whose first element names `lying` are touched.
            if (lying.empty() || command.at(0).asSymbol() != rt::Symbol(lying)) return;
            // {call status, navigation reply...}: a record number past the count + 1.
            if (reply.size() > tf::kReplyCount + 1 && reply.at(tf::kReplyCount + 1).isNumeric())
                reply[tf::kReplyRecno + 1] = rt::Usual(int32_t(reply.at(tf::kReplyCount + 1).toInt64() + 5));
            // Counted even when the reply had no numeric count and stayed unchanged, so `told()`
            // proves the server was asked. With a count of 50, the record number sent back becomes
            // 55.
            ++lies;
        });
    }
    void TearDown() override {
        // The rewrite captures `this`, so it is removed before the base fixture tears the server
        // down.
        server->instruments().setReplyRewrite(nullptr);
        DriverTest::TearDown();
    }
    // Arms the rewrite for one command and starts its count from zero.
    void lie(const char* command) {
        std::lock_guard lk(mu);
        lying = command;
        lies = 0;
    }
    // Disarms the rewrite, so later setup calls get true replies, and returns how many replies it
    // matched.
    int told() {
        std::lock_guard lk(mu);
        lying.clear();
        return lies;
    }

    std::mutex mu;
    std::string lying;
    int lies = 0;
};

// Maps a plain success flag to a method result, so calls made outside `dispatch` can be compared
// with `rdd::FAILURE`.
int asMethod(bool ok) { return ok ? rdd::SUCCESS : rdd::FAILURE; }

TEST_F(RefusedReplies, EveryMethodThatAppliesOneFails) {
    rdd::WorkArea* a = openRemote("CUSTOMER", "R");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    // Each case pairs the call under test with the command whose reply it must apply. For example,
    // `lock(DBLM_FILE)` has to send `GOTO` for `told()` to reach one.
    struct Case {
        const char* command;  // whose reply the server falsifies
        std::function<int()> run;
        // Runs before the area is placed, giving the call something to act on, such as a filter to
        // clear or an order whose scope to set.
        std::function<void()> before = {};
        bool keepsCount = true;  // a zap empties the table whatever its reply
    };
    auto order = [&](uint32_t n) {
        rdd::DbOrderInfo oi;
        oi.itmOrder = rt::Usual(int32_t(n));
        return rdd::dispatch<rdd::Slot::OrderListFocus>(a, &oi);
    };
    auto setFilter = [&] {
        rdd::DbFilterInfo fi;
        fi.itmCobExpr = rt::MacroCompile("ID > 0");
        fi.abFilterText = rt::Usual("ID > 0");
        fi.fFilter = true;
        return rdd::dispatch<rdd::Slot::SetFilter>(a, &fi);
    };
    // A lock counts as done only when the dispatch succeeds and the lock info reports the lock
    // taken.
    auto lock = [&](uint32_t method) {
        rdd::DbLockInfo li;
        li.uiMethod = method;
        int r = rdd::dispatch<rdd::Slot::Lock>(a, &li);
        return r == rdd::SUCCESS && li.fResult ? rdd::SUCCESS : rdd::FAILURE;
    };
    auto orderInfo = [&](uint32_t code, const rt::Usual& value) {
        rdd::DbOrderInfo oi;
        oi.itmNewVal = value;
        return rdd::dispatch<rdd::Slot::OrderInfo>(a, code, &oi);
    };
    auto info = [&](uint32_t code, const rt::Usual& value) {
        rt::Usual item = value;
        return rdd::dispatch<rdd::Slot::Info>(a, code, &item);
    };
    // `ORDERINFOEX` and `INFOEX` each appear twice, for two info codes that each send that
    // command.
    const Case cases[] = {
        {"SETFILTER", setFilter},
        {"CLEARFILTER", [&] { return rdd::dispatch<rdd::Slot::ClearFilter>(a); },
         [&] { ASSERT_EQ(setFilter(), rdd::SUCCESS); }},
        {"RLOCK", [&] { return lock(rdd::DBLM_EXCLUSIVE); }},
        {"UNLOCK", [&] { return rdd::dispatch<rdd::Slot::Unlock>(a, rt::Usual()); }},
        {"GOTO", [&] { return lock(rdd::DBLM_FILE); }},
        {"SETORDEREX", [&] { return order(2); }},
        {"ORDERINFOEX", [&] { return orderInfo(rdd::DBOI_SCOPETOP, rt::Usual("B")); },
         [&] { ASSERT_EQ(order(2), rdd::SUCCESS); }},
        {"ORDERINFOEX", [&] { return orderInfo(rdd::DBOI_SCOPETOPCLEAR, rt::Usual()); },
         [&] { ASSERT_EQ(order(2), rdd::SUCCESS); }},
        {"CLEARINDEX",
         [&] {
             rdd::DbOrderInfo oi;
             oi.itmOrder = rt::Usual(1);
             return rdd::dispatch<rdd::Slot::OrderListDelete>(a, &oi);
         }},
        {"SETINDEX",
         [&] {
             rdd::DbOrderInfo oi;
             oi.atomBagName = rt::Symbol("customer.cdx");
             return rdd::dispatch<rdd::Slot::OrderListAdd>(a, &oi, std::string_view());
         }},
        {"CREATEORDER",
         [&] {
             rdd::DbOrderCreateInfo ci;
             ci.abOrder = "CODE2";
             ci.abBagName = "customer.cdx";
             ci.abExpr = "CODE";
             return rdd::dispatch<rdd::Slot::OrderCreate>(a, &ci);
         }},
        {"DELETEORDER",
         [&] {
             rdd::DbOrderInfo oi;
             oi.itmOrder = rt::Usual("CODE2");
             oi.atomBagName = rt::Symbol("customer.cdx");
             return rdd::dispatch<rdd::Slot::OrderDestroy>(a, &oi);
         }},
        {"INFOEX", [&] { return info(rdd::DBI_LASTUPDATE, rt::Usual(0)); }},
        {"INFOEX", [&] { return info(2101, rt::Usual()); }},
        {"EVALDB",
         [&] {
             return asMethod(!zorEvalDb(rt::Usual("1"), {}, {}, {}, {}, rt::Usual(true), {}).isNil());
         }},
        {"LOCATE", [&] { return asMethod(ZorDbLocate(rt::Usual("ID = 0"))); }},
        {"PACK", [&] { return rdd::dispatch<rdd::Slot::Pack>(a); }, [&] { ASSERT_EQ(lock(rdd::DBLM_FILE), rdd::SUCCESS); }},
        {"ZAP", [&] { return rdd::dispatch<rdd::Slot::Zap>(a); }, [&] { ASSERT_EQ(lock(rdd::DBLM_FILE), rdd::SUCCESS); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // `before` runs before the area is placed and before `lie()`, so its own replies are never
        // rewritten.
        if (c.before) c.before();
        // `GOTO` 40 then `Skip` 1 leaves the area on a known record inside the table, not at EOF.
        // This is the position a refused reply must leave untouched.
        ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(a, 40), rdd::SUCCESS);
        ASSERT_EQ(rdd::dispatch<rdd::Slot::Skip>(a, 1), rdd::SUCCESS);
        const uint32_t at = a->lRecno, count = a->lRecCount;
        lie(c.command);
        EXPECT_EQ(c.run(), rdd::FAILURE);
        EXPECT_GE(told(), 1) << "the server was asked";
        EXPECT_EQ(a->lRecno, at);
        // Skipped for `ZAP`, whose record count changes even when its reply is refused.
        if (c.keepsCount) { EXPECT_EQ(a->lRecCount, count); }
        EXPECT_FALSE(a->fEof);
        // A refused reply is not kept as the area's last reply.
        EXPECT_TRUE(lastReply(a->uiArea).empty());
    }
}

// `_ZOR_INFO`, looked up by name, takes either a pointer to the work area or the area's number as
// its first argument.
TEST_F(RefusedReplies, TheRemoteInformationIsCalledByName) {
    rdd::WorkArea* a = openRemote("CUSTOMER", "R");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    const rt::Symbol name("_ZOR_INFO");
    ASSERT_NE(rt::findFunction(name), nullptr);
    std::vector<rt::Usual> args{rt::Usual::pointer(a), rt::Usual(int32_t(rdd::DBI_GETRECSIZE)), rt::Usual()};
    EXPECT_EQ(rt::CallFunction(name, rt::Args(args.data(), args.size())).toInt64(), a->uiRecSize);
    // The area-number form asks for the full path, which has to contain the table's name.
    args = {rt::Usual(int32_t(a->uiArea)), rt::Usual(int32_t(rdd::DBI_FULLPATH)), rt::Usual()};
    EXPECT_NE(rt::CallFunction(name, rt::Args(args.data(), args.size())).str().find("CUSTOMER"), std::string::npos);
}

}  // namespace
