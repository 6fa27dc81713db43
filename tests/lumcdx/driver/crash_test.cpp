// Processes killed at a random moment, then the table opened again: a writer
// of rows with memos on a shared table (plain and enciphered), a committer of
// transactions that rewrite every row of two tables, a PACK, and a first open
// that builds the automatic tags. Afterwards every committed row is
// there and whole (fields and memo of one version), nothing rolled back or
// half written is live, row ids are distinct, and every automatic tag equals
// one built afresh.
//
// Rounds and seeds: LUMCDX_CRASH_ROUNDS (kills per table, default 3) and
// LUMCDX_CRASH_SEED (default 1) for long runs by hand; the rows of the packed
// table LUMCDX_CRASH_PACK_ROWS (30000), of each committed table
// LUMCDX_CRASH_COMMIT_ROWS (200) and of the first open
// LUMCDX_CRASH_OPEN_ROWS (20000).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "crash_writer.h"
#include "driver_test_support.h"
#include "platform/os/environment.h"
#include "platform/os/file_system.h"
#include "platform/runtime/text.h"

namespace lumtest {
namespace {

constexpr int kDefaultRounds = 3;

int setting(const char* name, int fallback) {
    const std::string text = os::GetEnv(name, "");
    return text.empty() ? fallback : std::stoi(text);
}
int rounds() { return setting("LUMCDX_CRASH_ROUNDS", kDefaultRounds); }
uint32_t seed() { return uint32_t(setting("LUMCDX_CRASH_SEED", 1)); }

void pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Crashes : public LumTest {
protected:
    // Starts the child, lets it run `ms` milliseconds once `started` says so, and kills it.
    void killAfter(std::vector<std::string> args, uint32_t ms, const std::function<bool()>& started) {
        const int pid = startChild(std::move(args));
        for (int tries = 0; !started() && tries < 20000; ++tries) pause(1);
        pause(ms);
        ::kill(pid, SIGKILL);
        int code = 0;
        os::waitProcess(pid, 60000, &code);
    }
    // The row ids: distinct, and one on every row that holds something.
    void expectDistinctIds(const std::string& file, const std::string& where) {
        std::set<int64_t> ids;
        const uint32_t uid = rdd::FieldPos("__ROW_UID");
        const bool deleted = rdd::SetDeleted(false);
        for (uint32_t recno = 1; recno <= rdd::RecCount(); ++recno) {
            ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
            const int64_t id = rdd::FieldGet(uid).toInt64();
            if (id != 0) {
                EXPECT_TRUE(ids.insert(id).second) << where << ": id " << id << " twice (row " << recno << ")";
            }
        }
        rdd::SetDeleted(deleted);
        if (!ids.empty()) {
            EXPECT_GE(int64_t(headerCounter(file)), *ids.rbegin()) << where;
        }
    }
    void dropFreshBag(const std::string& file) {
        rdd::DbCloseAll();
        const std::string fresh = file.substr(0, file.size() - 4) + "F.CDX";
        if (os::fileExists(fresh)) std::filesystem::remove(fresh);
    }
};

// The lines of a writer's log that name a record, with the operations around them.
std::string linesAbout(const std::string& log, uint32_t recno) {
    std::istringstream in(log);
    std::string line, out, op;
    const std::string number = " " + std::to_string(recno);
    while (std::getline(in, line)) {
        if (line.rfind("B", 0) == 0) op = line;
        const bool names = line.size() > 2 && line.compare(1, number.size(), number) == 0 &&
                           (line.size() == number.size() + 1 || line[number.size() + 1] == ' ');
        if (names) out += op + " / " + line + "\n";
    }
    const size_t lastB = log.rfind("\nB");
    return out + "last operation:" + (lastB == std::string::npos ? log : log.substr(lastB));
}

bool matches(const CrashRow& expected, const CrashRow& row) { return expected.live ? row == expected : !row.live; }
bool blank(const CrashRow& row) { return row.live && row.token.empty() && row.val == 0 && row.memoLength == 0; }

TEST_F(Crashes, AKilledWriterLeavesEveryCommittedRowWholeAndNothingElse) {
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    for (const bool keyed : {false, true}) {
        setKey(keyed ? std::optional<std::string_view>("crash key") : std::nullopt);
        const std::string file = path(keyed ? "KEYED.DBF" : "PLAIN.DBF");
        create(file, structure({{"TOKEN", "C", 12, 0}, {"VAL", "N", 8, 0}, {"NOTE", "M", 10, 0}}));
        std::mt19937 random(seed() * 2 + keyed);
        CrashModel before;
        for (int round = 1; round <= rounds(); ++round) {
            const std::string where = std::string(keyed ? "enciphered" : "plain") + ", seed " + std::to_string(seed()) +
                                      ", round " + std::to_string(round);
            const std::string log = path("crash" + std::to_string(keyed) + "-" + std::to_string(round) + ".log");
            killAfter({"crash", file, std::to_string(random()), "r" + std::to_string(round) + "-", "1000000", log},
                      5 + random() % 150, [&] { return os::fileExists(log) && !rddtest::readFile(log).empty(); });
            const std::string written = rddtest::readFile(log);
            ASSERT_EQ(written.find("failed"), std::string::npos) << where << ": the writer failed\n" << log;
            {
                ErrorCapture errors;
                ASSERT_TRUE(open(file, true)) << where << ": error " << errors.lastGenCode() << "\n" << this->log();
            }
            const CrashExpectation expected = readCrashLog(log, before);
            const CrashModel now = scanCrashTable();
            int blanksSeen = 0;
            for (const auto& [recno, row] : now) {
                auto committed = expected.committed.find(recno);
                auto also = expected.alsoAllowed.find(recno);
                bool ok = false;
                if (committed != expected.committed.end()) ok = matches(committed->second, row);
                if (also != expected.alsoAllowed.end())
                    for (const CrashRow& r : also->second) ok = ok || matches(r, row);
                if (committed == expected.committed.end() && also == expected.alsoAllowed.end()) ok = !row.live;
                // An append under way may have made its row and not yet filled it.
                if (!ok && blank(row) &&
                    (committed == expected.committed.end() ||
                     std::count(expected.blankAllowed.begin(), expected.blankAllowed.end(), recno) ||
                     (expected.anyDeletedMayBeBlank && !committed->second.live && blanksSeen++ == 0)))
                    ok = true;
                EXPECT_TRUE(ok) << where << ": row " << recno << (row.live ? " live " : " deleted ") << row.token << " "
                                << row.val << " memo " << (row.memoLength == 0xFFFFFFFF ? "not its token's" : "whole") << "\n"
                                << linesAbout(written, recno);
            }
            for (const auto& [recno, row] : expected.committed) {
                if (row.live) {
                    EXPECT_TRUE(now.count(recno)) << where << ": committed row " << recno << " missing";
                }
            }
            expectDistinctIds(file, where);
            expectTagsAsBuiltAfresh(file, where);
            before = scanCrashTable();
            dropFreshBag(file);
            if (HasFailure()) {
                ADD_FAILURE() << where << " (" << expected.finishedOps << " operations finished before the kill)";
                return;
            }
        }
    }
}

// The rows of a table by token: live ones with their ids, and how many are deleted.
struct TokenRows {
    std::map<std::string, int64_t> live;
    uint32_t deleted = 0;
    uint32_t twice = 0;
};
TokenRows tokenRows() {
    TokenRows out;
    const bool deleted = rdd::SetDeleted(false);
    const uint32_t uid = rdd::FieldPos("__ROW_UID");
    for (uint32_t recno = 1; recno <= rdd::RecCount(); ++recno) {
        rdd::DbGoto(rt::Usual(int32_t(recno)));
        if (rdd::Deleted()) {
            ++out.deleted;
            continue;
        }
        const std::string token(rt::trimView(rdd::FieldGet(1).string()));
        if (!out.live.emplace(token, rdd::FieldGet(uid).toInt64()).second) ++out.twice;
    }
    rdd::SetDeleted(deleted);
    return out;
}

// A commit killed at any moment, its two tables opened again: every row of
// both holds the last transaction whose commit began or the one before it,
// never some of each, and the appended rows are those of the transactions that
// count. Run on a plain and on an enciphered pair.
TEST_F(Crashes, AKilledCommitLeavesItsTransactionWholeOrNotAtAll) {
    const int rows = setting("LUMCDX_CRASH_COMMIT_ROWS", 200);
    std::mt19937 random(seed());
    int finished = 0, cut = 0;
    for (const bool keyed : {false, true}) {
        setKey(keyed ? std::optional<std::string_view>("commit key") : std::nullopt);
        const std::string first = path(keyed ? "KTX1.DBF" : "TX1.DBF"), second = path(keyed ? "KTX2.DBF" : "TX2.DBF");
        for (const std::string& file : {first, second}) {
            createAndOpen(file, structure({{"NAME", "C", 12, 0}, {"VAL", "N", 8, 0}, {"NOTE", "M", 10, 0}}));
            for (int r = 1; r <= rows; ++r) appendRow({rt::Usual(commitName(0)), rt::Usual(0), rt::Usual(commitNote(0))});
            ASSERT_TRUE(rdd::DbCommit());
            rdd::DbCloseAll();
        }
        int held = 0;
        for (int round = 1; round <= rounds(); ++round) {
            const std::string where = std::string(keyed ? "enciphered" : "plain") + ", seed " + std::to_string(seed()) +
                                      ", round " + std::to_string(round);
            const std::string log = path("commits" + std::to_string(keyed) + "-" + std::to_string(round) + ".log");
            killAfter({"commits", first, second, std::to_string(rows), log}, 5 + random() % 150,
                      [&] { return os::fileExists(log) && !rddtest::readFile(log).empty(); });
            // The last transaction whose commit began, and the last that ended
            // (the one the tables held, when the kill came before a commit).
            int begun = held, ended = held;
            std::istringstream lines(rddtest::readFile(log));
            for (std::string kind; lines >> kind;) {
                int n = 0;
                if (kind == "B" && lines >> n) begun = n;
                if (kind == "C" && lines >> n) ended = n;
            }
            cut += os::fileExists(first + ".commit") || os::fileExists(second + ".commit");
            // The rows of an enciphered table are not in clear in its redo file.
            if (keyed && os::fileExists(first + ".commit")) {
                EXPECT_EQ(rddtest::readFile(first + ".commit").find(commitNote(begun)), std::string::npos) << where;
            }
            std::set<int64_t> versions;
            for (const std::string& file : {first, second}) {
                ErrorCapture errors;
                ASSERT_TRUE(open(file, true)) << where << ": error " << errors.lastGenCode() << "\n" << this->log();
                for (int r = 1; r <= rows; ++r) {
                    ASSERT_TRUE(rdd::DbGoto(rt::Usual(r)));
                    const int64_t v = rdd::FieldGet(2).toInt64();
                    versions.insert(v);
                    EXPECT_EQ(std::string(rt::trimView(rdd::FieldGet(1).string())), commitName(int(v))) << where;
                    EXPECT_EQ(rdd::FieldGet(3).string(), commitNote(int(v))) << where << ": row " << r;
                }
                if (file == first) {
                    // Appended rows: one live for each transaction that counts, the others deleted.
                    const int64_t v = *versions.begin();
                    std::set<int64_t> live;
                    const bool hidden = rdd::SetDeleted(false);
                    for (uint32_t r = uint32_t(rows) + 1; r <= rdd::RecCount(); ++r) {
                        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(r))));
                        const int64_t n = rdd::FieldGet(2).toInt64();
                        if (!rdd::Deleted()) {
                            EXPECT_TRUE(live.insert(n).second && n >= 1 && n <= v) << where << ": appended row " << r << " of " << n;
                        }
                    }
                    rdd::SetDeleted(hidden);
                    EXPECT_EQ(live.size(), size_t(v)) << where;
                }
                expectTagsAsBuiltAfresh(file, where);
                dropFreshBag(file);
            }
            EXPECT_EQ(versions.size(), 1u) << where << ": rows of transactions " << *versions.begin() << " and "
                                           << *versions.rbegin() << " side by side (commit " << begun
                                           << " begun, " << ended << " ended)";
            EXPECT_TRUE(*versions.begin() == ended || *versions.begin() == begun) << where << ": transaction "
                                                                                    << *versions.begin();
            EXPECT_FALSE(os::fileExists(first + ".commit") || os::fileExists(second + ".commit")) << where;
            held = int(*versions.begin());
            finished += begun > ended && *versions.begin() == begun;
            if (HasFailure()) return;
        }
    }
    // How often the kill fell inside a commit that the next open finished.
    RecordProperty("cut_commits", cut);
    RecordProperty("finished_by_open", finished);
}

TEST_F(Crashes, AKilledPackLeavesTheTableAsBeforeOrPacked) {
    const int rows = setting("LUMCDX_CRASH_PACK_ROWS", 30000);
    std::mt19937 random(seed());
    for (const bool keyed : {false, true}) {
        setKey(keyed ? std::optional<std::string_view>("pack key") : std::nullopt);
        // Every third row deleted; every fifth with a memo.
        const std::string pristine = path(keyed ? "KPACK.DBF" : "PPACK.DBF");
        createAndOpen(pristine, structure({{"TOKEN", "C", 10, 0}, {"NOTE", "M", 10, 0}}));
        for (int i = 1; i <= rows; ++i) {
            appendRow({rt::Usual("t" + std::to_string(i)), rt::Usual(i % 5 == 0 ? memoText("m" + std::to_string(i), 40) : "")});
            if (i % 3 == 0) {
                ASSERT_TRUE(rdd::DbDelete());
            }
        }
        ASSERT_TRUE(rdd::DbCommit());
        const TokenRows before = tokenRows();
        rdd::DbCloseAll();
        const std::string stem = pristine.substr(0, pristine.size() - 4);
        for (int round = 1; round <= rounds(); ++round) {
            const std::string where = std::string(keyed ? "enciphered" : "plain") + ", seed " + std::to_string(seed()) +
                                      ", round " + std::to_string(round);
            const std::string file = path("PACKED.DBF");
            for (const char* ext : {".DBF", ".FPT", ".CDX"})
                std::filesystem::copy_file(stem + ext, path(std::string("PACKED") + ext),
                                           std::filesystem::copy_options::overwrite_existing);
            const std::string ready = path("packing" + std::to_string(keyed) + "-" + std::to_string(round));
            killAfter({"pack", file, ready}, 5 + random() % 46, [&] { return os::fileExists(ready); });
            {
                ErrorCapture errors;
                ASSERT_TRUE(open(file)) << where << ": error " << errors.lastGenCode() << "\n" << log();
            }
            const TokenRows now = tokenRows();
            EXPECT_EQ(now.twice, 0u) << where;
            EXPECT_EQ(now.live, before.live) << where << ": every live row once, with its id";
            EXPECT_TRUE(now.deleted == before.deleted || now.deleted == 0) << where << ": " << now.deleted << " deleted";
            expectDistinctIds(file, where);
            expectTagsAsBuiltAfresh(file, where);
            dropFreshBag(file);
            if (HasFailure()) return;
        }
    }
}

// A first open builds the automatic tags of a table without them; killed at
// any moment, it leaves a table whose next open builds them (again).
TEST_F(Crashes, AKilledFirstOpenLeavesTheTagsToBeBuiltAgain) {
    const int rows = setting("LUMCDX_CRASH_OPEN_ROWS", 20000);
    std::mt19937 random(seed());
    const std::string pristine = filledTable("FIRST.DBF", rows, "NAME", 12, "row ");
    const std::string file = path("OPENED.DBF");
    // How long a whole first open takes here, to kill within it.
    std::filesystem::copy_file(pristine, file, std::filesystem::copy_options::overwrite_existing);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(finishChild(startChild({"open", file}), 120000), 0);
    const uint32_t span = uint32_t(std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    for (int round = 1; round <= rounds(); ++round) {
        const std::string where = "seed " + std::to_string(seed()) + ", round " + std::to_string(round);
        std::filesystem::remove(path("OPENED.CDX"));
        std::filesystem::copy_file(pristine, file, std::filesystem::copy_options::overwrite_existing);
        killAfter({"open", file}, random() % span, [] { return true; });
        {
            ErrorCapture errors;
            ASSERT_TRUE(open(file, true)) << where << ": error " << errors.lastGenCode() << "\n" << log();
        }
        EXPECT_EQ(rdd::OrdKeyCount(rt::Usual("LUMUID_KEY")).toInt64(), rows) << where;
        expectDistinctIds(file, where);
        expectTagsAsBuiltAfresh(file, where);
        dropFreshBag(file);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace lumtest
