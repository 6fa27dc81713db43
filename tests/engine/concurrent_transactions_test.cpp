// Transactions of several sessions at once in one engine, each session a
// client of its own on a thread of its own, on one shared table or each on a
// table of its own, with the local table driver laid over the served tables
// (tables of its own, with hidden row columns, lock tracking and triggers),
// and each session closing and opening its table now and then.
// Every transaction locks rows, adds 1 to their AMT as read under the lock,
// appends a row or two, and commits (now and then rolls back). Afterwards:
// the sum of the AMT columns is the number of increments committed (no update
// lost, none of a rolled-back transaction kept), the appended rows left
// undeleted are exactly those of committed transactions, and every tag walks
// every record once, in key order, with the key each record has.
//
// ZOR_TXN_ROUNDS sets the transactions per session (default 60).
#include <algorithm>
#include <atomic>
#include <fstream>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "lumcdx/driver/area_state.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/registry.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/text.h"
#include "table_fixture.h"
#include "tag_check.h"
#include "zor40/wire/table_format.h"

using tb::fieldSpec;
using tb::sym;
namespace tf = zor40::table;

namespace {

constexpr int32_t kTxBegin = 2500, kTxCommit = 2501, kTxRollBack = 2502;
constexpr int kRows = 40;  // rows every table starts with; the increments go to them

// Scripts that keep a static and build texts, as triggers do.
const char kScripts[] =
    "[BE]\r\n1=FUNCTION BE(nArea)\r\n2=STATIC n := 0\r\n3=LOCAL c := \"e\" + Str(nArea)\r\n"
    "4=n := n + Len(c) + TxnTriggerRan()\r\n5=RETURN 0\r\n"
    "[AE]\r\n1=FUNCTION AE(nArea)\r\n2=LOCAL c := Upper(\"after \" + Str(nArea, 4))\r\n3=RETURN Len(c)\r\n"
    "[AI]\r\n1=FUNCTION AI(nArea)\r\n2=STATIC n := 0\r\n3=n := n + TxnTriggerRan()\r\n4=RETURN n\r\n";

// How many times the triggers above ran, in every session.
std::atomic<int64_t> triggerRuns{0};

int rounds() {
    const char* env = std::getenv("ZOR_TXN_ROUNDS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 60;
}

// What one session did that stuck.
struct Ledger {
    int64_t increments = 0;             // committed +1s
    std::set<std::string> appended;     // names of the rows its committed transactions appended
    int commits = 0, rollbacks = 0, refusals = 0;
    std::string failure;                // the first thing that went wrong, for the report
};

class ConcurrentTransactions : public tb::TableServerTest {
protected:
    std::string settings = "[MAIN]\r\nTrackRecordLocks=1\r\n";

    void SetUp() override {
        TableServerTest::SetUp();
        ASSERT_NE(rdd::loadDriver("LUMCDX"), nullptr) << "the local table driver is linked into this test";
        static const bool registered = [] {
            rt::registerFunction("ENGINETEST", "TxnTriggerRan", [](rt::Args) {
                triggerRuns.fetch_add(1);
                return rt::Usual(1);
            });
            return true;
        }();
        (void)registered;
        triggerRuns = 0;
    }
    // A table of the local driver (its hidden row columns, __ROW_LOCK among
    // them, and automatic tags) under triggers that keep script state.
    void makeStock(const std::string& name) {
        lumcdx::driver::moduleState().trackLocks = true;
        rdd::AreaSelection sel(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbCreate((root / (name + ".dbf")).string(),
                                  rt::Usual(rt::Array{fieldSpec("NAME", "C", 12, 0), fieldSpec("AMT", "N", 8, 0)}),
                                  "LUMCDX", true, false, "MADE"));
        for (int i = 1; i <= kRows; ++i) {
            ASSERT_TRUE(rdd::DbAppend());
            rdd::FieldPut(1, rt::Usual("row" + std::to_string(i)));
            rdd::FieldPut(2, rt::Usual(0));
        }
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("UPPER(NAME)")));
        ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual("AMT"), rt::Usual("STR(AMT,8)+NAME")));
        rdd::DbCloseArea();
        lumcdx::driver::moduleState().trackLocks = false;
        settings += "[" + rt::upper(name) + ".DBF]\r\nTriggerBeforeEdit=BE\r\nTriggerAfterEdit=AE\r\n"
                    "TriggerAfterInsert=AI\r\n";
        std::ofstream((root / "lumcdx-settings.db").string(), std::ios::binary) << settings << kScripts;
    }

    // One session's work: `rounds` transactions on `table`, seeded by `seed`.
    void work(int session, const std::string& table, uint32_t seed, int count, Ledger& ledger) {
        try {
            tb::RawClient c(port());
            loginLI(c);
            uint16_t object = 0;
            // Now and then the table closes and opens again: opens meet the others' work.
            auto reopen = [&] {
                if (object) {
                    run(c, object, rt::Array{sym("CLOSE")});
                    run(c, object, rt::Array{sym("AXIT")});
                }
                rt::Array opened = openTable(c, table, "STOCK", 1);
                if (opened.at(0).toInt64() != 0) throw std::runtime_error("the table did not open");
                object = uint16_t(opened.at(1).toInt64());
            };
            reopen();
            std::mt19937 rng(seed);
            auto infoEx = [&](int32_t code) {
                rt::Array r = run(c, object, rt::Array{sym("INFOEX"), rt::Usual(code), rt::Usual(), rt::Usual(1)});
                if (r.at(0).toInt64() != 0) throw std::runtime_error("INFOEX " + std::to_string(code) + " failed");
                return r.at(1);
            };
            for (int n = 0; n < count; ++n) {
                if (n % 8 == 7) reopen();
                infoEx(kTxBegin);
                std::set<int32_t> locked;
                int64_t increments = 0;
                std::vector<std::string> names;
                bool refused = false;
                const int updates = 1 + int(rng() % 3);
                for (int u = 0; u < updates && !refused; ++u) {
                    const int32_t recno = 1 + int32_t(rng() % kRows);
                    rt::Array lock = run(c, object, rt::Array{sym("RLOCK"), rt::Usual(recno), rt::Usual(false)});
                    if (lock.at(0).toInt64() != 0) throw std::runtime_error("RLOCK failed");
                    if (!lock.at(1 + tf::kReplyResult).asLogic()) {
                        refused = true;  // another session's transaction has it
                        break;
                    }
                    locked.insert(recno);
                    std::string image = lock.at(1 + tf::kReplyBlock)
                                            .array()
                                            .at(0)
                                            .array()
                                            .at(tf::kEntryData)
                                            .array()
                                            .at(tf::kDataImage)
                                            .string();
                    const int64_t amt = std::atoll(image.substr(1 + 12, 8).c_str());
                    rt::Array changes{rt::Usual(rt::Array{rt::Usual(2), rt::Usual(int32_t(amt + 1))})};
                    rt::Array w = run(c, object, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(recno),
                                                           rt::Usual(false), rt::Usual(changes), rt::Usual()});
                    if (w.at(0).toInt64() != 0) throw std::runtime_error("COMMIT of an update failed");
                    ++increments;
                }
                const int appends = refused ? 0 : int(rng() % 3);
                for (int k = 0; k < appends; ++k) {
                    std::string name = "s" + std::to_string(session) + "-" + std::to_string(n) + "-" + std::to_string(k);
                    rt::Array changes{rt::Usual(rt::Array{rt::Usual(1), rt::Usual(name)}),
                                      rt::Usual(rt::Array{rt::Usual(2), rt::Usual(int32_t(-1))})};
                    rt::Array w = run(c, object, rt::Array{sym("COMMIT"), rt::Usual(""), rt::Usual(0), rt::Usual(true),
                                                           rt::Usual(changes), rt::Usual()});
                    if (w.at(0).toInt64() != 0) throw std::runtime_error("COMMIT of an append failed");
                    names.push_back(name);
                }
                if (refused || rng() % 8 == 0) {
                    infoEx(kTxRollBack);
                    refused ? ++ledger.refusals : ++ledger.rollbacks;
                } else if (infoEx(kTxCommit).asLogic()) {
                    ledger.increments += increments;
                    ledger.appended.insert(names.begin(), names.end());
                    ++ledger.commits;
                } else {
                    // A commit that could not lock keeps the transaction open: it is rolled back.
                    infoEx(kTxRollBack);
                    ++ledger.refusals;
                }
                // The locks were the transaction's; they are gone with it.
                run(c, object, rt::Array{sym("UNLOCK"), rt::Usual(), rt::Usual(1)});
            }
            run(c, object, rt::Array{sym("CLOSE")});
        } catch (const std::exception& e) {
            ledger.failure = std::string("session ") + std::to_string(session) + ": " + e.what();
        }
    }

    // The table as the file holds it, against what the sessions say they
    // committed; read through the local driver, whose automatic tags ask it
    // for the row stamps.
    void checkTable(const std::string& table, const std::vector<Ledger*>& ledgers) {
        SCOPED_TRACE(table);
        rdd::AreaSelection sel(rdd::firstFreeArea());
        ASSERT_TRUE(rdd::DbUseArea(true, "LUMCDX", (root / (table + ".dbf")).string(), "CHECK", false, true));
        int64_t increments = 0, sum = 0;
        std::set<std::string> appended, kept;
        for (Ledger* l : ledgers) {
            increments += l->increments;
            appended.insert(l->appended.begin(), l->appended.end());
        }
        rdd::OrdSetFocus(rt::Usual(0));
        const uint32_t last = rdd::LastRec();
        for (uint32_t r = 1; r <= last; ++r) {
            rdd::DbGoto(rt::Usual(int32_t(r)));
            const std::string name(rt::rtrimView(rdd::FieldGet(1).str()));
            if (r <= uint32_t(kRows))
                sum += rdd::FieldGet(2).toInt64();
            else if (!rdd::Deleted())
                kept.insert(name);
        }
        EXPECT_EQ(sum, increments) << "the AMT columns hold another number of increments than were committed";
        EXPECT_EQ(kept, appended) << "the undeleted appended rows are not those of the committed transactions";
        // Every tag: each record once, keys in order, each the key its record has.
        tb::expectTagsMatchRecords(2);
        rdd::DbCloseArea();
    }

    void runCase(int sessions, bool oneTable) {
        SCOPED_TRACE(std::to_string(sessions) + (oneTable ? " sessions on one table" : " sessions on tables of their own"));
        for (int s = 0; s < (oneTable ? 1 : sessions); ++s) makeStock("stock" + std::to_string(s));
        startTables();
        const int count = rounds();
        std::vector<Ledger> ledgers(static_cast<size_t>(sessions));
        std::vector<std::thread> threads;
        for (int s = 0; s < sessions; ++s)
            threads.emplace_back([&, s] {
                work(s, "stock" + std::to_string(oneTable ? 0 : s), 1000u * uint32_t(sessions) + uint32_t(s), count,
                     ledgers[size_t(s)]);
            });
        for (std::thread& t : threads) t.join();
        int commits = 0;
        for (const Ledger& l : ledgers) {
            EXPECT_EQ(l.failure, "");
            commits += l.commits;
        }
        EXPECT_GT(commits, 0);
        EXPECT_GT(triggerRuns.load(), 0) << "the triggers ran";
        if (oneTable) {
            std::vector<Ledger*> all;
            for (Ledger& l : ledgers) all.push_back(&l);
            checkTable("stock0", all);
        } else {
            for (int s = 0; s < sessions; ++s) checkTable("stock" + std::to_string(s), {&ledgers[size_t(s)]});
        }
    }
};

TEST_F(ConcurrentTransactions, TwoSessionsOnOneTable) { runCase(2, true); }
TEST_F(ConcurrentTransactions, FourSessionsOnOneTable) { runCase(4, true); }
TEST_F(ConcurrentTransactions, TwoSessionsOnTablesOfTheirOwn) { runCase(2, false); }
TEST_F(ConcurrentTransactions, FourSessionsOnTablesOfTheirOwn) { runCase(4, false); }

}  // namespace
