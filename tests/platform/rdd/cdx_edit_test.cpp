// Inserting and deleting keys in the fixtures' own tags: whatever we take out
// and put back, and whatever we add and remove again, the tags read in the
// manifest's order, stay sound trees and survive a reopen.
#include <gtest/gtest.h>

#include <random>

#include "cdx_fixtures.h"

using namespace cdxtest;

namespace {

std::string lowerEdit(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

class FixtureEdits : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureEdits, TagsReadTheSameAfterDeletesAndReinserts) {
    TempDir dir;
    const json& table = manifestTable(GetParam());
    const std::string path = dir.copyFixture(lowerEdit(GetParam()) + ".cdx");
    const uint64_t sizeBefore = readFile(path).size();
    std::mt19937 rng(testSeed(6));
    {
        auto bag = openFixtureBag(path, table, FdPageFile::Mode::ReadWrite);
        for (Tag* tag : bag->tags()) {
            SCOPED_TRACE(tag->name());
            auto entries = tag->entries();
            std::vector<size_t> picked;
            for (size_t i = 0; i < entries.size(); ++i)
                if (rng() % 3 == 0) picked.push_back(i);
            std::shuffle(picked.begin(), picked.end(), rng);
            for (size_t i : picked) ASSERT_TRUE(tag->remove(entries[i].first, entries[i].second));
            EXPECT_EQ(tag->keyCount(), entries.size() - picked.size());
            ASSERT_NO_THROW(tag->verify());
            std::vector<bool> gone(entries.size());
            for (size_t i : picked) gone[i] = true;
            std::vector<uint32_t> left;
            for (size_t i = 0; i < entries.size(); ++i)
                if (!gone[i]) left.push_back(entries[i].second);
            EXPECT_EQ(orderOf(*tag), left);
            std::shuffle(picked.begin(), picked.end(), rng);
            for (size_t i : picked) ASSERT_TRUE(tag->insert(entries[i].first, entries[i].second));
            EXPECT_EQ(orderOf(*tag), manifestOrder(table["tags"][bag->tagNumber(tag->name()) - 1]));
        }
        bag->flush();
    }
    auto bag = openFixtureBag(path, table);
    for (const json& t : table["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        SCOPED_TRACE(tag.name());
        EXPECT_EQ(orderOf(tag), manifestOrder(t));
        EXPECT_EQ(tag.keyCount(), t["key_count"].get<uint64_t>());
    }
    EXPECT_NO_THROW(bag->verify());
    // Freed pages were taken again before the file grew much.
    EXPECT_LT(bag->fileSize(), sizeBefore * 3 / 2 + 4096);
}

TEST_P(FixtureEdits, AddedRecordsGoBesideTheirKeysAndLeaveCleanly) {
    TempDir dir;
    const json& table = manifestTable(GetParam());
    const std::string path = dir.copyFixture(lowerEdit(GetParam()) + ".cdx");
    auto bag = openFixtureBag(path, table, FdPageFile::Mode::ReadWrite);
    const uint32_t firstNew = table["record_count"].get<uint32_t>() + 1;
    for (Tag* tag : bag->tags()) {
        SCOPED_TRACE(tag->name());
        auto entries = tag->entries();
        if (entries.empty()) continue;
        // New records with copies of existing keys: they sort after the
        // records that already have the key (before them in a descending tag).
        std::vector<std::pair<std::string, uint32_t>> added;
        for (size_t i = 0; i < entries.size(); i += 7) added.emplace_back(entries[i].first, firstNew + uint32_t(i));
        for (auto& [key, rec] : added) EXPECT_EQ(tag->insert(key, rec), !tag->unique());
        if (!tag->unique()) {
            auto grown = tag->entries();
            ASSERT_EQ(grown.size(), entries.size() + added.size());
            for (auto& [key, rec] : added) {
                Cursor c;
                ASSERT_TRUE(tag->gotoKey(c, key, rec));
                ASSERT_TRUE(tag->descending() ? tag->next(c) : tag->prev(c));
                EXPECT_EQ(c.key, key);
            }
        }
        ASSERT_NO_THROW(tag->verify());
        for (auto& [key, rec] : added) EXPECT_EQ(tag->remove(key, rec), !tag->unique());
        EXPECT_EQ(tag->entries(), entries);
        ASSERT_NO_THROW(tag->verify());
    }
    bag->flush();
    bag = openFixtureBag(path, table);
    for (const json& t : table["tags"]) EXPECT_EQ(orderOf(*bag->tag(t["name"].get<std::string>())), manifestOrder(t));
}

INSTANTIATE_TEST_SUITE_P(Cdx, FixtureEdits, ::testing::ValuesIn(cdxtest::fixtureTableNames()));

}  // namespace

namespace {

// Removing a key can make its leaf longer: the next key then shares less with
// the key before it and stores more bytes. A full leaf of such keys must split
// rather than reach the file overfull.
TEST(LeafEdits, ARemovalThatLengthensTheNextKeyKeepsEveryLeafWithinItsPage) {
    TempDir dir;
    const std::string path = dir.file("grow.cdx");
    // Per group: "cc" + "W", then "cc" + "X", then "cc" + "X" + ... + "Y". The
    // third stores one byte after the second, eleven after the first.
    std::vector<std::string> middles;
    KeyList keys(12);
    uint32_t rec = 0;
    for (int g = 0; g < 400; ++g) {
        const std::string code{char('A' + g / 26), char('a' + g % 26)};
        const std::string w = code + "W" + std::string(9, ' ');
        const std::string x = code + "X" + std::string(9, ' ');
        const std::string y = code + "X" + std::string(8, ' ') + "Y";
        keys.add(encodeCharacter(w, 12), ++rec);
        keys.add(encodeCharacter(x, 12), ++rec);
        middles.push_back(encodeCharacter(x, 12));
        keys.add(encodeCharacter(y, 12), ++rec);
    }
    {
        auto bag = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
        TagSpec spec;
        spec.name = "T";
        spec.keyExpression = "KEY";
        spec.keyLength = 12;
        bag->addTag(spec, std::move(keys));
        bag->flush();
        Tag& tag = *bag->tag("T");
        for (size_t g = 0; g < middles.size(); ++g) ASSERT_TRUE(tag.remove(middles[g], uint32_t(3 * g + 2)));
        ASSERT_NO_THROW(bag->flush());
        ASSERT_NO_THROW(bag->verify());
    }
    auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadOnly)));
    EXPECT_EQ(bag->tag("T")->keyCount(), 800u);
    EXPECT_NO_THROW(bag->verify());
}

}  // namespace
