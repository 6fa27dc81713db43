// Query tables served by the engine, through the driver end to end: a query
// file with the collected parameters and a SELECT text open as read-only
// tables, walk both ways as the local table filtered and sorted does, see the
// table's changes after a refresh (Info 2101), and leave no result behind
// when they close; a query the engine's SQL engine cannot run fails the open
// with its message.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "driver_fixture.h"
#include "zorcdx/extensions/queries.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;
namespace fs = std::filesystem;

std::string money(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

class QueryTables : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        privateRoot = work->path() / "private";
        fs::create_directories(privateRoot);
        options.privateRoot = privateRoot.string();
    }
    // The result tables left in the sessions' private folders.
    size_t resultTables() {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(privateRoot))
            if (e.path().extension() == ".dbf") ++n;
        return n;
    }
    // {ID, CITY, BALANCE * 2} of the local customer table's records with an
    // ID below the limit (and a city), highest ID first: what the query gives.
    // The area selected before is selected again.
    std::vector<std::string> expected(int32_t below, bool withCity = true) {
        const uint32_t selected = rdd::currentAreaNumber();
        rdd::WorkArea* a = openLocal("customer.dbf", "ORACLE");
        std::vector<std::pair<int64_t, std::string>> rows;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
            int64_t id = rdd::FieldGet(1).toInt64();
            std::string city = rdd::FieldGet(4).string();
            if (id >= below || (withCity && city.find_first_not_of(' ') == std::string::npos)) continue;
            rows.emplace_back(id, std::to_string(id) + "|" + city + "|" + money(rdd::FieldGet(6).asDouble() * 2));
        }
        closeArea(a);
        rdd::DbSelectArea(rt::Usual(int32_t(selected)));
        std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r.second);
        return out;
    }
    std::string current() {
        return std::to_string(rdd::FieldGet(1).toInt64()) + "|" + rdd::FieldGet(2).string() + "|" +
               money(rdd::FieldGet(3).asDouble());
    }
    // Opens through the runtime's open, which raises what the driver reports; null when it fails.
    rdd::WorkArea* openRaising(const std::string& name) {
        rdd::UseAreaArgs args;
        args.newArea = true;
        args.driver = "ZORCDX";
        args.file = name;
        if (!rdd::DbUseArea(args)) return nullptr;
        return rdd::areaRecord(rdd::currentAreaNumber());
    }
    // The rows from the top down, then from the bottom up (reversed back).
    std::pair<std::vector<std::string>, std::vector<std::string>> walk() {
        std::vector<std::string> down, up;
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) down.push_back(current());
        for (rdd::DbGoBottom(); !rdd::Bof(); rdd::DbSkip(-1)) up.push_back(current());
        std::reverse(up.begin(), up.end());
        return {down, up};
    }

    fs::path privateRoot;
};

TEST_F(QueryTables, AQueryFileOpensWalksRefreshesAndCloses) {
    {
        std::ofstream qry(root / "report.qry", std::ios::binary);
        qry << "SELECT ID, CITY, BALANCE * 2\r\nFROM customer WHERE !EMPTY(CITY)";
    }
    connect();
    ZorQrySetParams("ID < 5000000", "ID DESC", "");
    rdd::WorkArea* q = openRemote("REPORT.QRY", "REPORT");
    ASSERT_NE(q, nullptr) << lastRaisedDescription();
    EXPECT_EQ(resultTables(), 1u);
    ASSERT_EQ(q->uiFieldCount, 3u);
    EXPECT_EQ(rdd::FieldName(3), "BALANCE2");
    std::vector<std::string> wanted = expected(5000000);
    ASSERT_GT(wanted.size(), 100u);
    auto [down, up] = walk();
    EXPECT_EQ(down, wanted);
    EXPECT_EQ(up, wanted);
    EXPECT_EQ(rdd::RecCount(), wanted.size());

    // The table changes: a refresh with the parameters collected again shows it.
    rdd::WorkArea* local = openLocal("customer.dbf", "EDIT");
    ASSERT_NE(local, nullptr);
    uint32_t blankCity = 0;
    for (rdd::DbGoTop(); !rdd::Eof() && !blankCity; rdd::DbSkip(1))
        if (rdd::FieldGet(1).toInt64() < 5000000 && rdd::FieldGet(4).string().find_first_not_of(' ') == std::string::npos)
            blankCity = rdd::RecNo();
    ASSERT_NE(blankCity, 0u);
    rdd::DbGoto(rt::Usual(int32_t(blankCity)));
    ASSERT_TRUE(rdd::DbRLock());
    rdd::FieldPut(4, rt::Usual("Zagarolo"));
    rdd::DbUnlock();
    closeArea(local);
    rdd::DbSelectArea(rt::Usual(int32_t(q->uiArea)));
    ZorQrySetParams("ID < 5000000", "ID DESC", "");
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(2101)), ".T.");
    std::vector<std::string> after = expected(5000000);
    EXPECT_EQ(after.size(), wanted.size() + 1);
    auto [down2, up2] = walk();
    EXPECT_EQ(down2, after);
    EXPECT_EQ(up2, after);
    EXPECT_EQ(resultTables(), 1u);  // the old result went with the refresh

    closeArea(q);
    EXPECT_EQ(resultTables(), 0u);
}

TEST_F(QueryTables, ASelectTextOpensAsAReadOnlyTable) {
    connect();
    rdd::SetDeleted(true);
    rdd::WorkArea* q = openRaising("SELECT ID, CITY, BALANCE * 2 FROM customer WHERE ID < 0 ORDERBY ID DESC");
    ASSERT_NE(q, nullptr) << lastRaisedDescription();
    rdd::SetDeleted(false);
    // The oracle without the deleted records, as the client's SET DELETED asked.
    std::vector<std::string> all = expected(0, false);
    std::vector<std::string> deletedIds;
    {
        rdd::WorkArea* a = openLocal("customer.dbf", "DELETED");
        for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1))
            if (rdd::FieldGet(1).toInt64() < 0 && rdd::Deleted())
                deletedIds.push_back(std::to_string(rdd::FieldGet(1).toInt64()));
        closeArea(a);
    }
    ASSERT_FALSE(deletedIds.empty());
    std::erase_if(all, [&](const std::string& row) {
        return std::find(deletedIds.begin(), deletedIds.end(), row.substr(0, row.find('|'))) != deletedIds.end();
    });
    rdd::DbSelectArea(rt::Usual(int32_t(q->uiArea)));
    auto [down, up] = walk();
    EXPECT_EQ(down, all);
    EXPECT_EQ(up, all);
    // Read-only: a write does not reach the result.
    rdd::DbGoTop();
    rdd::FieldPut(2, rt::Usual("changed"));
    rdd::DbCommit();
    EXPECT_EQ(walk().first, all);
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(2101)), ".T.");
    EXPECT_EQ(walk().first, all);
    closeArea(q);
    EXPECT_EQ(resultTables(), 0u);
}

TEST_F(QueryTables, ASelectTextWithDotsAndOfAnyLengthReachesTheServerWhole) {
    connect();
    std::string where = "ID < 0";
    while (where.size() < 400) where += " .AND. BALANCE * 1.5 = BALANCE * 1.5";
    rdd::WorkArea* q = openRaising("SELECT ID, CITY, BALANCE * 2 FROM customer WHERE " + where + " ORDERBY ID DESC");
    ASSERT_NE(q, nullptr) << lastRaisedDescription();
    std::vector<std::string> all = expected(0, false);
    ASSERT_FALSE(all.empty());
    rdd::DbSelectArea(rt::Usual(int32_t(q->uiArea)));
    EXPECT_EQ(walk().first, all);
    closeArea(q);
}

TEST_F(QueryTables, AQueryTheSqlEngineCannotRunFailsTheOpenWithItsMessage) {
    {
        std::ofstream qry(root / "report.qry", std::ios::binary);
        qry << "SELECT ID FROM customer";
    }
    connect();
    struct Case {
        const char* what;
        std::string name;
        const char* group;
        const char* message;
    };
    const Case cases[] = {
        {"not a query", "SELECT FROM customer", "", "The SQL text is not understood: no items are selected"},
        {"a missing table", "SELECT ID FROM nosuch", "", "nosuch"},
        {"a function beyond the allow-list", "SELECT MEMOREAD(NAME) FROM customer", "", "MEMOREAD() is not allowed"},
        {"a grouping", "REPORT.QRY", "CITY", "The SQL engine cannot run the query parameter GROUPBY"},
        {"a missing query file", "NOSUCH.QRY", "", "The query file does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZorQrySetParams("", "", c.group);
        const size_t raised = raisedCount();
        EXPECT_EQ(openRaising(c.name), nullptr);
        EXPECT_EQ(raisedCount(), raised + 1);
        EXPECT_NE(lastRaisedDescription().find(c.message), std::string::npos) << lastRaisedDescription();
        EXPECT_EQ(resultTables(), 0u);
    }
}

}  // namespace
