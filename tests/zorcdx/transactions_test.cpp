// Transactions begun, committed and rolled back from one area while another
// remote area holds a change it has not written: a change made before the begin
// is written before the transaction and stays whatever it does, one pending at
// the commit is committed with it, one pending at the rollback is dropped with
// it. After a rollback no area, filtered or not, shows a rolled-back value from
// its caches.
#include "driver_fixture.h"
#include "platform/runtime/macro.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;

class Transactions : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        connect();
    }
    static std::string name(rdd::WorkArea* a) {
        rdd::AreaSelection selection(a->uiArea);
        return std::string(rt::trimView(rdd::FieldGet(rdd::FieldPos("NAME")).str()));
    }
    // NAME of record n as the file holds it; the selected area stays selected.
    std::string nameOnDisk(uint32_t n) {
        struct Reselect {
            uint32_t area = rdd::DbGetSelect();
            ~Reselect() { rdd::DbSetSelect(area); }
        } reselect;
        rdd::WorkArea* l = openLocal("edited.dbf", "DISK");
        EXPECT_NE(l, nullptr);
        if (!l) return {};
        rdd::DbGoto(rt::Usual(int32_t(n)));
        std::string v(rt::trimView(rdd::FieldGet(rdd::FieldPos("NAME")).str()));
        closeArea(l);
        return v;
    }
};

TEST_F(Transactions, APendingChangeBelongsToTheTransactionItWasPendingIn) {
    struct Case {
        const char* what;
        bool pendingFromBegin;  // the change is made before StBegin, else inside
        bool commit;            // the transaction ends with StCommit, else StRollBack
        bool kept;
    };
    const Case cases[] = {
        {"pending at the begin, rolled back", true, false, true},
        {"pending at the begin, committed", true, true, true},
        {"pending at the commit", false, true, true},
        {"pending at the rollback", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdd::WorkArea* a = openRemote("EDITED", "A");
        ASSERT_NE(a, nullptr) << lastRaisedDescription();
        rdd::WorkArea* b = openRemote("EDITED", "B");
        ASSERT_NE(b, nullptr);
        const std::string old = nameOnDisk(3);
        auto change = [&] {
            rdd::AreaSelection selection(b->uiArea);
            ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
            ASSERT_TRUE(rdd::RLock());
            rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual("PENDING"));
            ASSERT_TRUE(b->fHot);
        };
        rdd::DbSelectArea(rt::Usual(int32_t(a->uiArea)));
        if (c.pendingFromBegin) change();
        StBegin();
        ASSERT_EQ(StCount(), 1);
        if (!c.pendingFromBegin) change();
        if (c.commit) {
            EXPECT_TRUE(StCommit());
        } else {
            StRollBack();
        }
        EXPECT_EQ(StCount(), 0);
        EXPECT_FALSE(b->fHot);
        const std::string expected = c.kept ? "PENDING" : old;
        EXPECT_EQ(name(b), expected);
        EXPECT_EQ(nameOnDisk(3), expected);
        {
            rdd::AreaSelection selection(b->uiArea);
            rdd::DbUnlock();
            if (c.kept) {
                ASSERT_TRUE(rdd::RLock());
                rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual(old));
                ASSERT_TRUE(rdd::DbCommit());
                rdd::DbUnlock();
            }
        }
        closeArea(b);
        closeArea(a);
    }
}

TEST_F(Transactions, AfterARollbackAFilteredAreaReadsTheTableAgain) {
    rdd::WorkArea* a = openRemote("EDITED", "A");
    ASSERT_NE(a, nullptr) << lastRaisedDescription();
    const std::string old = nameOnDisk(3);
    ASSERT_TRUE(rdd::DbSetFilter(rt::MacroCompile("RECNO() < 100"), rt::Usual("RECNO() < 100")));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    StBegin();
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual("ROLLED BACK"));
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(80)));
    StRollBack();
    ASSERT_TRUE(rdd::DbGoto(rt::Usual(3)));
    EXPECT_EQ(name(a), old);
    // Its next edit writes only what it changes.
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(rdd::FieldPos("QTY"), rdd::FieldGet(rdd::FieldPos("QTY")));
    ASSERT_TRUE(rdd::DbCommit());
    EXPECT_EQ(nameOnDisk(3), old);
}

// A table no driver journals (the local driver could not be laid over it): the
// begin fails with an error the program sees and the engine logs, and no
// transaction runs.
class Unjournalled : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        options.additional = {"NOSUCHJOURNAL"};
        connect();
    }
};

TEST_F(Unjournalled, TheBeginFailsAndSaysWhy) {
    ASSERT_NE(openRemote("EDITED", "A"), nullptr) << lastRaisedDescription();
    const size_t before = raisedCount();
    StBegin();
    EXPECT_EQ(raisedCount(), before + 1);
    EXPECT_NE(lastRaisedDescription().find("keeps no journal"), std::string::npos) << lastRaisedDescription();
    EXPECT_TRUE(serverLogged("a transaction cannot begin on edited.dbf"));
    EXPECT_EQ(StCount(), 0);
}

}  // namespace
