// Transactions of two sessions on one table, over two real connections, with
// the local table driver laid over the served table: each session's
// transaction holds its own writes only, the other session reads and writes
// what is on disk meanwhile, a rollback undoes only its own session's
// changes, a commit makes them everyone's, and a session that ends inside a
// transaction leaves the disk as it was.
#include "platform/rdd/core/driver_registry.h"
#include "platform/runtime/text.h"
#include "table_fixture.h"
#include "zor40/wire/table_format.h"

using tb::fieldSpec;
using tb::sym;
namespace tf = zor40::table;

namespace {

constexpr int32_t kBegin = 2500, kCommit = 2501, kRollBack = 2502, kLevel = 2503;

class SessionJournals : public tb::TableServerTest {
protected:
    void SetUp() override {
        TableServerTest::SetUp();
        ASSERT_NE(rdd::loadDriver("LUMCDX"), nullptr) << "the local table driver is linked into this test";
        makeTable("stock.dbf", rt::Array{fieldSpec("NAME", "C", 10, 0)}, [] {
            for (int i = 1; i <= 5; ++i) {
                ASSERT_TRUE(rdd::DbAppend());
                rdd::FieldPut(1, rt::Usual("r" + std::to_string(i)));
            }
        });
        startTables();
        other = std::make_unique<tb::RawClient>(port());
        loginLI(*other, "clerk1", "secret");
        a = open(*client);
        b = open(*other);
    }
    void TearDown() override {
        other.reset();
        TableServerTest::TearDown();
    }
    uint16_t open(tb::RawClient& c) {
        rt::Array r = openTable(c, "stock", "STOCK", 1);
        EXPECT_EQ(r.at(0).toInt64(), 0) << "the table did not open";
        return uint16_t(r.at(1).toInt64());
    }
    // The NAME a session's object reads in record n (the landing record of GOTO).
    std::string read(tb::RawClient& c, uint16_t object, int32_t n) {
        rt::Array nav = run(c, object, rt::Array{sym("GOTO"), rt::Usual(n)});
        std::string image =
            nav.at(1 + tf::kReplyBlock).array().at(0).array().at(tf::kEntryData).array().at(tf::kDataImage).string();
        return std::string(rt::rtrimView(std::string_view(image).substr(1, 10)));
    }
    // Locks record n, writes NAME and releases the lock; the write's status.
    int64_t write(tb::RawClient& c, uint16_t object, int32_t n, const char* name) {
        EXPECT_TRUE(run(c, object, rt::Array{sym("RLOCK"), rt::Usual(n), rt::Usual(false)}).at(1).asLogic());
        rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(name)})};
        int64_t status = run(c, object, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(n), rt::Usual(false),
                                                  rt::Usual(changes), rt::Usual()})
                             .at(0)
                             .toInt64();
        run(c, object, rt::Array{sym("UNLOCK"), rt::Usual(n), rt::Usual(n)});
        return status;
    }
    rt::Usual info(tb::RawClient& c, uint16_t object, int32_t code) {
        return run(c, object, rt::Array{sym("INFOEX"), rt::Usual(code), rt::Usual(), rt::Usual(1)}).at(1);
    }
    // Record n as the file holds it, read by a local open of its own.
    std::string onDisk(int32_t n) {
        rdd::AreaSelection sel(rdd::firstFreeArea());
        EXPECT_TRUE(rdd::DbUseArea(true, "DBFCDX", (root / "stock.dbf").string(), "DISK", true, true));
        rdd::DbGoto(rt::Usual(n));
        std::string name(rt::rtrimView(rdd::FieldGet(1).str()));
        rdd::DbCloseArea();
        return name;
    }

    std::unique_ptr<tb::RawClient> other;
    uint16_t a = 0, b = 0;
};

TEST_F(SessionJournals, ATransactionHoldsItsOwnSessionsWritesOnly) {
    info(*client, a, kBegin);
    EXPECT_EQ(info(*client, a, kLevel).toInt64(), 1);
    EXPECT_EQ(info(*other, b, kLevel).toInt64(), 0);
    EXPECT_EQ(write(*client, a, 2, "A-edit"), 0);
    EXPECT_EQ(read(*client, a, 2), "A-edit");
    // The other session reads what is on disk, not the open transaction's edit.
    EXPECT_EQ(read(*other, b, 2), "r2");
    // Its own write reaches the disk at once.
    EXPECT_EQ(write(*other, b, 4, "B-edit"), 0);
    EXPECT_EQ(onDisk(4), "B-edit");
    EXPECT_EQ(onDisk(2), "r2");
    // The rollback undoes the session's own edit and leaves the other's.
    info(*client, a, kRollBack);
    EXPECT_EQ(info(*client, a, kLevel).toInt64(), 0);
    EXPECT_EQ(read(*client, a, 2), "r2");
    EXPECT_EQ(read(*client, a, 4), "B-edit");
    EXPECT_EQ(read(*other, b, 4), "B-edit");
    EXPECT_EQ(onDisk(4), "B-edit");
    EXPECT_EQ(onDisk(2), "r2");

    // A commit makes the edit everyone's; until then only its session sees it.
    info(*client, a, kBegin);
    EXPECT_EQ(write(*client, a, 3, "A-commit"), 0);
    EXPECT_EQ(write(*other, b, 5, "B-during"), 0);
    EXPECT_EQ(read(*other, b, 3), "r3");
    EXPECT_EQ(read(*client, a, 5), "B-during");
    EXPECT_TRUE(info(*client, a, kCommit).asLogic());
    EXPECT_EQ(read(*other, b, 3), "A-commit");
    EXPECT_EQ(onDisk(3), "A-commit");
    EXPECT_EQ(onDisk(5), "B-during");

    // Both sessions in transactions of their own at once.
    info(*client, a, kBegin);
    info(*other, b, kBegin);
    EXPECT_EQ(write(*client, a, 1, "A-one"), 0);
    EXPECT_EQ(write(*other, b, 2, "B-two"), 0);
    EXPECT_EQ(read(*client, a, 1), "A-one");
    EXPECT_EQ(read(*other, b, 1), "r1");
    EXPECT_EQ(read(*client, a, 2), "r2");
    EXPECT_EQ(read(*other, b, 2), "B-two");
    EXPECT_TRUE(info(*other, b, kCommit).asLogic());
    EXPECT_EQ(onDisk(2), "B-two");
    info(*client, a, kRollBack);
    EXPECT_EQ(read(*client, a, 1), "r1");
    EXPECT_EQ(read(*client, a, 2), "B-two");
    EXPECT_EQ(onDisk(1), "r1");
}

TEST_F(SessionJournals, ALockTakenInsideATransactionKeepsOtherSessionsOutUntilItEnds) {
    auto lock = [&](tb::RawClient& c, uint16_t object, int32_t n) {
        return run(c, object, rt::Array{sym("RLOCK"), rt::Usual(n), rt::Usual(false)}).at(1).asLogic();
    };
    for (const int32_t end : {kCommit, kRollBack}) {
        SCOPED_TRACE(end == kCommit ? "commit" : "rollback");
        info(*client, a, kBegin);
        ASSERT_TRUE(lock(*client, a, 4));
        rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(end == kCommit ? "A-kept" : "A-gone")})};
        EXPECT_EQ(run(*client, a,
                      rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(4), rt::Usual(false), rt::Usual(changes), rt::Usual()})
                      .at(0)
                      .toInt64(),
                  0);
        // An unlock inside the transaction lets nothing go.
        run(*client, a, rt::Array{sym("UNLOCK"), rt::Usual(4), rt::Usual(4)});
        EXPECT_FALSE(lock(*other, b, 4)) << "the row is the transaction's until it ends";
        EXPECT_TRUE(lock(*other, b, 3)) << "other rows are free";
        run(*other, b, rt::Array{sym("UNLOCK"), rt::Usual(), rt::Usual(3)});
        info(*client, a, end);
        EXPECT_TRUE(lock(*other, b, 4)) << "the transaction's end lets it go";
        run(*other, b, rt::Array{sym("UNLOCK"), rt::Usual(), rt::Usual(4)});
    }
    EXPECT_EQ(onDisk(4), "A-kept");
}

TEST_F(SessionJournals, ASessionThatEndsInsideATransactionLeavesTheDiskAsItWas) {
    info(*other, b, kBegin);
    EXPECT_EQ(write(*other, b, 2, "gone"), 0);
    other->request(tb::makeLong(0, 1 + 4), rt::Array{sym("QUIT_SESSION")});
    EXPECT_TRUE(eventually([&] { return server->sessions().size() == 1; }));
    EXPECT_EQ(onDisk(2), "r2");
    EXPECT_EQ(info(*client, a, kLevel).toInt64(), 0);
    EXPECT_EQ(read(*client, a, 2), "r2");
    // The remaining session's transactions work as before.
    info(*client, a, kBegin);
    EXPECT_EQ(write(*client, a, 2, "kept"), 0);
    EXPECT_TRUE(info(*client, a, kCommit).asLogic());
    EXPECT_EQ(onDisk(2), "kept");
}

}  // namespace
