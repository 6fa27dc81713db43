// Randomized differential test of key maintenance (fixed seed): tags of
// every kind, unique ones among them, maintained through appends, writes,
// deletes, recalls and packs always equal a fresh build of the same tags from
// the records, and their key numbers match a walk both ways; afterwards the
// bag passes the deep check. Exclusive and shared opens.
#include <filesystem>
#include <random>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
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
        if (rng() % 8 == 0) {
            // Left as the append wrote it, or with a value that moves no key.
            if (rng() % 2) FieldPut(5, rt::Usual(false));
        } else {
            appendValues();
        }
        // Sometimes left hot for what comes next to write (another append
        // writes it under its own locks of the bags).
        if (shared() && rng() % 3 != 0) {
            ASSERT_TRUE(DbCommit());
            ASSERT_TRUE(DbUnlock());
        }
    }
    void appendValues() {
        FieldPut(1, rt::Usual(int32_t(++lastId)));
        FieldPut(2, rt::Usual(randomName()));
        FieldPut(3, rt::Usual(double(rng() % 5000) / 10));
        if (rng() % 4) FieldPut(4, rt::Usual::date(rt::julianFromYmd(2020, 1, 1) + int32_t(rng() % 60)));
        FieldPut(5, rt::Usual(rng() % 3 == 0));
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

    std::mt19937 rng{cdxtest::testSeed(20240601)};
    std::mt19937 positionRng{7};  // apart from rng, so that the changes stay the same
    int lastId = 0;
};

TEST_P(RandomMaintenance, MaintainedTagsEqualAFreshBuild) {
    SCOPED_TRACE("seed " + std::to_string(cdxtest::testSeed(20240601)));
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
    EXPECT_GT(lastId, 450) << "appends happened";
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

// Far more index files than the process keeps anything of (key counts left
// by closed bags, records of files): tables opened shared or exclusive, one or
// two areas at a time, changed and closed in a seeded order; every count and
// key number asked on the way equals the walk, and every order a fresh build.
class ManyTables : public RddTest {
protected:
    static constexpr int kTables = 240;
    std::string tablePath(int i) { return dir / ("m" + std::to_string(i) + ".dbf"); }
    std::string randomName() {
        std::string s;
        for (size_t n = 1 + rng() % 10; n > 0; --n) s += "ABCab "[rng() % 6];
        return s;
    }
    void append() {
        ASSERT_TRUE(DbAppend());
        FieldPut(1, rt::Usual(randomName()));
        FieldPut(2, rt::Usual(int32_t(rng() % 1000)));
    }
    // The focused order's count and a few key numbers against the walk.
    void expectNumbersMatchTheWalk() {
        const std::vector<uint32_t> walk = cdxdriver::walkForward();
        ASSERT_EQ(OrdKeyCount().toInt64(), int64_t(walk.size())) << OrdName();
        for (int probe = 0; probe < 4 && !walk.empty(); ++probe) {
            const size_t i = rng() % walk.size();
            ASSERT_TRUE(DbGoto(rt::Usual(int32_t(walk[i]))));
            ASSERT_EQ(OrdKeyNo().toInt64(), int64_t(i + 1)) << OrdName();
            ASSERT_TRUE(OrdKeyGoto(uint32_t(i + 1)));
            ASSERT_EQ(RecNo(), walk[i]) << OrdName();
        }
    }
    // Some changes to the selected area, under a file lock when shared.
    void change(bool shared) {
        if (shared) {
            ASSERT_TRUE(FLock());
        }
        for (int n = int(rng() % 6); n > 0; --n) {
            const uint32_t op = rng() % 4;
            if (op == 0 || LastRec() == 0) {
                append();
            } else {
                ASSERT_TRUE(DbGoto(rt::Usual(int32_t(1 + rng() % LastRec()))));
                if (op == 1)
                    FieldPut(1, rt::Usual(randomName()));
                else if (op == 2)
                    FieldPut(2, rt::Usual(int32_t(rng() % 1000)));
                else
                    ASSERT_TRUE(rng() % 2 ? DbDelete() : DbRecall());
            }
            // Asked with the change still pending, now and then.
            if (rng() % 3 == 0) expectNumbersMatchTheWalk();
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(DbCommit());
        if (shared) {
            ASSERT_TRUE(DbUnlock());
        }
    }
    std::mt19937 rng{cdxtest::testSeed(4711)};
    void makeTable(int i) {
        ASSERT_TRUE(DbCreate(tablePath(i), rddtest::structure({{"NAME", "C", 10, 0}, {"NUM", "N", 6, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", tablePath(i), "M", false));
        // Some tables big enough for trees of two or three levels.
        for (int n = int(rng() % 8 == 0 ? 300 + rng() % 900 : 1 + rng() % 40); n > 0; --n) append();
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("NAME"), rt::Usual("UPPER(NAME)")));
        DbOrderCondInfo cond;
        cond.abFor = "!DELETED()";
        cond.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(cond));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual("NUM"), rt::Usual("NUM")));
        ASSERT_TRUE(DbCloseArea());
    }
};

TEST_F(ManyTables, KeyNumbersMatchTheWalkAcrossHundredsOfIndexFiles) {
    SCOPED_TRACE("seed " + std::to_string(cdxtest::testSeed(4711)));
    for (int i = 0; i < kTables; ++i) {
        makeTable(i);
        if (HasFatalFailure()) return;
    }
    for (int step = 0; step < 1200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int table = int(rng() % kTables);
        // Now and then the table is deleted and made anew: its files may take
        // the inode numbers of files deleted before.
        if (rng() % 20 == 0) {
            std::filesystem::remove(tablePath(table));
            std::filesystem::remove(dir / ("m" + std::to_string(table) + ".cdx"));
            makeTable(table);
            if (HasFatalFailure()) return;
        }

        const bool shared = rng() % 3 != 0;
        // Shared: now and then a second area on the same table, changed in
        // turns with the first.
        const int areas = shared && rng() % 4 == 0 ? 2 : 1;
        std::vector<uint32_t> opened;
        for (int a = 0; a < areas; ++a) {
            ASSERT_TRUE(DbUseArea(true, "DBFCDX", tablePath(table), "M" + std::to_string(a), shared));
            opened.push_back(Select());
        }
        for (int turn = 0; turn < 2 * areas; ++turn) {
            DbSetSelect(opened[size_t(turn) % opened.size()]);
            OrdSetFocus(rt::Usual(rng() % 2 ? "NAME" : "NUM"));
            expectNumbersMatchTheWalk();
            if (rng() % 2) change(shared);
            if (HasFatalFailure()) return;
        }
        // Closed in either order.
        if (rng() % 2) std::reverse(opened.begin(), opened.end());
        for (uint32_t area : opened) {
            DbSetSelect(area);
            ASSERT_TRUE(DbCloseArea());
        }
    }
    for (int i = 0; i < kTables; ++i) {
        SCOPED_TRACE("table " + std::to_string(i));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", tablePath(i), "M", true));
        for (const char* order : {"NAME", "NUM"}) {
            OrdSetFocus(rt::Usual(order));
            ASSERT_EQ(cdxdriver::walkForward(), cdxdriver::rebuiltOrder(order)) << order;
            expectNumbersMatchTheWalk();
        }
        ASSERT_TRUE(DbCloseArea());
    }
}

INSTANTIATE_TEST_SUITE_P(Opens, RandomMaintenance, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Exclusive"; });

}  // namespace
