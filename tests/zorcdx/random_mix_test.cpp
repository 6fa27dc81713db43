// A seeded mix of everything users do to a shared table, remote against local:
// several client processes (mix_client) share one table, each with an area of
// the served table through the remote driver and an area of one shared copy
// through the local driver, and every step a user takes runs on both of its
// areas (skips, seeks, go-tos, order changes anywhere, writes that move keys,
// values of another type, F fields, memo edits, appends, deletes, recalls,
// filters and scopes, SET DELETED changed and sent to the server, refreshes
// and transactions anywhere (at end of file too), file locks after seeks and
// held across steps, writes, deletes and skips of 0 at end of file, seeks and
// scopes in natural order; appends that another's file lock refuses; key
// positions: OrdKeyGoto, OrdKeyNo, OrdKeyCount; filters given as a codeblock
// alone; relations into a child table, by key into its order, by a text into
// its natural order and by record number, with appends in the parent; tags
// made, ascending and descending, and destroyed by one user while the others
// have the table open). After every step
// the two areas of the user show the same results, errors, flags, record and
// values (and those of the child while a relation is set). Another user's
// write reaches a user as a refresh makes it (its
// remote area's caches hold what they read until then): a user refreshes before
// its next step after another wrote. At the end the two files hold the same
// records field for field, the same tags and the same key order in every tag.
// ZORCDX_MIX_SEEDS=N runs seeds 1 to N (or "A-B"; default 1-6),
// ZORCDX_MIX_STEPS the steps of each seed (default 400), ZORCDX_MIX_CLIENTS
// the users (default 3). ZORCDX_MIX_TRACE=FILE writes the commands of a seed
// that differed to FILE; ZORCDX_MIX_REPLAY=FILE runs such a file (cut down by
// hand or by a script) instead of the seeds. Cases once found this way run
// every time as MixCases.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "line_child.h"
#include "nav_fixture.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/dates.h"

extern char** environ;

namespace {

using zct::DriverTest;
using namespace zorcdx;

constexpr uint32_t kMixRecords = 240;

std::string keyText(uint32_t n) { return zct::numberedKey(n, 4); }

// MIX: K C(6), NAME C(12), AMT N(10,2), DAY D, OK L, NOTE M, RATE F(8,2); tags K
// and AMTD (AMT, descending); every 11th record deleted.
void makeMixTable(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(),
                              zct::structure({{"K", "C", 6, 0}, {"NAME", "C", 12, 0}, {"AMT", "N", 10, 2},
                                              {"DAY", "D", 8, 0}, {"OK", "L", 1, 0}, {"NOTE", "M", 10, 0},
                                              {"RATE", "F", 8, 2}}),
                              "DBFCDX", true, false, "MIXMAKE"));
    const int32_t day = rt::SToD(rt::Usual("20240101")).asDate();
    for (uint32_t n = 1; n <= kMixRecords; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(keyText((n * 37) % 500)));
        rdd::FieldPut(2, rt::Usual("name " + std::to_string(n)));
        rdd::FieldPut(3, rt::Usual::flt(double(int32_t((n * 53) % 400) - 150) / 4.0, 10, 2));
        rdd::FieldPut(4, rt::Usual::date(day + int32_t(n)));
        rdd::FieldPut(5, rt::Usual(n % 3 == 0));
        if (n % 4 == 0) rdd::FieldPut(6, rt::Usual("note of " + std::to_string(n)));
        rdd::FieldPut(7, rt::Usual::flt(double(n % 17) / 4.0, 8, 2));
    }
    zct::createTags({{"K", "K", false}, {"AMTD", "AMT", true}});
    for (uint32_t n = 11; n <= kMixRecords; n += 11) {
        ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(n))));
        ASSERT_TRUE(rdd::DbDelete());
    }
    ASSERT_TRUE(rdd::DbCloseArea());
}

// MIXC, the child of the relations: K C(6) "K0000", "K0009", ... (every
// 9th key), V N(4,0) = its record number; tag K.
constexpr uint32_t kMixChildren = 60;

void makeMixChildren(const zct::fs::path& file) {
    rdd::AreaSelection selection(rdd::firstFreeArea());
    ASSERT_TRUE(rdd::DbCreate(file.string(), zct::structure({{"K", "C", 6, 0}, {"V", "N", 4, 0}}), "DBFCDX", true,
                              false, "MIXCMAKE"));
    for (uint32_t n = 1; n <= kMixChildren; ++n) {
        ASSERT_TRUE(rdd::DbAppend());
        rdd::FieldPut(1, rt::Usual(keyText(9 * (n - 1))));
        rdd::FieldPut(2, rt::Usual(int32_t(n)));
    }
    zct::createTags({{"K", "K", false}});
    ASSERT_TRUE(rdd::DbCloseArea());
}

std::string joined(const std::deque<std::string>& steps) {
    std::string s;
    for (const std::string& step : steps) s += step + "; ";
    return s;
}

std::vector<uint32_t> mixSeeds() {
    const char* replay = std::getenv("ZORCDX_MIX_REPLAY");
    if (replay && *replay) return {0};
    return zct::seedsFromEnv("ZORCDX_MIX_SEEDS", 6);
}

uint32_t envNumber(const char* name, uint32_t fallback, uint32_t most) {
    const char* s = std::getenv(name);
    uint32_t n = s && *s ? uint32_t(std::strtoul(s, nullptr, 10)) : fallback;
    return std::min(std::max(n, 1u), most);
}

// A user: the child program, spoken to through its stdin and stdout.
class MixUser : public zct::LineChild {
public:
    MixUser(const std::string& dir, uint16_t port, const std::string& root)
        : LineChild({MIX_CLIENT, dir, std::to_string(port), root}) {}

    uint32_t order = 0;     // the controlling order the user last set
    bool stale = false;     // another user wrote since this one's last step
    bool holding = false;   // holds a file lock across steps
    bool pending = false;   // a change left unwritten, that a later step writes
};

// The mix table served and its copy, the users, and what each was sent.
class Mix : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        makeMixTable(root / "mix.dbf");
        makeMixChildren(root / "mixc.dbf");
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            zct::fs::copy_file(root / (std::string("mix") + ext), root / (std::string("mixl") + ext));
        for (const char* ext : {".dbf", ".cdx"})
            zct::fs::copy_file(root / (std::string("mixc") + ext), root / (std::string("mixcl") + ext));
        connect();
    }

    void startUsers(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            zct::fs::path dir = work->path() / ("user" + std::to_string(i));
            zct::fs::create_directories(dir);
            users.push_back(std::make_unique<MixUser>(dir.string(), port(), root.string()));
            ASSERT_EQ(users.back()->ask(""), "ready");
        }
        history.resize(count);
    }

    // Sends "open D", "step WORDS" or "close" to a user; FALSE, with the test
    // failed, when the user's two areas differed or it answered no "ok".
    bool send(uint32_t who, const std::string& command) {
        sent.emplace_back(who, command);
        std::string answer = users.at(who)->ask(command);
        if (command.rfind("step ", 0) != 0) {
            EXPECT_EQ(answer, "ok") << label << ": user " << who << " " << command;
            return answer == "ok";
        }
        const std::string step = command.substr(5);
        history[who] += step + "; ";
        if (history[who].size() > 3000) history[who].erase(0, history[who].size() - 2000);
        everyone.push_back(std::to_string(who) + ": " + step);
        if (everyone.size() > 60) everyone.pop_front();
        EXPECT_EQ(answer.substr(0, 3), "ok ") << label << " command " << sent.size() << " user " << who << ": " << answer
                                              << "\nits steps: " << history[who]
                                              << "\nthe last steps of all: " << joined(everyone);
        if (answer.substr(0, 3) != "ok ") return false;
        count = std::max<uint32_t>(count, uint32_t(std::strtoul(answer.c_str() + 3, nullptr, 10)));
        return true;
    }

    // Runs "USER COMMAND" lines in order; the users are as many as the lines name.
    void runScript(const std::vector<std::pair<uint32_t, std::string>>& script) {
        uint32_t n = 1;
        for (const auto& [who, command] : script) n = std::max(n, who + 1);
        startUsers(n);
        for (const auto& [who, command] : script)
            if (!send(who, command)) return;
        closeUsers();
    }

    // Every user closes its areas and ends; then the two files must be equal.
    void closeUsers() {
        for (uint32_t i = 0; i < users.size(); ++i) send(i, "close");
        for (auto& u : users) EXPECT_EQ(u->end(), 0);
        expectSameFiles();
    }

    // Every record field by field, and every tag's order of records.
    void expectSameFiles() {
        rdd::WorkArea* a = openLocal("mix.dbf", "FA");
        ASSERT_NE(a, nullptr);
        rdd::WorkArea* b = openLocal("mixl.dbf", "FB");
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->lRecCount, b->lRecCount);
        for (uint32_t n = 1; n <= a->lRecCount; ++n) {
            for (rdd::WorkArea* x : {a, b}) ASSERT_EQ(rdd::dispatch<rdd::Slot::GoTo>(x, n), rdd::SUCCESS);
            ASSERT_EQ(zct::sameRecord(a, b), "") << "record " << n;
        }
        // The tags by number, name and direction, then each tag's order of records.
        auto tagsOf = [](rdd::WorkArea* x) {
            rdd::AreaSelection selection(x->uiArea);
            std::vector<std::string> tags;
            for (int32_t n = 1; !rdd::OrdName(rt::Usual(n)).empty(); ++n)
                tags.push_back(rdd::OrdName(rt::Usual(n)) +
                               (rdd::OrdInfo(rdd::DBOI_ISDESC, {}, rt::Usual(n)).asLogic() ? " desc" : ""));
            return tags;
        };
        const std::vector<std::string> tags = tagsOf(a);
        ASSERT_EQ(tags, tagsOf(b));
        for (uint32_t order = 1; order <= tags.size(); ++order) {
            std::vector<uint32_t> walks[2];
            int i = 0;
            for (rdd::WorkArea* x : {a, b}) {
                rdd::AreaSelection selection(x->uiArea);
                rdd::OrdSetFocus(rt::Usual(int32_t(order)));
                for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) walks[i].push_back(rdd::RecNo());
                ++i;
            }
            EXPECT_EQ(walks[0], walks[1]) << "tag " << tags[order - 1];
        }
        closeArea(a);
        closeArea(b);
    }

    std::vector<std::unique_ptr<MixUser>> users;
    std::vector<std::pair<uint32_t, std::string>> sent;
    std::string label;
    uint32_t count = kMixRecords;  // the largest record count a user saw

private:
    std::vector<std::string> history;  // the last steps of each user
    std::deque<std::string> everyone;  // the last steps of all in the order they ran
};

// Cases that once differed, each its own table and users: the commands of
// each user in the order they ran, ending in the step that differed.
struct MixCase {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> script;
};

const MixCase kMixCases[] = {
    // An append refused under another's file lock broke off inside the
    // engine's local driver with its index marked: the next use built the
    // index again and lost the controlling order and its scopes.
    {"RefusedAppendKeepsTheScopedOrder",
     {{0, "open 0"}, {1, "open 1"}, {0, "step order 2"}, {1, "step hold"}, {0, "step seek n:37.50 0 0"},
      {0, "step scope n:-2.00 n:-33.75"}, {0, "step append s:K0476 n:24.25"}, {0, "step bottom"}}},
    // The same under a filter: the read after it waited for the index lock
    // that its own area held, and failed.
    {"RefusedAppendThenASkipUnderAFilter",
     {{0, "open 1"}, {1, "open 0"}, {0, "step order 2"}, {0, "step flockseek n:-14.50"}, {0, "step filter 3"},
      {1, "step hold"}, {0, "step append s:K0099 n:66.50"}, {0, "step skip -1"}}},
    // A lock of the record went to the server with a change of it unwritten:
    // the local driver writes the change first, the remote area dropped it.
    {"ALockWritesThePendingChange",
     {{0, "open 1"}, {1, "open 1"}, {0, "step put s:K0433"}, {0, "step rlock"}, {1, "step refresh 1"}}},
    // A seek or a scope of another kind than the order's keys went to the
    // server, which failed the seek and took the scope: the local driver
    // refuses both with the data type error where the area stands.
    {"KeysOfAnotherKindAreRefused",
     {{0, "open 0"}, {0, "step order 1"}, {0, "step goto 5"}, {0, "step seek n:5.00 0 0"},
      {0, "step scope n:-6.00 n:-26.75"}, {0, "step top"}, {0, "step order 2"}, {0, "step seek s:K01 1 0"},
      {0, "step scope s:K01 nil"}, {0, "step bottom"}}},
    // A seek that the skip window answered went past the end by a record
    // count older than the end the area stood on: a skip of 0 there then
    // landed on another user's new record, where the local driver stays.
    {"ASeekPastTheEndKeepsTheEndItKnows",
     {{0, "open 0"}, {1, "open 0"}, {0, "step order 1"}, {0, "step goto 263"}, {1, "step append s:K0314 n:28.50"},
      {0, "step refresh 0"}, {0, "step goto 0"}, {0, "step seek s:K0500 0 0"}, {0, "step skip0"}}},
    // A lock of another record, or of the file, while an append was still
    // unwritten dropped the append: the local driver writes it first.
    {"ALockDuringAnAppendKeepsTheAppend",
     {{0, "open 0"}, {1, "open 0"}, {0, "step appendlock s:K0901 n:1.25 3"}, {1, "step refresh 0"},
      {1, "step bottom"}, {0, "step appendlock s:K0902 n:2.50 f"}, {1, "step refresh 0"}, {1, "step bottom"},
      {0, "step top"}}},
    // So did a filter cleared.
    {"AClearedFilterLeavesThePendingChange",
     {{0, "open 0"}, {1, "open 0"}, {0, "step filter 0"}, {0, "step goto 2"}, {0, "step put n:-33.25"},
      {0, "step clearfilter"}, {1, "step refresh 1"}, {1, "step goto 2"}, {0, "step skip0"}, {1, "step refresh 0"},
      {1, "step goto 2"}}},
    // A scope set or cleared wrote the change the local driver keeps pending
    // until the next move: another user saw it too early.
    {"AScopeLeavesThePendingChange",
     {{0, "open 0"}, {1, "open 0"}, {0, "step order 1"}, {1, "step order 1"}, {0, "step put n:66.75"},
      {0, "step scope s:K010 s:K0350"}, {1, "step refresh 0"}, {1, "step goto 1"}, {0, "step clearscope"},
      {1, "step refresh 0"}, {1, "step goto 1"}, {0, "step skip0"}, {1, "step refresh 0"}, {1, "step goto 1"}}},
    // A tag made under a filter given as a block alone stood on the order's
    // first record as the server saw it: the local driver passes over the
    // records the block refuses.
    {"ATagMadeUnderABlockFilterStandsOnTheFirstRecordShown",
     {{0, "open 0"}, {0, "step order 1"}, {0, "step bfilter 0"}, {0, "step tag T1 RATE 0"}, {0, "step skip 1"}}},
    // The server's table object of a user in natural order had not read the
    // tag another user made: destroying it by name was refused.
    {"ATagAnotherMadeIsDestroyedFromNaturalOrder",
     {{0, "open 0"}, {1, "open 0"}, {1, "step tag T1 NAME 0"}, {0, "step refresh 1"}, {0, "step destroy T1"},
      {1, "step refresh 0"}, {1, "step skip 1"}}},
    // A file lock read the record again as a movement: the child of a
    // relation followed the parent's changed key, where the local driver's
    // child stays until the parent moves.
    {"AFileLockLeavesTheChildWhereItStands",
     {{0, "open 0"}, {0, "step relation 1"}, {0, "step goto 5"}, {0, "step write s:K0009 - - - - - -"},
      {0, "step hold"}, {0, "step skip0"}}},
    // The local driver's key position walked the order and its children
    // followed the walk: a question moves nothing.
    {"AKeyPositionMovesNoChild",
     {{0, "open 0"}, {0, "step order 1"}, {0, "step filter 0"}, {0, "step relation 1"}, {0, "step goto 5"},
      {0, "step write s:K0009 - - - - - -"}, {0, "step keys"}, {0, "step skip 1"}}},
    // A go to a key past the last one under a filter given as a block alone
    // stood at both ends; the local driver's end of file is no BOF.
    {"AKeyGotoInAnEmptyViewUnderABlockFilter",
     {{0, "open 0"}, {0, "step order 1"}, {0, "step scope s:K06 s:K07"}, {0, "step bfilter 0"},
      {0, "step keygoto 3"}, {0, "step keys"}}},
    // Positions cached before SET DELETED changed numbered other records.
    {"KeyPositionsAfterSetDeletedChanged",
     {{0, "open 0"}, {0, "step order 2"}, {0, "step top"}, {0, "step skip 20"}, {0, "step deleted 1"},
      {0, "step keys"}}},
    // A refresh after another user destroyed the controlling tag kept its
    // number: the next skip named an order the table no longer has.
    {"ARefreshAfterAnotherDestroyedTheOrder",
     {{0, "open 0"}, {1, "open 0"}, {1, "step tag T1 NAME 0"}, {0, "step refresh 0"}, {0, "step order 3"},
      {0, "step filter 0"}, {1, "step destroy T1"}, {0, "step refresh 0"}, {0, "step skip -1"}, {0, "step keys"}}},
};

void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

class MixCases : public Mix, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixCases, EqualsTheLocalDriver) {
    label = GetParam().name;
    runScript(GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(Once, MixCases, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase>& p) { return std::string(p.param.name); });

class RandomMix : public Mix, public ::testing::WithParamInterface<uint32_t> {
protected:
    uint32_t pick(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); }
    bool chance(uint32_t percent) { return pick(1, 100) <= percent; }

    std::string amount() {
        char text[32];
        std::snprintf(text, sizeof text, "n:%.2f", double(int32_t(pick(0, 800)) - 300) / 4.0);
        return text;
    }
    std::string key(uint32_t n, size_t length = 5) { return "s:" + keyText(n).substr(0, length); }
    // A value of a kind the field may not hold (its write raises the data type error).
    std::string otherKind() {
        static const char* values[] = {"nil", "i:7", "s:x", "d:20240301", "l:T", "n:1.5"};
        return values[pick(0, 5)];
    }
    // The kinds of the tags by number: K, AMTD, then those the users made.
    struct TagKind {
        bool numeric = false;
        bool descending = false;
    };
    bool numericOrder(uint32_t order) const { return order >= 1 && order <= tags.size() && tags[order - 1].numeric; }
    bool descendingOrder(uint32_t order) const {
        return order >= 1 && order <= tags.size() && tags[order - 1].descending;
    }
    // Now and then a key of the other kind, which the order refuses.
    std::string seekKey(uint32_t order) {
        bool numeric = numericOrder(order);
        if (chance(4)) numeric = !numeric;
        return numeric ? amount() : key(pick(0, 520), pick(2, 5));
    }
    // A scope of the order's kind, its top first (the higher key in a descending order).
    std::string scope(uint32_t order) {
        std::string low, high;
        if (numericOrder(order)) {
            low = amount();
            high = amount();
            if (std::strtod(low.c_str() + 2, nullptr) > std::strtod(high.c_str() + 2, nullptr)) std::swap(low, high);
        } else {
            uint32_t x = pick(0, 520), y = pick(0, 520);
            low = key(std::min(x, y), 4);
            high = key(std::max(x, y));
        }
        return descendingOrder(order) ? high + " " + low : low + " " + high;
    }
    // A tag made by a user while the others have the table open.
    std::string makeTag(MixUser& u) {
        static const std::pair<const char*, bool> keys[] = {{"NAME", false}, {"UPPER(NAME)", false}, {"AMT", true},
                                                            {"RATE", true},  {"DTOS(DAY)", false},   {"K", false}};
        const auto& [expression, numeric] = keys[pick(0, 5)];
        const bool descending = chance(50);
        const std::string name = "T" + std::to_string(++tagsMade);
        made.push_back(name);
        tags.push_back({numeric, descending});
        // The new tag is the maker's controlling order.
        u.order = uint32_t(tags.size());
        return "tag " + name + " " + expression + (descending ? " 1" : " 0");
    }
    std::string destroyTag() {
        const size_t i = pick(0, uint32_t(made.size() - 1));
        const std::string name = made[i];
        made.erase(made.begin() + long(i));
        tags.erase(tags.begin() + long(i) + 2);
        // The others' orders after it move up one; one that was it is gone.
        const uint32_t n = uint32_t(i) + 3;
        for (auto& other : users) {
            if (other->order == n)
                other->order = 0;
            else if (other->order > n)
                --other->order;
        }
        return "destroy " + name;
    }

    // One step for the user, as the words mix_client runs; `mutates` when it may
    // change the table for the others.
    std::string draw(MixUser& u, uint32_t count, bool& mutates) {
        mutates = false;
        const uint32_t roll = pick(0, 99);
        const bool ordered = u.order != 0;
        if (roll < 16) return chance(50) ? "skip 1" : "skip -1";
        if (roll < 22) return "skip " + std::to_string(int32_t(pick(2, 30)) * (chance(50) ? 1 : -1));
        if (roll < 24) return "skip0";
        if (roll < 27) return "top";
        if (roll < 30) return "bottom";
        // Record 0 is the phantom record; a number past the count may be another's append.
        if (roll < 36) return "goto " + std::to_string(chance(10) ? 0u : pick(1, count + 2));
        // Now and then a seek, a scope or a file lock after a seek in natural order too.
        const bool anyOrder = ordered || chance(15);
        if (roll < 42 && anyOrder)
            return "seek " + seekKey(u.order) + " " + (chance(50) ? "1" : "0") + " " + (chance(25) ? "1" : "0");
        if (roll < 52) {
            mutates = true;
            // K NAME AMT DAY OK NOTE RATE; now and then a value of another kind.
            std::string v[7] = {chance(60) ? "s:" + keyText(pick(0, 520)) : "-",
                                chance(40) ? "s:w" + std::to_string(pick(0, 9999)) : "-",
                                chance(50) ? amount() : "-",
                                chance(5) ? "d:2024" + std::to_string(1001 + pick(0, 27)).substr(1) : "-",
                                chance(5) ? (chance(50) ? "l:T" : "l:F") : "-",
                                chance(15) ? "s:" + std::string(pick(0, 90), 'm') + "!" : "-",
                                chance(30) ? "n:" + std::to_string(pick(0, 999) / 100.0).substr(0, 4) : "-"};
            if (chance(8)) v[pick(0, 6)] = otherKind();
            std::string s = "write";
            for (const std::string& x : v) s += " " + x;
            return s;
        }
        if (roll < 56) {
            mutates = true;
            return "append s:" + keyText(pick(0, 520)) + " " + amount();
        }
        if (roll < 60) {
            mutates = true;
            return chance(55) ? "delete" : "recall";
        }
        if (roll < 64) {
            // Now and then given as a codeblock alone.
            if (chance(25)) return "clearfilter";
            return (chance(40) ? "bfilter " : "filter ") + std::to_string(pick(0, 4));
        }
        if (roll < 68 && anyOrder) {
            if (chance(30)) return "clearscope";
            if (chance(4)) return "scope " + (numericOrder(u.order) ? key(pick(0, 520), 4) : amount()) + " nil";
            return "scope " + scope(u.order);
        }
        if (roll < 72) {
            u.order = pick(0, uint32_t(tags.size()));
            return "order " + std::to_string(u.order);
        }
        if (roll < 74) return std::string("deleted ") + (chance(50) ? "1" : "0");
        if (roll < 78) return "refresh " + std::to_string(pick(0, 2));
        if (roll < 81 && anyOrder) return "flockseek " + seekKey(u.order);
        if (roll < 83) {
            u.holding = true;
            return "hold";
        }
        if (roll < 86 || (u.holding && roll < 88)) {
            u.holding = false;
            return "unlock";
        }
        if (roll < 88) {
            mutates = true;
            u.holding = false;
            return "eofwrite " + (ordered ? seekKey(u.order) : std::string("-"));
        }
        if (roll < 91) {
            u.holding = true;
            return "rlock";
        }
        if (roll < 92) return "runlock";
        if (roll < 95) {
            u.pending = true;
            u.holding = true;
            return "put " + (chance(50) ? "s:" + keyText(pick(0, 520)) : amount());
        }
        if (roll == 95) return "keygoto " + std::to_string(pick(0, count + 2));
        if (roll == 96) return "keys";
        if (roll == 97) return "relation " + std::to_string(pick(0, 3));
        if (roll == 98 && made.size() < 4) {
            mutates = true;
            return makeTag(u);
        }
        if (roll == 99 && !made.empty()) {
            mutates = true;
            return destroyTag();
        }
        return chance(50) ? "skip 1" : "skip -1";
    }

    std::mt19937 rng;
    std::vector<TagKind> tags{{false, false}, {true, true}};
    std::vector<std::string> made;  // the tags the users made, by number after K and AMTD
    uint32_t tagsMade = 0;
};

TEST_P(RandomMix, EveryStepOfEveryUserEqualsTheLocalDriverAndTheFilesEndEqual) {
    const uint32_t seed = GetParam();
    label = "seed " + std::to_string(seed);
    // A file of "USER COMMAND" lines, as ZORCDX_MIX_TRACE wrote them, runs
    // instead of a seed.
    const char* replay = std::getenv("ZORCDX_MIX_REPLAY");
    if (replay && *replay) {
        std::vector<std::pair<uint32_t, std::string>> script;
        std::ifstream in(replay);
        for (std::string line; std::getline(in, line);) {
            size_t blank = line.find(' ');
            if (blank != std::string::npos && std::isdigit(uint8_t(line[0])))
                script.emplace_back(uint32_t(std::strtoul(line.c_str(), nullptr, 10)), line.substr(blank + 1));
        }
        runScript(script);
        return;
    }
    const uint32_t steps = envNumber("ZORCDX_MIX_STEPS", 400, 10000000);
    const uint32_t clients = envNumber("ZORCDX_MIX_CLIENTS", 3, 16);
    rng.seed(seed * 7919u);
    // ZORCDX_MIX_TRACE names a file that receives every command sent when a
    // step differed, for ZORCDX_MIX_REPLAY.
    struct AtEnd {
        std::function<void()> f;
        ~AtEnd() { f(); }
    } trace{[this] {
        const char* file = std::getenv("ZORCDX_MIX_TRACE");
        if (!file || !*file || !HasFailure()) return;
        std::ofstream out(file);
        for (const auto& [who, command] : sent) out << who << " " << command << "\n";
    }};
    startUsers(clients);
    if (HasFatalFailure()) return;
    for (uint32_t i = 0; i < clients; ++i) {
        if (!send(i, std::string("open ") + (chance(50) ? "1" : "0"))) return;
        users[i]->order = pick(0, uint32_t(tags.size()));
        if (!send(i, "step order " + std::to_string(users[i]->order))) return;
    }
    for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t who = pick(0, clients - 1);
        MixUser& u = *users[who];
        std::vector<std::string> plan;
        if (u.stale) plan.push_back("refresh " + std::to_string(pick(0, 2)));
        bool mutates = false;
        // A change left unwritten may be written by any step that follows,
        // up to the first one that surely writes it (a move, a lock, a write,
        // a refresh); a scope, a filter, an order or a setting leaves it.
        const bool pending = u.pending;
        u.pending = false;
        plan.push_back(draw(u, count, mutates));
        mutates = mutates || pending;
        if (pending && !u.pending) {
            static const std::set<std::string> kLeaves = {"scope", "clearscope", "filter", "clearfilter", "order", "deleted"};
            u.pending = std::all_of(plan.begin(), plan.end(), [](const std::string& step) {
                return kLeaves.count(step.substr(0, step.find(' '))) > 0;
            });
        }
        u.stale = false;
        for (const std::string& step : plan)
            if (!send(who, "step " + step)) return;
        if (mutates)
            for (uint32_t j = 0; j < clients; ++j)
                if (j != who) users[j]->stale = true;
    }
    closeUsers();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomMix, ::testing::ValuesIn(mixSeeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& p) { return "Seed" + std::to_string(p.param); });

}  // namespace
