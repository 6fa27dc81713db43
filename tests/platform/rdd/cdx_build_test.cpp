// Bulk builds over the fixtures' keys: a bag we create with the same tags in
// the same order is the fixture file page for page, apart from the bytes each
// writer keeps for itself; and what we build reads back in the fixture's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/cdx_format.h"

using namespace cdxtest;

namespace {

std::string lowerBuild(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Builds a new bag at `path` with the fixture's tags, keys computed from the
// records where the expression allows, read from the fixture's tag otherwise.
std::unique_ptr<Bag> rebuild(const std::string& name, const std::string& path) {
    const json& table = manifestTable(name);
    DbfTable records = readDbf(fixturePath(lowerBuild(name) + ".dbf"));
    auto original = openFixtureBag(fixturePath(lowerBuild(name) + ".cdx"), table);
    auto bag = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
    for (const json& t : table["tags"]) {
        TagSpec spec;
        spec.name = t["name"];
        spec.keyExpression = t["key"];
        spec.forExpression = t["for"];
        spec.keyLength = t["key_len"];
        spec.keyType = keyTypeOf(t["key_type"]);
        spec.unique = t["unique"];
        spec.descending = t["descending"];
        KeyList keys(spec.keyLength);
        if (!computeKeys(records, t, keys)) {
            keys = KeyList(spec.keyLength);
            for (auto& [key, rec] : original->tag(spec.name)->entries()) keys.add(key, rec);
        }
        bag->addTag(spec, std::move(keys));
    }
    bag->flush();
    return bag;
}

// Offsets of header pages: the bag's and each tag's (from the fixture's directory).
std::vector<uint32_t> headerOffsets(const std::string& name) {
    auto bag = openFixtureBag(fixturePath(lowerBuild(name) + ".cdx"), manifestTable(name));
    std::vector<uint32_t> out{0};
    for (Tag* t : bag->tags()) out.push_back(t->headerOffset());
    return out;
}

class FreshBuild : public ::testing::TestWithParam<std::string> {};

TEST_P(FreshBuild, IsTheFixtureFilePageForPage) {
    TempDir dir;
    const std::string path = dir.file("built.cdx");
    rebuild(GetParam(), path).reset();
    std::vector<uint8_t> ours = readFile(path);
    std::vector<uint8_t> theirs = readFile(fixturePath(lowerBuild(GetParam()) + ".cdx"));
    ASSERT_EQ(ours.size(), theirs.size());
    // Each writer's own bytes: its marks in every header, and our change count.
    for (uint32_t h : headerOffsets(GetParam())) {
        for (uint32_t i = 0; i < layout::kHdrOwnMarksSize; ++i) {
            EXPECT_EQ(ours[h + layout::kHdrOwnMarks + i], 0) << h;
            ours[h + layout::kHdrOwnMarks + i] = theirs[h + layout::kHdrOwnMarks + i];
        }
        if (h == 0)
            for (uint32_t i = 0; i < 4; ++i) ours[layout::kHdrChangeCount + i] = theirs[layout::kHdrChangeCount + i];
    }
    for (size_t page = 0; page < ours.size() / layout::kPageSize; ++page) {
        size_t at = page * layout::kPageSize;
        ASSERT_TRUE(std::equal(ours.begin() + at, ours.begin() + at + layout::kPageSize, theirs.begin() + at))
            << "page at offset " << at << " differs";
    }
}

TEST_P(FreshBuild, ReadsBackInTheFixturesOrder) {
    TempDir dir;
    const std::string path = dir.file("built.cdx");
    rebuild(GetParam(), path).reset();
    const json& table = manifestTable(GetParam());
    auto bag = openFixtureBag(path, table);
    ASSERT_EQ(bag->tags().size(), table["tags"].size());
    for (size_t i = 0; i < bag->tags().size(); ++i) {
        const json& t = table["tags"][i];
        Tag& tag = *bag->tags()[i];
        SCOPED_TRACE(tag.name());
        EXPECT_EQ(tag.name(), t["name"].get<std::string>());
        EXPECT_EQ(tag.keyCount(), t["key_count"].get<uint64_t>());
        EXPECT_EQ(orderOf(tag), manifestOrder(t));
    }
    EXPECT_NO_THROW(bag->verify());
}

// The edited bag grew by inserts and deletes; rebuilt in bulk it has another
// layout but must read the same.
INSTANTIATE_TEST_SUITE_P(Cdx, FreshBuild, ::testing::Values("BIGKEYS", "CUSTOMER", "EMPTY", "TYPES"));

TEST(FreshBuildOfEdits, ReadsInTheFixturesOrder) {
    TempDir dir;
    const std::string path = dir.file("built.cdx");
    rebuild("EDITED", path).reset();
    const json& table = manifestTable("EDITED");
    auto bag = openFixtureBag(path, table);
    for (const json& t : table["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        SCOPED_TRACE(tag.name());
        EXPECT_EQ(orderOf(tag), manifestOrder(t));
    }
    EXPECT_LT(bag->fileSize(), readFile(fixturePath("edited.cdx")).size());
}

// The key list's order against a plain sort of (key, record): short keys,
// keys longer than the bytes the sort keeps beside each entry, long shared
// prefixes, many equal keys, records added out of order or in order, unique
// and not.
TEST(KeyListSort, MatchesAPlainSortOfKeyAndRecord) {
    struct Case {
        uint16_t keyLength;
        size_t prefix;    // leading bytes every key shares
        int alphabet;     // distinct values of each further byte
        size_t count;
        bool shuffled = true;  // records added out of order
    };
    const Case cases[] = {{1, 0, 3, 40},          {5, 0, 4, 3000},          {28, 20, 3, 5000},
                          {28, 4, 2, 5000},       {40, 30, 2, 4000},        {10, 0, 256, 3000},
                          {9, 0, 3, 3000, false}, {17, 8, 2, 3000, false},  {16, 0, 2, 5000, false},
                          {8, 0, 256, 20, false}};
    std::mt19937 random(testSeed(7));
    for (const Case& c : cases) {
        for (bool unique : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.keyLength << " bytes, " << c.count << " keys, unique " << unique);
            KeyList keys(c.keyLength);
            std::vector<std::pair<std::string, uint32_t>> expected;
            std::vector<uint32_t> recs(c.count);
            for (size_t i = 0; i < c.count; ++i) recs[i] = uint32_t(i + 1);
            if (c.shuffled) std::shuffle(recs.begin(), recs.end(), random);
            for (uint32_t rec : recs) {
                std::string key(c.keyLength, 'C');
                for (size_t b = c.prefix; b < c.keyLength; ++b) key[b] = char(uint8_t(200 + random() % c.alphabet));
                keys.add(key, rec);
                expected.emplace_back(key, rec);
            }
            std::sort(expected.begin(), expected.end());
            if (unique)
                expected.erase(std::unique(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first == b.first; }),
                               expected.end());
            keys.sort(unique);
            ASSERT_EQ(keys.size(), expected.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(keys.key(i)), c.keyLength), expected[i].first) << i;
                ASSERT_EQ(keys.rec(i), expected[i].second) << i;
            }
        }
    }
}

}  // namespace
