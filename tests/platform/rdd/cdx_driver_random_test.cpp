// Randomized differential test of key maintenance (fixed seed): tags of
// every kind, unique ones among them, maintained through appends, writes,
// deletes, recalls and packs always equal a fresh build of the same tags from
// the records, and their key numbers match a walk both ways; afterwards the
// bag passes the deep check. Exclusive and shared opens.
#include <random>

#include "cdx_driver_support.h"
#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/dates.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

class RandomMaintenance : public RddTest, public ::testing::WithParamInterface<bool> {
protected:
    bool shared() const { return GetParam(); }

    std::string randomName() {
        static const char letters[] = "AAbBcC\xE8\xE9 zZ";
        std::string s;
        for (size_t n = 1 + rng() % 12; n > 0; --n) s += letters[rng() % (sizeof letters - 1)];
        return s;
    }
    void writeSome() {
        switch (rng() % 4) {
            case 0: FieldPut(2, rt::Usual(randomName())); break;
            case 1: FieldPut(3, rt::Usual(double(int(rng() % 20000) - 10000) / 100)); break;
            case 2: FieldPut(4, rt::Usual::date(rt::julianFromYmd(2020, 1, 1) + int32_t(rng() % 60))); break;
            default: FieldPut(5, rt::Usual(rng() % 2 == 0)); break;
        }
    }
    void append() {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(int32_t(++lastId)));
        FieldPut(2, rt::Usual(randomName()));
        FieldPut(3, rt::Usual(double(rng() % 5000) / 10));
        if (rng() % 4) FieldPut(4, rt::Usual::date(rt::julianFromYmd(2020, 1, 1) + int32_t(rng() % 60)));
        FieldPut(5, rt::Usual(rng() % 3 == 0));
        if (shared()) {
            ASSERT_TRUE(DbCommit());
            ASSERT_TRUE(DbUnlock());
        }
    }
    // Moves to a random record, sometimes through the controlling order.
    bool pickRecord() {
        uint32_t n = LastRec();
        if (n == 0) return false;
        if (rng() % 3 == 0) {
            OrdSetFocus(rt::Usual(int32_t(1 + rng() % 6)));
            if (!OrdKeyGoto(1 + uint32_t(rng() % n))) return false;
        } else {
            DbGoto(rt::Usual(int32_t(1 + rng() % n)));
        }
        return !Eof() && (!shared() || RLock());
    }
    void change() {
        if (!pickRecord()) return;
        switch (rng() % 6) {
            case 0: ASSERT_TRUE(DbDelete()); break;
            case 1: ASSERT_TRUE(DbRecall()); break;
            default:
                writeSome();
                if (rng() % 2) writeSome();
                break;
        }
        if (shared()) {
            ASSERT_TRUE(DbCommit());
            ASSERT_TRUE(DbUnlock());
        }
    }
    void pack() {
        if (shared()) {
            ASSERT_TRUE(FLock());
        }
        ASSERT_TRUE(DbPack());
        if (shared()) {
            ASSERT_TRUE(DbUnlock());
        }
    }
    void expectEveryTagRebuilt(int step) {
        ASSERT_TRUE(DbCommit());
        for (int n = 1; n <= OrdInfo(DBOI_ORDERCOUNT).toInt64(); ++n) {
            std::string name = OrdName(rt::Usual(n));
            OrdSetFocus(rt::Usual(n));
            const std::vector<uint32_t> walk = cdxdriver::walkForward();
            ASSERT_EQ(walk, cdxdriver::rebuiltOrder(name)) << name << " after step " << step;
            // Key numbers both ways on a sample of the order.
            ASSERT_EQ(OrdKeyCount().toInt64(), int64_t(walk.size())) << name;
            for (int probe = 0; probe < 12 && !walk.empty(); ++probe) {
                const size_t i = positionRng() % walk.size();
                ASSERT_TRUE(OrdKeyGoto(uint32_t(i + 1))) << name;
                ASSERT_EQ(RecNo(), walk[i]) << name << " at key number " << i + 1;
                ASSERT_EQ(OrdKeyNo().toInt64(), int64_t(i + 1)) << name;
            }
        }
    }

    std::mt19937 rng{20240601};
    std::mt19937 positionRng{7};  // apart from rng, so that the changes stay the same
    int lastId = 0;
};

TEST_P(RandomMaintenance, MaintainedTagsEqualAFreshBuild) {
    const std::string path = dir / "r.dbf";
    ASSERT_TRUE(DbCreate(path, rddtest::structure({{"ID", "N", 8, 0}, {"NAME", "C", 16, 0}, {"AMT", "N", 10, 2},
                                                   {"DAY", "D", 8, 0}, {"FLAG", "L", 1, 0}})));
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R", shared()));
    for (int i = 0; i < 400; ++i) append();
    struct Tag {
        const char* name;
        const char* key;
        const char* cond;
        bool descending;
        bool unique;
    } tags[] = {{"NAME", "UPPER(NAME)", "", false, false},
                {"AMT", "AMT", "", false, false},
                {"DAY", "DAY", "", true, false},
                {"FLAGNAME", "NAME", "FLAG", false, false},
                {"LIVE", "ID", "!DELETED()", true, false},
                {"COMBO", "DTOS(DAY) + STR(AMT, 10, 2)", "", false, false},
                {"UNAME", "UPPER(NAME)", "", false, true},
                {"UDAY", "DAY", "", true, true},
                {"UFLAGNAME", "LEFT(NAME, 2)", "FLAG", false, true},
                {"ULIVEAMT", "INT(AMT / 10)", "!DELETED()", true, true}};
    for (const Tag& t : tags) {
        DbOrderCondInfo cond;
        cond.abFor = t.cond;
        cond.fDescending = t.descending;
        cond.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(cond));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual(t.name), rt::Usual(t.key), rt::Usual(), t.unique));
    }
    const int steps = shared() ? 600 : 1500;
    for (int step = 1; step <= steps; ++step) {
        uint32_t op = rng() % 100;
        if (op < 30)
            append();
        else if (op < 99)
            change();
        else
            pack();
        if (HasFatalFailure()) return;
        if (step % 150 == 0) expectEveryTagRebuilt(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(LastRec(), 500u);
    ASSERT_TRUE(DbCloseAll());
    auto bag = cdx::Bag::open(
        std::make_unique<cdx::FdPageFile>(cdx::FdPageFile::open(dir / "r.cdx", cdx::FdPageFile::Mode::ReadOnly)));
    bag->tag("AMT")->setKeyType(cdx::KeyType::Numeric);
    bag->tag("DAY")->setKeyType(cdx::KeyType::Date);
    bag->tag("LIVE")->setKeyType(cdx::KeyType::Numeric);
    bag->tag("UDAY")->setKeyType(cdx::KeyType::Date);
    bag->tag("ULIVEAMT")->setKeyType(cdx::KeyType::Numeric);
    EXPECT_NO_THROW(bag->verify());
    ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R"));
    expectEveryTagRebuilt(steps + 1);
}

INSTANTIATE_TEST_SUITE_P(Opens, RandomMaintenance, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Exclusive"; });

}  // namespace
