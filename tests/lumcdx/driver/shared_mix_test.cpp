// Two processes on one shared table that recycles deleted rows, each running a
// seeded mix of appends, edits, deletes, recalls and transactions that commit
// or roll back (random_mix.h). Afterwards the table holds every committed
// change and no rolled-back one, row ids are distinct, and every automatic tag
// equals a tag built afresh from the table. Even seeds encipher the table.
//
// Seeds 1 to 4 run by default; LUMCDX_MIX_SEEDS=N runs seeds 1 to N, and
// LUMCDX_MIX_SEEDS=FIRST-LAST a range, LUMCDX_MIX_OPS the operations of each
// process (default 400). A second test runs the same mix with triggers that
// begin and end a transaction of their own around every edit, insert and
// delete (seeds 1 and 2 by default, LUMCDX_MIX_TRIGGER_SEEDS as above).
#include <set>
#include <utility>

#include "driver_test_support.h"
#include "platform/os/environment.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/text.h"
#include "random_mix.h"

namespace lumtest {
namespace {

constexpr uint32_t kDefaultSeeds = 4;
constexpr int kDefaultOps = 400;

std::pair<uint32_t, uint32_t> seedRange(const char* variable = "LUMCDX_MIX_SEEDS", uint32_t seeds = kDefaultSeeds) {
    const std::string text = os::GetEnv(variable, "");
    if (text.empty()) return {1, seeds};
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return {1, uint32_t(std::stoul(text))};
    return {uint32_t(std::stoul(text.substr(0, dash))), uint32_t(std::stoul(text.substr(dash + 1)))};
}

int opsPerProcess() {
    const std::string text = os::GetEnv("LUMCDX_MIX_OPS", "");
    return text.empty() ? kDefaultOps : std::stoi(text);
}

class SharedMix : public LumTest {
protected:
    // Runs both processes on a new table; answers its path.
    std::string run(uint32_t seed) {
        // Even seeds encipher the table (the processes inherit the key).
        setKey(seed % 2 == 0 ? std::optional<std::string_view>("mix key") : std::nullopt);
        const std::string file = path("MIX" + std::to_string(seed) + ".DBF");
        create(file, structure({{"OWNER", "C", 1, 0}, {"TOKEN", "C", 12, 0}, {"VAL", "N", 8, 0}}));
        EXPECT_EQ(headerBytes(file, 20, 1), std::vector<uint8_t>{uint8_t(seed % 2 == 0)});
        const std::string go = path("go" + std::to_string(seed));
        std::vector<int> children;
        for (char owner : {'A', 'B'})
            children.push_back(startChild({"mix", file, std::to_string(seed), std::string(1, owner),
                                           std::to_string(opsPerProcess()), go, modelFile(seed, owner)}));
        // Both have the table open before either starts.
        for (char owner : {'A', 'B'}) EXPECT_TRUE(waitForFile(modelFile(seed, owner) + ".ready")) << "seed " << seed;
        rddtest::writeFile(go, "");
        for (int pid : children) EXPECT_EQ(finishChild(pid, 300000), 0) << "seed " << seed << "\n" << log();
        return file;
    }
    void runSeeds(std::pair<uint32_t, uint32_t> seeds);
    std::string modelFile(uint32_t seed, char owner) const {
        return path("model" + std::to_string(seed) + std::string(1, owner));
    }

    // The table against both processes' models.
    void checkRows(uint32_t seed, const std::string& file) {
        const MixModel models[] = {readMixModel(modelFile(seed, 'A')), readMixModel(modelFile(seed, 'B'))};
        const char owners[] = {'A', 'B'};
        std::set<int64_t> ids;
        for (uint32_t recno = 1; recno <= rdd::RecCount(); ++recno) {
            ASSERT_TRUE(rdd::DbGoto(rt::Usual(int32_t(recno))));
            const bool deleted = rdd::Deleted();
            const int64_t id = rdd::FieldGet(rdd::FieldPos("__ROW_UID")).toInt64();
            if (id != 0) { EXPECT_TRUE(ids.insert(id).second) << "seed " << seed << ": id " << id << " twice"; }
            int liveIn = -1;
            bool deletedIn = false;
            for (int p = 0; p < 2; ++p) {
                auto it = models[p].find(recno);
                if (it == models[p].end()) continue;
                if (it->second.live) {
                    EXPECT_EQ(liveIn, -1) << "seed " << seed << ": row " << recno << " live for both";
                    liveIn = p;
                } else {
                    deletedIn = true;
                }
            }
            const std::string where = "seed " + std::to_string(seed) + ", row " + std::to_string(recno);
            if (liveIn < 0) {
                EXPECT_TRUE(deleted) << where << ": live, but nobody committed it" << (deletedIn ? " (deleted)" : "");
                continue;
            }
            const MixRow& row = models[liveIn].at(recno);
            EXPECT_FALSE(deleted) << where;
            EXPECT_NE(id, 0) << where;
            EXPECT_EQ(rt::trimView(rdd::FieldGet(1).string()), std::string(1, owners[liveIn])) << where;
            EXPECT_EQ(rt::trimView(rdd::FieldGet(2).string()), row.token) << where;
            EXPECT_EQ(rdd::FieldGet(3).toInt64(), row.val) << where;
        }
        for (int p = 0; p < 2; ++p)
            for (const auto& [recno, row] : models[p])
                EXPECT_LE(recno, rdd::RecCount()) << "seed " << seed << ": a row of " << owners[p] << " is missing";
        EXPECT_GE(int64_t(headerCounter(file)), ids.empty() ? 0 : *ids.rbegin());
    }
};

// Triggers whose scripts begin a transaction and end it (commit, or roll back
// on the delete triggers) before they let the operation go on; they also run
// from inside the mix's own commits and rollbacks.
std::string transactionTriggers(std::pair<uint32_t, uint32_t> seeds) {
    std::string s;
    for (uint32_t n = seeds.first; n <= seeds.second; ++n) {
        s += "[MIX" + std::to_string(n) + ".DBF]\r\n";
        for (const char* key : {"TriggerBeforeEdit", "TriggerAfterEdit", "TriggerBeforeInsert", "TriggerAfterInsert"})
            s += std::string(key) + "=TXC\r\n";
        for (const char* key : {"TriggerBeforeDelete", "TriggerAfterDelete"}) s += std::string(key) + "=TXR\r\n";
    }
    return s + "[TXC]\r\n1=FUNCTION TxC(nArea)\r\n2=_TBegin()\r\n3=_TCommit()\r\n4=RETURN 0\r\n" +
           "[TXR]\r\n1=FUNCTION TxR(nArea)\r\n2=_TBegin()\r\n3=_TRollBack()\r\n4=RETURN 0\r\n";
}

TEST_F(SharedMix, EveryCommittedChangeAndNoOtherIsOnDiskAndEveryTagIsSound) {
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n");
    runSeeds(seedRange());
}

TEST_F(SharedMix, TriggersThatRunTransactionsOfTheirOwnChangeNothingOfIt) {
    const auto seeds = seedRange("LUMCDX_MIX_TRIGGER_SEEDS", 2);
    rddtest::writeFile(path("lumcdx-settings.db"), "[MAIN]\r\nRecycleDeleted=1\r\n" + transactionTriggers(seeds));
    runSeeds(seeds);
    EXPECT_NE(log().find("_TBegin refused"), std::string::npos) << "the triggers ran inside the mix's commits";
}

void SharedMix::runSeeds(std::pair<uint32_t, uint32_t> seeds) {
    const auto [first, last] = seeds;
    for (uint32_t seed = first; seed <= last; ++seed) {
        const std::string file = run(seed);
        {
            ErrorCapture errors;
            ASSERT_TRUE(open(file)) << "seed " << seed << ": error " << errors.lastGenCode() << "\n" << log();
        }
        EXPECT_GT(rdd::RecCount(), 0u) << "seed " << seed;
        rdd::SetDeleted(false);
        checkRows(seed, file);
        EXPECT_NE(rdd::OrdNumber(rt::Usual("LUMROW_DEL")), 0u);
        expectTagsAsBuiltAfresh(file, "seed " + std::to_string(seed));
        rdd::DbCloseAll();
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " (LUMCDX_MIX_SEEDS or LUMCDX_MIX_TRIGGER_SEEDS=" << seed << "-" << seed
                          << " runs it alone)";
            break;
        }
    }
}

}  // namespace
}  // namespace lumtest
