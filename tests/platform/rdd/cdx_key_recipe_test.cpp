// Tag builds that read keys straight from the record bytes (character fields
// and DTOS() of date fields joined by "+") against builds of the same keys
// evaluated record by record: the same keys, in the same order, whatever bytes
// the records hold, and never for a key block other than the text's own.
#include <fstream>
#include <map>
#include <utility>

#include "cdx_driver_support.h"
#include "cdx_fixtures.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/macro.h"
#include "rdd_test_support.h"

using namespace rdd;
using rddtest::RddTest;

namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

class CdxKeyRecipe : public RddTest {
protected:
    // BORN D, CITY C(6), CODE C(3); the dates' bytes written as they stand.
    void makeTable(const std::vector<std::string>& born, const std::vector<std::string>& city) {
        path = dir / "r.dbf";
        ASSERT_TRUE(DbCreate(path, rddtest::structure({{"BORN", "D", 8, 0}, {"CITY", "C", 6, 0}, {"CODE", "C", 3, 0}})));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R", false));
        for (size_t i = 0; i < born.size(); ++i) {
            ASSERT_TRUE(DbAppend());
            FieldPut(2, rt::Usual(city[i % city.size()]));
            FieldPut(3, rt::Usual(std::string(1, char('a' + i % 3)) + "z"));
        }
        ASSERT_TRUE(DbCloseAll());
        std::vector<uint8_t> bytes = cdxtest::readFile(path);
        const size_t header = bytes[8] | bytes[9] << 8, size = bytes[10] | bytes[11] << 8;
        for (size_t i = 0; i < born.size(); ++i) std::copy_n(born[i].begin(), 8, bytes.begin() + long(header + i * size + 1));
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(DbUseArea(true, "DBFCDX", path, "R", false));
    }
    void create(const std::string& tag, const std::string& key, const rt::Usual& block = {}, bool unique = false) {
        DbOrderCondInfo c;
        c.fAdditive = true;
        ASSERT_TRUE(OrdCondSet(c));
        ASSERT_TRUE(OrdCreate(rt::Usual(), rt::Usual(tag), rt::Usual(key), block, unique));
    }
    // Every tag's (key, record) entries as the bag holds them.
    std::map<std::string, Entries> entries() {
        EXPECT_TRUE(DbCloseAll());
        auto bag = cdx::Bag::open(std::make_unique<cdx::FdPageFile>(
            cdx::FdPageFile::open(dir / "r.cdx", cdx::FdPageFile::Mode::ReadOnly)));
        std::map<std::string, Entries> all;
        for (cdx::Tag* t : bag->tags()) {
            cdx::Cursor c;
            for (bool ok = t->first(c); ok; ok = t->next(c)) all[t->name()].emplace_back(c.key, c.recno);
        }
        return all;
    }
    std::string path;
};

TEST_F(CdxKeyRecipe, KeysReadFromTheRecordsEqualEvaluatedKeys) {
    makeTable({"20240229", "20230229", "        ", "00000000", "00010101", "99991231", "2024 229", "abcdefgh",
               "20241301", "20240100", "19991231", "20240229", std::string(8, '\0'), "1999123 ", "20240431"},
              {"Rome", "", std::string("N\0l\xff", 4), "  lead", "Zurich"});
    // Each text beside the same expression in brackets, which is evaluated.
    const std::vector<std::pair<std::string, bool>> keys = {
        {"DTOS(BORN)+CITY", false}, {"city + dtos( born )+CODE", false}, {"CITY", false},
        {"DTOS(BORN)", true},       {"CODE+CITY", true},
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        create("F" + std::to_string(i), keys[i].first, {}, keys[i].second);
        create("S" + std::to_string(i), "(" + keys[i].first + ")", {}, keys[i].second);
    }
    std::map<std::string, Entries> all = entries();
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].first);
        const Entries& fast = all["F" + std::to_string(i)];
        if (!keys[i].second) {
            EXPECT_EQ(fast.size(), 15u);
        }
        EXPECT_EQ(fast, all["S" + std::to_string(i)]);
    }
    // Spot checks: an invalid date reads as blanks, a valid one as its digits.
    const Entries& byDate = all["F3"];
    ASSERT_FALSE(byDate.empty());
    EXPECT_EQ(byDate.front().first, std::string(8, ' '));
    EXPECT_EQ(byDate.back().first, "99991231");
}

TEST_F(CdxKeyRecipe, AKeyBlockOtherThanTheTextsOwnIsEvaluated) {
    makeTable({"20240101", "20230101", "20220101"}, {"b", "c", "a"});
    create("BLOCK", "CITY+CODE", rt::MacroCompile("CODE+CITY"));
    create("TEXT", "CODE+CITY");
    std::map<std::string, Entries> all = entries();
    EXPECT_EQ(all["BLOCK"], all["TEXT"]);
    EXPECT_EQ(all["BLOCK"].front().first, "az b     ");
}

}  // namespace
