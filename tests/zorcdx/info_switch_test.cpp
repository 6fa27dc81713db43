// The snapshot and query-refresh information codes (2010, 2011, 2101) as one
// table against the engine, the switch that a snapshot request posts to the
// service window, a 10,000-record table with memos and orders switched to its
// copy on a chosen order and record, the remote table kept when the copy
// cannot take the area's place, transactions on a remote table and on its
// copy, and ZorDbLocate.
#include "driver_fixture.h"
#include "platform/os/message_queue.h"
#include "platform/os/path_map.h"
#include "platform/os/registry_store.h"
#include "zorcdx/extensions/queries.h"
#include "zorcdx/extensions/server_eval.h"
#include "zorcdx/extensions/snapshots.h"
#include "zorcdx/extensions/transactions.h"

namespace {

using zct::DriverTest;
using namespace zorcdx;
namespace fs = std::filesystem;

// Builds one row of a table structure in the order DbCreate reads it: name, type, length and
// decimals, for example {"ID", "N", 8, 0}.
rt::Usual field(const char* name, const char* type, int len, int dec) {
    return rt::Usual(rt::Array{rt::Usual(name), rt::Usual(type), rt::Usual(len), rt::Usual(dec)});
}

// Each test connects on its own, so a case can set the ping rule or build its table before the
// driver is reached.
class InfoSwitch : public DriverTest {
protected:
    // The ping rule made certain: a limit no loopback round trip can pass, or
    // one that every round trip passes.
    void ping(bool slow) {
        // Clearing the stored ping answer makes the next decision measure again under the limit
        // set below, instead of reusing the previous case's result.
        driver().pingResult = rt::Usual();
        // Slow means a 1 ms limit against a 5 ms reply latency, so every round trip fails the
        // rule. Fast means a 1,000,000 ms limit with no latency, so every round trip passes.
        os::registrySetInt(kRegistrySection, "OfflineTablesUpToMs", slow ? 1 : 1000000);
        server->instruments().setReplyLatency(slow ? 5 : 0);
    }
    // Reads a field by name and returns it as text. Character fields come back padded to their
    // width, which is why the expected names below end in blanks.
    std::string value(const char* name) { return zor40::valueText(rdd::FieldGet(rdd::FieldPos(name))); }
    // Joins the named fields' texts with a "|" after each one, so two rows compare equal only when
    // every field matches in order.
    std::string fieldsOf(std::initializer_list<const char*> names) {
        std::string out;
        for (const char* n : names) out += value(n) + "|";
        return out;
    }
};

TEST_F(InfoSwitch, SnapshotAndQueryRefreshCodes) {
    connect();
    // The customer table and its memo are copied under a ".qry.dbf" name so that the last part of
    // the test can open it as a query table.
    fs::copy_file(root / "customer.dbf", root / "sales.qry.dbf");
    fs::copy_file(root / "customer.fpt", root / "sales.qry.fpt");
    struct Case {
        const char* what;
        const char* table;
        uint32_t code;
        bool slow;
        rt::Usual value;
        bool answer;
        bool switched;
    };
    // The cases show that with a fast ping only an explicit TRUE answers .T. and switches. With a
    // slow ping the code answers .T. and switches even when given FALSE or nothing. An empty table
    // never switches, even when asked to.
    const Case cases[] = {
        {"fast ping, no value", "CUSTOMER", 2010, false, {}, false, false},
        {"fast ping, TRUE", "CUSTOMER", 2010, false, rt::Usual(true), true, true},
        {"fast ping, FALSE", "CUSTOMER", 2011, false, rt::Usual(false), false, false},
        {"slow ping, no value", "CUSTOMER", 2011, true, {}, true, true},
        {"slow ping, FALSE", "CUSTOMER", 2010, true, rt::Usual(false), true, true},
        {"an empty table, TRUE", "EMPTY", 2010, false, rt::Usual(true), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ping(c.slow);
        // The alias SNAP is given so that the test can check, after the switch, that the copy took
        // the same alias.
        rdd::WorkArea* a = openRemote(c.table, "SNAP");
        ASSERT_NE(a, nullptr);
        const uint32_t area = a->uiArea;
        // Record 7 is used when the table has more than 7 records, and 0 otherwise (the empty
        // table). The switched cases then expect the copy to stand on record 7.
        rdd::DbGoto(rt::Usual(int32_t(a->lRecCount > 7 ? 7 : 0)));
        // These request counts are taken before the call, so the checks below measure only what
        // this DbInfo call sent.
        const size_t pings = recorded("PINGPONG").size(), zips = recorded("_ZIPAREAFILES2").size();
        EXPECT_EQ(zor40::valueText(rdd::DbInfo(c.code, c.value)), c.answer ? ".T." : ".F.");
        // The switch waits for the service window's message.
        EXPECT_EQ(rdd::RddName(), "ZORCDX");
        // An answer of .T. sent exactly one _ZIPAREAFILES2 request and an answer of .F. sent none.
        EXPECT_EQ(recorded("_ZIPAREAFILES2").size() - zips, c.answer ? 1u : 0u);
        // For the empty table not even a PINGPONG round trip was made.
        if (std::string(c.table) == "EMPTY") { EXPECT_EQ(recorded("PINGPONG").size(), pings); }
        // Pumping the message queue delivers the posted switch. Only after this does the area
        // change driver, and it keeps its area number.
        os::DoEvents();
        EXPECT_EQ(rdd::currentAreaNumber(), area);
        EXPECT_EQ(rdd::RddName(), c.switched ? "LUMCDX" : "ZORCDX");
        if (c.switched) {
            EXPECT_EQ(rdd::Alias(), "SNAP");
            EXPECT_EQ(rdd::RecNo(), 7u);
        }
        // Each case closes its area so that the next case opens the table afresh under its own
        // ping rule.
        rdd::DbCloseArea();
    }
    // The ping rule is put back to fast so that the query-table checks below cannot be switched.
    ping(false);

    // A query table: the collected parameters and its name travel with the refresh.
    rdd::WorkArea* q = openRemote("sales.qry.dbf", "SALES");
    ASSERT_NE(q, nullptr);
    // Record 12 is the number the refresh is expected to carry as its fourth element.
    rdd::DbGoto(rt::Usual(12));
    // After code 2101 the collected parameters are used up: the getter answers ";", the refresh
    // state is back to 0, and the area stays on record 12.
    ZorQrySetParams("ID<3", "", "");
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(2101)), ".T.");
    EXPECT_EQ(__ZorQryGetParams(), ";");
    EXPECT_EQ(info(q).nQryRefreshState, 0u);
    EXPECT_EQ(rdd::RecNo(), 12u);
    // In the last INFOEX command, element 1 is the code, element 2 is the parameter text (the
    // WHERE clause plus "TABLE=" and the table symbol's name), and element 3 is the record number.
    std::vector<engine::RecordedRequest> sent = recorded("INFOEX");
    ASSERT_FALSE(sent.empty());
    const rt::Array& refresh = sent.back().command;
    ASSERT_GE(refresh.size(), 4u);
    EXPECT_EQ(zor40::valueText(refresh.at(1)), "2101");
    EXPECT_EQ(zor40::valueText(refresh.at(2)), "WHERE=ID<3;TABLE=" + std::string(q->symTable.name()) + ";");
    EXPECT_EQ(zor40::valueText(refresh.at(3)), "12");
    // A value given is sent as it is; a plain table's refresh with none sends none.
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(2101, rt::Usual("WHERE=ID>0;"))), ".T.");
    // A value passed to DbInfo replaces the collected text outright; no TABLE= part is added.
    EXPECT_EQ(zor40::valueText(recorded("INFOEX").back().command.at(2)), "WHERE=ID>0;");
    rdd::DbCloseArea();
    // CUSTOMER is a plain table, so a refresh with no value sends NIL as element 2 (checked
    // below).
    ASSERT_NE(openRemote("CUSTOMER"), nullptr);
    EXPECT_EQ(zor40::valueText(rdd::DbInfo(2101)), ".T.");
    EXPECT_EQ(zor40::valueText(recorded("INFOEX").back().command.at(2)), "NIL");
}

// The table is built with the local DBFCDX driver before connecting, so the server and the copy
// read the same file.
TEST_F(InfoSwitch, ATenThousandRecordTableSwitchesOnItsOrderAndRecord) {
    {
        // The build runs in a free area inside its own block, and that area is closed before
        // connect() runs.
        rdd::AreaSelection selection(rdd::firstFreeArea());
        rt::Usual st(rt::Array{field("ID", "N", 8, 0), field("NAME", "C", 20, 0), field("NOTE", "M", 10, 0)});
        ASSERT_TRUE(rdd::DbCreate((root / "tenk.dbf").string(), st, "DBFCDX", true, false, "TENK"));
        for (uint32_t i = 1; i <= 10000; ++i) {
            rdd::DbAppend();
            rdd::FieldPut(1, rt::Usual(int32_t(i)));
            // Names are scattered by multiplying by 7919 modulo 10000, so the NAME order differs
            // from record order. For example, record 2 gets "N5838" because 2*7919 = 15838.
            rdd::FieldPut(2, rt::Usual("N" + std::to_string((i * 7919u) % 10000)));
            // Every third record gets a memo of 20 + i%700 copies of one letter. For example,
            // record 3 gets 23 'd' characters. This mixes memos of many lengths with empty ones.
            if (i % 3 == 0) rdd::FieldPut(3, rt::Usual(std::string(20 + i % 700, char('a' + i % 26))));
        }
        // Two tags, ID and NAME on UPPER(NAME). The additive condition keeps the first tag when
        // the second is created.
        for (auto [tag, key] : {std::pair{"ID", "ID"}, std::pair{"NAME", "UPPER(NAME)"}}) {
            rdd::DbOrderCondInfo c;
            // Without fAdditive, the second OrdCreate would replace the open ID order instead of
            // adding to it.
            c.fAdditive = true;
            rdd::OrdCondSet(c);
            ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key)));
        }
        rdd::DbCloseArea();
    }
    connect();
    rdd::WorkArea* a = openRemote("TENK", "TENK");
    ASSERT_NE(a, nullptr);
    // NAME becomes order 2, and record 9999 sits somewhere in the middle of that order rather than
    // at its end.
    rdd::OrdSetFocus(rt::Usual("NAME"));
    rdd::DbGoto(rt::Usual(9999));
    const uint32_t order = rdd::OrdNumber();
    ASSERT_EQ(order, 2u);
    std::string server;
    // Five rows are read along the NAME order from the server; the skip runs after each read.
    // DbSkip(-5) then returns to record 9999 before the switch.
    for (int i = 0; i < 5; ++i, rdd::DbSkip(1)) server += fieldsOf({"ID", "NAME", "NOTE"});
    rdd::DbSkip(-5);
    ASSERT_EQ(rdd::RecNo(), 9999u);

    // MoveLocal switches the selected area to its local copy. The checks require that the driver,
    // alias, order number, record and record count all carry over.
    ASSERT_TRUE(MoveLocal(0));
    EXPECT_EQ(rdd::RddName(), "LUMCDX");
    EXPECT_EQ(rdd::Alias(), "TENK");
    EXPECT_EQ(rdd::OrdNumber(), order);
    EXPECT_EQ(rdd::RecNo(), 9999u);
    EXPECT_EQ(rdd::LastRec(), 10000u);
    std::string local;
    for (int i = 0; i < 5; ++i, rdd::DbSkip(1)) local += fieldsOf({"ID", "NAME", "NOTE"});
    // The same five rows read from the copy, memos included, must match what the server gave.
    EXPECT_EQ(local, server);
}

TEST_F(InfoSwitch, AFailedFinalOpenLeavesTheRemoteAreaOnItsRecord) {
    connect();
    rdd::WorkArea* a = openRemote("CUSTOMER", "CUST");
    ASSERT_NE(a, nullptr);
    const uint32_t area = a->uiArea;
    // The order, record and field texts taken here are what the area must still show once the
    // failed switch is undone.
    rdd::OrdSetFocus(rt::Usual("NAME"));
    const uint32_t order = rdd::OrdNumber();
    rdd::DbGoto(rt::Usual(42));
    const std::string before = fieldsOf({"ID", "NAME", "NOTE"});
    // The copy passes the trial open, then vanishes before it takes the area.
    std::string copy;
    auto previous = setBeforeFinalOpen([&] {
        std::error_code ec;
        for (const char* ext : {".dbf", ".DBF"}) fs::remove(fs::path(copy).replace_extension(ext), ec);
    });
    // The snapshot file name is stored in the area's info as the switch expects, then mapped to a
    // local path for the hook.
    info(a).cSnapshotFile = __TableSnapshot2(area);
    ASSERT_FALSE(info(a).cSnapshotFile.empty());
    copy = os::mapPath(info(a).cSnapshotFile);
    // Copy2LocalTable still returns 1 here, so the failure shows only in the area itself, which
    // stays on ZORCDX with its alias, order, record and fields.
    EXPECT_EQ(Copy2LocalTable(serviceWindow(), kSnapshotMessage, area, 0), 1);
    setBeforeFinalOpen(previous);
    EXPECT_EQ(rdd::currentAreaNumber(), area);
    ASSERT_TRUE(rdd::Used());
    EXPECT_EQ(rdd::RddName(), "ZORCDX");
    EXPECT_EQ(rdd::Alias(), "CUST");
    EXPECT_EQ(rdd::OrdNumber(), order);
    EXPECT_EQ(rdd::RecNo(), 42u);
    EXPECT_EQ(fieldsOf({"ID", "NAME", "NOTE"}), before);
    // A skip that is not at EOF shows that the remote table is still working after the failed
    // switch.
    rdd::DbSkip(1);
    EXPECT_FALSE(rdd::Eof());
    EXPECT_NE(driverLog().find("the remote table is back"), std::string::npos);
}

TEST_F(InfoSwitch, TransactionsOnARemoteTableAndOnItsCopy) {
    connect();
    rdd::WorkArea* a = openRemote("EDITED", "ED");
    ASSERT_NE(a, nullptr);
    rdd::DbGoto(rt::Usual(3));
    const std::string old = value("NAME");
    // Each write locks the record, puts NAME, and calls GoCold so the change reaches the server
    // inside the open transaction.
    auto write = [&](const char* name) {
        ASSERT_TRUE(rdd::RLock());
        rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual(name));
        ASSERT_EQ(rdd::dispatch<rdd::Slot::GoCold>(a), rdd::SUCCESS);
    };
    // StCount is the transaction count: 0 before StBegin, 1 inside, and 0 again after a rollback
    // or commit.
    EXPECT_EQ(StCount(), 0);
    StBegin();
    EXPECT_EQ(StCount(), 1);
    // Beginning a transaction on a remote area sends an INFOEX whose code element is 2503.
    EXPECT_EQ(recorded("INFOEX").back().command.at(1).toInt64(), 2503);
    write("ROLLED BACK");
    EXPECT_EQ(value("NAME"), "ROLLED BACK         ");
    StRollBack();
    EXPECT_EQ(StCount(), 0);
    // The rollback leaves the area on record 3 and puts back the name it had before.
    EXPECT_EQ(rdd::RecNo(), 3u);
    EXPECT_EQ(value("NAME"), old);

    StBegin();
    write("COMMITTED");
    EXPECT_TRUE(StCommit());
    EXPECT_EQ(StCount(), 0);
    EXPECT_EQ(value("NAME"), "COMMITTED           ");
    // A local area on the same file shows that the commit reached the table on disk, not just the
    // remote area's buffer.
    rdd::WorkArea* oracle = openLocal("edited.dbf", "ORACLE");
    ASSERT_NE(oracle, nullptr);
    rdd::DbGoto(rt::Usual(3));
    EXPECT_EQ(value("NAME"), "COMMITTED           ");
    rdd::DbCloseArea();

    // The copy's transactions are the local driver's, and leave the server's table alone.
    rdd::DbSelectArea(rt::Usual("ED"));
    // The area is switched to its copy, so StBegin and StRollBack below act through the local
    // driver.
    ASSERT_TRUE(MoveLocal(0));
    StBegin();
    EXPECT_EQ(StCount(), 1);
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual("LOCAL ONLY"));
    // DbCommit inside the transaction does not end it. The rollback then undoes LOCAL ONLY on the
    // copy, which still shows the committed name.
    rdd::DbCommit();
    StRollBack();
    EXPECT_EQ(StCount(), 0);
    EXPECT_EQ(value("NAME"), "COMMITTED           ");
}

TEST_F(InfoSwitch, LocateWritesFirstAndFindsFromTheTop) {
    connect();
    rdd::WorkArea* oracle = openLocal("customer.dbf", "ORACLE");
    ASSERT_NE(oracle, nullptr);
    EXPECT_FALSE(ZorDbLocate(rt::Usual("ID = 0")));  // not a remote area
    rdd::WorkArea* a = openRemote("CUSTOMER", "CUST");
    ASSERT_NE(a, nullptr);
    // The search starts from record 2500, yet ID = 0 is found at record 17, which shows that the
    // search starts from the top and not from the current record.
    rdd::DbGoto(rt::Usual(2500));
    struct Case {
        const char* condition;
        bool found;
        uint32_t recno;
    };
    // The last case is not found: the area ends past the last of 3000 records, on record 3001,
    // with EOF set.
    const Case cases[] = {
        {"ID = 0", true, 17},
        {"RECNO() > 2998", true, 2999},
        {"ID = -123456789", false, 3001},
    };
    // The cases run one after another on the same area, each starting wherever the previous one
    // left it.
    for (const Case& c : cases) {
        EXPECT_EQ(ZorDbLocate(rt::Usual(c.condition)), c.found) << c.condition;
        EXPECT_EQ(rdd::RecNo(), c.recno) << c.condition;
        EXPECT_EQ(rdd::Eof(), !c.found) << c.condition;
    }
    // A condition that is not text answers false.
    EXPECT_FALSE(ZorDbLocate(rt::Usual(7)));
    // A pending change reaches the server before it looks.
    rdd::DbGoto(rt::Usual(9));
    // The change to record 9 is locked but not committed. Locate still finds it at record 9, so
    // the pending write went to the server first.
    ASSERT_TRUE(rdd::RLock());
    rdd::FieldPut(rdd::FieldPos("CITY"), rt::Usual("Nowhere At All"));
    EXPECT_TRUE(ZorDbLocate(rt::Usual("CITY = 'Nowhere At All'")));
    EXPECT_EQ(rdd::RecNo(), 9u);
    EXPECT_EQ(value("CITY"), "Nowhere At All      ");
}

}  // namespace
