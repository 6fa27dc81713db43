// Reading the fixture bags written by another xBase implementation: tag list,
// headers, every tag's order, keys and key count, and every seek probe.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_format.h"

using namespace cdxtest;

namespace {

// Fixture files are named by the lower-case form of the table name, so "CUSTOMER" opens
// customer.cdx and customer.dbf.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Each instance runs with one upper-case table name from fixtureTableNames; table() finds its
// manifest entry, and cdx() and dbf() build file paths from the same name lower-cased.
class FixtureTable : public ::testing::TestWithParam<std::string> {
protected:
    const json& table() const { return manifestTable(GetParam()); }
    std::string cdx() const { return fixturePath(lower(GetParam()) + ".cdx"); }
    DbfTable dbf() const { return readDbf(fixturePath(lower(GetParam()) + ".dbf")); }
};

TEST_P(FixtureTable, TagsComeInCreationOrderWithTheirHeaders) {
    auto bag = openFixtureBag(cdx(), table());
    const json& tags = table()["tags"];
    ASSERT_EQ(bag->tags().size(), tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        Tag& tag = *bag->tags()[i];
        const json& t = tags[i];
        SCOPED_TRACE(tag.name());
        EXPECT_EQ(tag.name(), t["name"].get<std::string>());
        // Tag numbers are 1-based positions in creation order, so the manifest's first tag must
        // answer 1.
        EXPECT_EQ(bag->tagNumber(tag.name()), int(i) + 1);
        EXPECT_EQ(tag.keyExpression(), t["key"].get<std::string>());
        EXPECT_EQ(tag.forExpression(), t["for"].get<std::string>());
        // A tag counts as having a FOR clause exactly when the manifest's FOR text is non-empty.
        EXPECT_EQ(tag.hasFor(), !t["for"].get<std::string>().empty());
        EXPECT_EQ(tag.unique(), t["unique"].get<bool>());
        EXPECT_EQ(tag.descending(), t["descending"].get<bool>());
        EXPECT_EQ(tag.keyLength(), t["key_len"].get<int>());
    }
}

TEST_P(FixtureTable, EveryTagReadsInTheManifestsOrder) {
    auto bag = openFixtureBag(cdx(), table());
    for (const json& t : table()["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        SCOPED_TRACE(tag.name());
        // orderOf walks every entry, so the full record order is compared before verify runs on
        // each tag and then on the whole bag, neither of which may throw.
        EXPECT_EQ(tag.keyCount(), t["key_count"].get<uint64_t>());
        EXPECT_EQ(orderOf(tag), manifestOrder(t));
        EXPECT_NO_THROW(tag.verify());
    }
    EXPECT_NO_THROW(bag->verify());
}

TEST_P(FixtureTable, KeysMatchTheManifestAndTheRecords) {
    auto bag = openFixtureBag(cdx(), table());
    DbfTable records = dbf();
    for (const json& t : table()["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        SCOPED_TRACE(tag.name());
        auto entries = tag.entries();
        // The literal key list is optional in the manifest; when present, numbers and dates are
        // compared as decoded values, while logical and character keys are compared as bytes, with
        // the text turned back from UTF-8 to Latin-1.
        if (t.contains("keys")) {
            const json& keys = t["keys"];
            ASSERT_EQ(keys.size(), entries.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                const std::string& key = entries[i].first;
                switch (tag.keyType()) {
                    case KeyType::Numeric: EXPECT_EQ(decodeNumber(key), keys[i].get<double>()) << i; break;
                    case KeyType::Date: EXPECT_EQ(decodeDate(key), julianDay(keys[i].get<std::string>())) << i; break;
                    case KeyType::Logical: EXPECT_EQ(key, encodeLogical(keys[i].get<bool>())) << i; break;
                    case KeyType::Character: EXPECT_EQ(key, latin1(keys[i].get<std::string>())) << i; break;
                }
            }
        }
        // The keys are also recomputed from the DBF records; when computeKeys meets an expression
        // it cannot evaluate, this tag skips the comparison.
        KeyList computed(tag.keyLength());
        if (!computeKeys(records, t, computed)) continue;
        // sort takes the tag's unique flag; each expected entry is then the key bytes cut to the
        // key length, paired with the record number.
        computed.sort(tag.unique());
        std::vector<std::pair<std::string, uint32_t>> expected;
        for (size_t i = 0; i < computed.size(); ++i)
            expected.emplace_back(std::string(reinterpret_cast<const char*>(computed.key(i)), tag.keyLength()),
                                  computed.rec(i));
        // A descending tag must hold exactly the ascending list reversed, so among equal keys the
        // records also come out in reverse order.
        if (tag.descending()) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected);
    }
}

TEST_P(FixtureTable, SeekProbesGiveTheRecordedResults) {
    auto bag = openFixtureBag(cdx(), table());
    DbfTable records = dbf();
    for (const json& t : table()["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        for (const json& p : t["probes"]) {
            SCOPED_TRACE(tag.name() + " " + p.dump());
            // The probe's soft, last and deleted_on flags drive driverSeek; a miss reported at end
            // of file carries recno one past the record count with eof set.
            SeekOutcome got = driverSeek(tag, probeValue(p, t), p["soft"], p["last"], p["deleted_on"], records);
            EXPECT_EQ(got.found, p["found"].get<bool>());
            EXPECT_EQ(got.recno, p["recno"].get<uint32_t>());
            EXPECT_EQ(got.eof, p["eof"].get<bool>());
        }
    }
}

TEST_P(FixtureTable, WalksBothWaysAndCountsPositions) {
    auto bag = openFixtureBag(cdx(), table());
    for (const json& t : table()["tags"]) {
        Tag& tag = *bag->tag(t["name"].get<std::string>());
        SCOPED_TRACE(tag.name());
        std::vector<uint32_t> order = manifestOrder(t);
        std::vector<uint32_t> backwards;
        Cursor c;
        // Walks from the last entry with prev until it fails; once reversed, the records must
        // equal the forward manifest order.
        for (bool ok = tag.last(c); ok; ok = tag.prev(c)) backwards.push_back(c.recno);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, order);
        // Positions on a sample of entries, and back from a position.
        for (size_t i = 0; i < order.size(); i += 1 + order.size() / 50) {
            // The stride 1 + size/50 keeps about fifty samples: 3000 entries step by 61, while
            // fewer than 50 entries visit each one. Positions are 1-based, so index i is position
            // i + 1.
            ASSERT_TRUE(tag.gotoPosition(c, i + 1));
            EXPECT_EQ(c.recno, order[i]);
            Cursor again;
            // Seeking the same key and record into a fresh cursor must report the position just
            // visited, tying keyPosition back to gotoPosition.
            ASSERT_TRUE(tag.gotoKey(again, c.key, c.recno));
            EXPECT_EQ(tag.keyPosition(again), i + 1);
        }
        // One past the last position must fail and leave the cursor unpositioned.
        EXPECT_FALSE(tag.gotoPosition(c, order.size() + 1));
        EXPECT_FALSE(c.positioned());
    }
}

// Instances come from the .cdx files in the fixture folder; each one also needs a manifest entry,
// or manifestTable throws.
INSTANTIATE_TEST_SUITE_P(Cdx, FixtureTable, ::testing::ValuesIn(cdxtest::fixtureTableNames()));

TEST(FixtureBag, CustomerOrderNumbersFollowCreationNotTheDirectory) {
    auto bag = openFixtureBag(fixturePath("customer.cdx"), manifestTable("CUSTOMER"));
    EXPECT_EQ(bag->tagNumber("ID"), 1);
    // Tag lookup ignores case, and an unknown name answers 0 rather than failing.
    EXPECT_EQ(bag->tagNumber("id"), 1);
    EXPECT_EQ(bag->tagNumber("NAME"), 2);
    EXPECT_EQ(bag->tagNumber("CITY"), 8);
    EXPECT_EQ(bag->tagNumber("NOPE"), 0);
    // The directory itself runs alphabetically.
    auto dir = bag->directory().entries();
    ASSERT_EQ(dir.size(), 8u);
    // Directory keys are tag names blank-padded to ten bytes, and an entry's second value is the
    // offset of that tag's header.
    EXPECT_EQ(dir[0].first, "ACTNAME   ");
    EXPECT_EQ(dir[6].first, "ID        ");
    EXPECT_EQ(dir[6].second, bag->tag("ID")->headerOffset());
}

TEST(FixtureBag, EditedBagKeepsItsFreeList) {
    auto bag = openFixtureBag(fixturePath("edited.cdx"), manifestTable("EDITED"));
    // The free pages must come back in this stored order, which is not sorted.
    std::vector<uint32_t> expected{19456, 16896, 8192, 24576, 22528, 18432, 23040, 18944};
    EXPECT_EQ(bag->freePages(), expected);
}

// Visual FoxPro sets attribute bits above the root and leaf bits in its
// nodes: a node is read by those two, and a page the bag writes back keeps the
// others.
TEST(FixtureBag, NodesWithMoreAttributeBitsReadByTheirRootAndLeafBits) {
    namespace layout = rdd::cdx::layout;
    TempDir dir;
    const std::string path = dir.copyFixture("customer.cdx");
    std::vector<uint8_t> bytes = readFile(path);
    std::vector<std::pair<uint32_t, uint16_t>> trees;  // root and key length of the directory and each tag
    // The directory's root and key length are read straight from the file header's bytes,
    // little-endian; the tags' roots and key lengths come from the bag opened below.
    trees.emplace_back(rdd::cdx::getLe32(&bytes[layout::kHdrRoot]), rdd::cdx::getLe16(&bytes[layout::kHdrKeyLength]));
    {
        // The bag lives in its own scope so it is closed before the file is rewritten.
        auto bag = openFixtureBag(path, manifestTable("CUSTOMER"));
        for (Tag* tag : bag->tags()) trees.emplace_back(tag->rootOffset(), tag->keyLength());
    }
    std::set<uint32_t> nodes;
    // mark walks each tree depth-first; the set stops a page from being changed or walked twice.
    std::function<void(uint32_t, uint16_t)> mark = [&](uint32_t page, uint16_t keyLength) {
        if (!nodes.insert(page).second) return;
        uint16_t attributes = rdd::cdx::getLe16(&bytes[page + layout::kNodeAttributes]);
        // Adds the extra bits 0x04 and 0x100 and leaves the root and leaf bits in place; the leaf
        // test on the next line still uses the value read before the change.
        rdd::cdx::putLe16(&bytes[page + layout::kNodeAttributes], uint16_t(attributes | 0x04 | 0x100));
        if (attributes & layout::kAttrLeaf) return;
        uint16_t count = rdd::cdx::getLe16(&bytes[page + layout::kNodeKeyCount]);
        for (uint16_t i = 0; i < count; ++i) {
            // The child page number sits keyLength + 4 bytes into each interior entry and is read
            // big-endian.
            size_t entry = page + layout::kInteriorEntries + size_t(i) * (keyLength + layout::kInteriorEntryExtra);
            mark(rdd::cdx::getBe32(&bytes[entry + keyLength + 4]), keyLength);
        }
    };
    for (auto [root, keyLength] : trees) mark(root, keyLength);
    // More than 50 changed pages guards against a walk that stopped early.
    ASSERT_GT(nodes.size(), 50u);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    uint64_t keys = 0;
    uint32_t leaf = 0;
    {
        // Read-write mode lets the insert below be written back into the copy.
        auto bag = openFixtureBag(path, manifestTable("CUSTOMER"), FdPageFile::Mode::ReadWrite);
        for (const json& t : manifestTable("CUSTOMER")["tags"]) {
            Tag& tag = *bag->tag(t["name"].get<std::string>());
            SCOPED_TRACE(tag.name());
            EXPECT_EQ(orderOf(tag), manifestOrder(t));
            EXPECT_NO_THROW(tag.verify());
        }
        Tag& id = *bag->tag("ID");
        keys = id.keyCount();
        // Inserting key 5.0 for record 3001 makes a leaf be rewritten; after flush, gotoKey finds
        // which page took it.
        id.insert(encodeNumber(5.0), 3001);
        bag->flush();
        Cursor c;
        ASSERT_TRUE(id.gotoKey(c, encodeNumber(5.0), 3001));
        leaf = c.leaf;
    }
    auto bag = openFixtureBag(path, manifestTable("CUSTOMER"));
    // Reopened read-only, the whole bag must still verify and the ID tag must count exactly one
    // more key.
    EXPECT_NO_THROW(bag->verify());
    EXPECT_EQ(bag->tag("ID")->keyCount(), keys + 1);
    std::vector<uint8_t> after = readFile(path);
    ASSERT_TRUE(nodes.count(leaf)) << "the leaf that took the key was there before";
    // The rewritten leaf's attribute word must be the extra 0x104 plus the leaf bit, so the extra
    // bits survive and no root bit appears.
    EXPECT_EQ(rdd::cdx::getLe16(&after[leaf]), 0x104 | layout::kAttrLeaf) << "the rewritten leaf keeps its bits";
}

}  // namespace
