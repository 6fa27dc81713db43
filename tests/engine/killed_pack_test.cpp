// A zor-engine program killed (SIGKILL, at seeded random moments) while it
// packs a table for a client, the bag marked and perhaps the pack's redo file
// beside the table; then an engine opens the table read-only (shared and
// exclusive in turn) for another client, whose walk of every order, over the
// wire, must equal the order a fresh build gives from the records on disk.
// ZOR_ENGINE_PACK_ROWS and ZOR_ENGINE_PACK_KILLS make a longer run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "engine/login/password_hash.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/macro.h"
#include "table_fixture.h"
#include "zor40/wire/table_format.h"

// Passed to posix_spawn so that the engine program inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;
using tb::fieldSpec;
using tb::sym;
namespace tf = zor40::table;

namespace {

// An unset or empty variable gives the fallback; text with no leading digits gives 0 (strtoul),
// and a value too large for uint32_t is cut to its low 32 bits.
uint32_t fromEnvironment(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? uint32_t(std::strtoul(v, nullptr, 10)) : fallback;
}

// Reads the first 24 bytes; the bag counts as marked only if all 24 were read and any of bytes 16
// to 23 is nonzero. A missing or short file counts as unmarked.
bool markedBag(const fs::path& bag) {
    std::ifstream in(bag, std::ios::binary);
    char header[24] = {};
    in.read(header, sizeof header);
    return in.gcount() == 24 && std::any_of(header + 16, header + 24, [](char c) { return c != 0; });
}

class KilledPack : public tb::TableServerTest {
protected:
    void SetUp() override {
        TableServerTest::SetUp();
        // 6000 rows by default; with every third one deleted, that leaves 2000 deleted records and
        // 4000 for LIVE.
        rows = fromEnvironment("ZOR_ENGINE_PACK_ROWS", 6000);
        // A single user "u" whose password is "p", which the logins in this test use.
        std::ofstream(top / "users") << "u 7 " << engine::hashPassword("p", 1) << "\n";
        // T: ID N(8), NAME C(12); every third record deleted; tags NAME
        // (UPPER(NAME)), ID and LIVE (NAME FOR !DELETED()).
        makeTable("t.dbf", rt::Array{fieldSpec("ID", "N", 8, 0), fieldSpec("NAME", "C", 12, 0)}, [this] {
            for (uint32_t i = 1; i <= rows; ++i) {
                ASSERT_TRUE(rdd::DbAppend());
                rdd::FieldPut(1, rt::Usual(int32_t(i)));
                // Names come from i * 7919 % 10007: i = 1 gives "n7919" and i = 2 gives 15838 %
                // 10007 = 5831, "n5831". This scatters the names against the ID order.
                rdd::FieldPut(2, rt::Usual("n" + std::to_string(i * 7919 % 10007)));
                if (i % 3 == 0) rdd::DbDelete();
            }
            for (auto [tag, key, cond] : {std::tuple{"NAME", "UPPER(NAME)", ""}, std::tuple{"ID", "ID", ""},
                                          std::tuple{"LIVE", "NAME", "!DELETED()"}}) {
                rdd::DbOrderCondInfo c;
                c.abFor = cond;
                // Only a non-empty condition is macro-compiled; *cond is the first character, so
                // "" skips it.
                if (*cond) c.itmCobFor = rt::MacroCompile(cond);
                c.fAdditive = true;
                ASSERT_TRUE(rdd::OrdCondSet(c));
                ASSERT_TRUE(rdd::OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key)));
            }
        });
        // Copies of the freshly built table and index are kept in top, so that restore() can bring
        // back the unpacked table before every round.
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(root / f, top / f);
        startTables();
    }
    void restore() {
        // Overwrites the files the last round's pack may have changed, and removes any redo file
        // that a killed pack left behind, so each round starts from the same state.
        for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(top / f, root / f, fs::copy_options::overwrite_existing);
        fs::remove(root / "t.dbf.pack");
    }

    // The zor-engine program serving the root, its log thrown away; its
    // process id, with `c` logged in to it.
    pid_t startProgram(std::unique_ptr<tb::RawClient>& c) {
        // Up to three spawns, each on a fresh free port, before giving up.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t port = tb::freePort();
            std::vector<std::string> args{ZOR_ENGINE_PROGRAM, "--root", root.string(), "--users", (top / "users").string(),
                                          "--port", std::to_string(port)};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned = posix_spawn(&pid, ZOR_ENGINE_PROGRAM, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            // A failed spawn ends the attempts and falls through to the failure below.
            if (spawned != 0) break;
            // Polls up to 500 times, 10 ms apart (about 5 s), until the program accepts a
            // connection.
            for (int i = 0; i < 500 && !c; ++i) {
                try {
                    c = std::make_unique<tb::RawClient>(port);
                } catch (const std::runtime_error&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (c) {
                loginLI(*c);
                return pid;
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ADD_FAILURE() << "the program never listened";
        // Returns 0, which the caller's ASSERT_GT(pid, 0) stops on.
        return 0;
    }
    // Waits for the program's end: the signal that ended it, 0 when it exited.
    static int ended(pid_t pid) {
        int status = 0;
        // Returns -1 if waitpid does not report this pid.
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // The records of an order as a walk over the wire visits them.
    std::vector<uint32_t> walkOverTheWire(uint16_t id, const char* tag, uint32_t order) {
        // Puts the focus on the given tag; a status other than 0 means the tag was not found.
        rt::Array focus = run(*client, id, rt::Array{sym("SETORDEREX"), rt::Usual(tag), rt::Usual(""), rt::Usual(1)});
        EXPECT_EQ(focus.at(0).toInt64(), 0);
        std::vector<uint32_t> seen;
        rt::Array reply = run(*client, id, rt::Array{sym("GOTOP")});
        // Stops once more than rows records have been seen, so a walk that loops cannot run
        // forever.
        while (reply.at(0).toInt64() == 0 && seen.size() <= rows) {
            rt::Array nav;
            // Element 0 is the status; the rest is copied so that the tf:: reply indices apply to
            // nav.
            for (size_t i = 1; i < reply.size(); ++i) nav.push_back(reply[i]);
            if (nav.at(tf::kReplyFlags).toInt64() & tf::kFlagEof) break;
            // Every reply must name the order that the walk expects, so a reply for another order
            // fails the test.
            EXPECT_EQ(nav.at(tf::kReplyOrder).toInt64(), order);
            for (const rt::Usual& e : nav.at(tf::kReplyBlock).array())
                seen.push_back(uint32_t(e.array().at(tf::kEntryRecno).toInt64()));
            // An empty first block ends the walk here, before seen.back() would be read from an
            // empty vector.
            if (seen.empty()) break;
            // The next block is asked for one step on from the last record seen, within the same
            // order.
            reply = run(*client, id, rt::Array{sym("SKIPFROM"), rt::Usual(int32_t(seen.back())), rt::Usual(1), rt::Usual(int32_t(order))});
        }
        // The walk must end with status 0; a failed move shows here even though the records seen
        // so far are returned.
        EXPECT_EQ(reply.at(0).toInt64(), 0) << "a move failed";
        return seen;
    }

    // The orders a fresh build of NAME, ID and LIVE gives from the records
    // on disk, read locally.
    std::vector<std::vector<uint32_t>> builtFromTheRecords() {
        struct Row {
            uint32_t recno;
            int64_t id;
            std::string name;
            bool deleted;
        };
        std::vector<Row> records;
        {
            rdd::AreaSelection sel(rdd::firstFreeArea());
            rdd::UseAreaArgs args;
            args.file = (root / "t.dbf").string();
            // The records are read shared and read-only, so this open can stand beside the
            // engine's shared open.
            args.shared = true;
            args.readOnly = true;
            EXPECT_TRUE(rdd::DbUseArea(args));
            for (uint32_t r = 1; r <= rdd::RecCount(); ++r) {
                rdd::DbGoto(rt::Usual(int32_t(r)));
                std::string name = rdd::FieldGet(2).string();
                // Names are padded to the field's width of 12, so the keys sort as the stored
                // values with their trailing spaces.
                name.resize(12, ' ');
                records.push_back({r, rdd::FieldGet(1).toInt64(), name, rdd::Deleted()});
            }
            rdd::DbCloseArea();
        }
        auto order = [&](auto key, bool liveOnly) {
            std::vector<Row> rows;
            for (const Row& r : records)
                if (!liveOnly || !r.deleted) rows.push_back(r);
            // stable_sort leaves records with equal keys in record-number order, the order they
            // were read in.
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return key(x) < key(y); });
            std::vector<uint32_t> recnos;
            for (const Row& r : rows) recnos.push_back(r.recno);
            return recnos;
        };
        auto upper = [](std::string s) {
            for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
            return s;
        };
        // NAME sorts by the upper-cased name, ID by the number, and LIVE by the raw name without
        // deleted records, matching the tags built in SetUp.
        return {order([&](const Row& r) { return upper(r.name); }, false), order([](const Row& r) { return r.id; }, false),
                order([](const Row& r) { return r.name; }, true)};
    }

    uint32_t rows = 0;
};

TEST_F(KilledPack, AReadOnlyOpenThroughTheEngineWalksNoStaleOrder) {
    // Without ZOR_ENGINE_PACK_SEED the XOR with 0 keeps the fixed seed, so the kill times repeat
    // from run to run.
    std::mt19937 rng(20250743 ^ fromEnvironment("ZOR_ENGINE_PACK_SEED", 0));
    const uint32_t kills = fromEnvironment("ZOR_ENGINE_PACK_KILLS", 3);
    uint32_t span = 0, marked = 0, redo = 0, opens = 0;
    // kills + 1 rounds: round 0 only measures the pack, and every later round kills the program.
    for (uint32_t round = 0; round <= kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        restore();
        std::unique_ptr<tb::RawClient> packer;
        const pid_t pid = startProgram(packer);
        ASSERT_GT(pid, 0);
        rt::Array opened = openTable(*packer, "t", "T", 1, false);
        ASSERT_EQ(opened.at(0).toInt64(), 0);
        const uint16_t object = uint16_t(opened.at(1).toInt64());
        // The PACK request is sent without waiting for its reply, so the program can be killed
        // while it packs.
        packer->request(tb::makeLong(object, 1 + 4), rt::Array{sym("PACK")});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!markedBag(root / "t.cdx") && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        // The pack's span is timed from the moment the bag is seen marked.
        const auto start = std::chrono::steady_clock::now();
        if (round == 0) {
            // Round 0 measures the pack; the kills fall inside its span.
            ASSERT_EQ(packer->readArray(120000).at(1).array().at(0).toInt64(), 0);
            // The span is kept in microseconds and bounds the random delays of later rounds.
            span = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
            packer.reset();
            ::kill(pid, SIGTERM);
            ended(pid);
            continue;
        }
        // Round 1 kills right after the mark. Later rounds wait a random time up to 90% of the
        // span; for a span of 50000 µs that is 0 to 45000 µs. The +1 keeps the modulus above zero
        // when the span is 0.
        if (round > 1) std::this_thread::sleep_for(std::chrono::microseconds(rng() % (span * 9 / 10 + 1)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // The program must have died of SIGKILL and not finished on its own first.
        ASSERT_EQ(ended(pid), SIGKILL);
        packer.reset();
        marked += markedBag(root / "t.cdx");
        redo += fs::exists(root / "t.dbf.pack");

        // The shared open first: the records on disk are read beside it (a
        // pack left half way is finished by then), and stay for the second.
        std::vector<std::vector<uint32_t>> expected;
        // Shared first, then exclusive, on the same disk state.
        for (bool shared : {true, false}) {
            SCOPED_TRACE(shared ? "read-only shared" : "read-only exclusive");
            rt::Array command{sym("NEW"), sym("RDDSERVER2"), rt::Usual("t"), rt::Usual(shared), rt::Usual(true),
                              rt::Usual("DBFCDX"), rt::Usual(), rt::Usual(2), rt::Usual(false), sym("T")};
            rt::Array r = call(*client, 0, 1, command).at(1).array();
            ASSERT_EQ(r.at(0).toInt64(), 0) << "the read-only open failed";
            ++opens;
            const uint16_t id = uint16_t(r.at(1).toInt64());
            if (shared) expected = builtFromTheRecords();
            const char* tags[] = {"NAME", "ID", "LIVE"};
            // The tags were created in the order NAME, ID, LIVE, so their order numbers are 1, 2
            // and 3.
            for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(walkOverTheWire(id, tags[i], i + 1), expected[i]) << tags[i];
            EXPECT_TRUE(values(*client, id, 1, rt::Array{sym("CLOSE")}).at(0).asLogic());
        }
        // After a failure, no further rounds are run.
        if (HasFailure()) break;
    }
    std::printf("[ engine killed in pack ] %u kills, bag left marked %u times, redo file left %u times; %u read-only "
                "opens through the engine checked\n",
                kills, marked, redo, opens);
    // At least one kill must have left the bag marked; otherwise no kill hit the pack.
    EXPECT_GT(marked, 0u) << "no kill landed inside the pack";
}

}  // namespace
