// Bag operations: creating a bag, adding, replacing and removing tags in new
// and existing bags, unique and descending tags, cursors across changes, and
// two openers of one file (two bags in one process, and a child process).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/cdx_format.h"

using namespace cdxtest;
namespace layout = rdd::cdx::layout;

namespace {

// The bag takes ownership of the page file. Read-write is the default so that tests can change and
// flush.
std::unique_ptr<Bag> openBag(const std::string& path, FdPageFile::Mode mode = FdPageFile::Mode::ReadWrite) {
    return Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, mode)));
}

// Create mode makes a new file, and Bag::create writes an empty bag into it.
std::unique_ptr<Bag> createBag(const std::string& path) {
    return Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
}

// 8-byte numeric keys on AMOUNT, with the unique and descending flags passed through as given.
TagSpec numberTag(const std::string& name, bool unique = false, bool descending = false) {
    TagSpec spec;
    spec.name = name;
    spec.keyExpression = "AMOUNT";
    spec.keyLength = 8;
    spec.keyType = KeyType::Numeric;
    spec.unique = unique;
    spec.descending = descending;
    return spec;
}

// Keys are encoded with encodeNumber and kept in the given order with their records. KeyList(8)
// fixes the key length, so each encoded key must be 8 bytes.
KeyList numbers(const std::vector<std::pair<double, uint32_t>>& pairs) {
    KeyList keys(8);
    for (auto [v, rec] : pairs) keys.add(encodeNumber(v), rec);
    return keys;
}

// Record numbers in the tag's walk order.
std::vector<uint32_t> recs(Tag& tag) { return orderOf(tag); }

TEST(NewBag, HasAHeaderAndAnEmptyDirectory) {
    TempDir dir;
    // The bag is created and closed at once, so the checks read exactly what creation alone wrote:
    // 1536 bytes, compared against fixed patterns at offsets 0, 502 and 1024.
    createBag(dir.file("new.cdx")).reset();
    std::vector<uint8_t> file = readFile(dir.file("new.cdx"));
    ASSERT_EQ(file.size(), 1536u);
    std::string head(file.begin(), file.begin() + 16);
    EXPECT_EQ(head, std::string("\x00\x04\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x0A\x00\xE0\x01", 16));
    EXPECT_EQ(std::string(file.begin() + 502, file.begin() + 512), std::string("\0\0\1\0\1\0\0\0\1\0", 10));
    std::string leaf(file.begin() + 1024, file.begin() + 1048);
    EXPECT_EQ(leaf, std::string("\x03\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xE8\x01\xFF\xFF\x00\x00\x0F\x0F\x10\x04\x04\x03", 24));
    auto bag = openBag(dir.file("new.cdx"));
    EXPECT_TRUE(bag->tags().empty());
    // An unknown tag name gives nullptr rather than an exception.
    EXPECT_EQ(bag->tag("X"), nullptr);
}

TEST(NewBag, TagsKeepTheirCreationOrderAndExpressions) {
    TempDir dir;
    {
        auto bag = createBag(dir.file("b.cdx"));
        // The names mix cases. After reopening, they read back in uppercase ("alpha" becomes
        // "ALPHA"), lookups ignore case, and tag numbers count from 1 in creation order.
        for (const char* name : {"ZETA", "alpha", "MID"}) {
            TagSpec spec = numberTag(name);
            // Only MID gets a FOR expression; an empty one leaves hasFor false.
            spec.forExpression = std::string(name) == "MID" ? "AMOUNT > 0" : "";
            bag->addTag(spec, numbers({{3, 1}, {1, 2}, {2, 3}}));
        }
        bag->flush();
    }
    auto bag = openBag(dir.file("b.cdx"));
    ASSERT_EQ(bag->tags().size(), 3u);
    EXPECT_EQ(bag->tags()[0]->name(), "ZETA");
    EXPECT_EQ(bag->tags()[1]->name(), "ALPHA");
    EXPECT_EQ(bag->tagNumber("alpha"), 2);
    EXPECT_EQ(bag->tag("mid")->forExpression(), "AMOUNT > 0");
    EXPECT_TRUE(bag->tag("MID")->hasFor());
    EXPECT_FALSE(bag->tag("ZETA")->hasFor());
    // The reopened tags are set to numeric before their order is read, because the key type
    // decides how trailing bytes are padded.
    for (Tag* tag : bag->tags()) tag->setKeyType(KeyType::Numeric);
    // The values 3, 1, 2 for records 1, 2, 3 sort to 1 (rec 2), 2 (rec 3), 3 (rec 1).
    EXPECT_EQ(recs(*bag->tag("ZETA")), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_NO_THROW(bag->verify());
}

TEST(NewBag, BadTagDefinitionsAreRefused) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    struct Case {
        std::string name;
        uint16_t keyLength;
    } cases[] = {{"", 8}, {"ELEVENCHARS", 8}, {"TWO WORDS", 8}, {"OK", 0}, {"OK", 241}};
    for (const Case& c : cases) {
        TagSpec spec = numberTag(c.name);
        spec.keyLength = c.keyLength;
        EXPECT_THROW(bag->addTag(spec, KeyList(c.keyLength)), CdxError) << c.name << " " << c.keyLength;
    }
    TagSpec spec = numberTag("OK");
    // A 600-character key expression is refused. So is a KeyList whose length (4) differs from the
    // spec's 8.
    spec.keyExpression = std::string(600, 'X');
    EXPECT_THROW(bag->addTag(spec, KeyList(8)), CdxError);
    EXPECT_THROW(bag->addTag(numberTag("OK"), KeyList(4)), CdxError);
    KeyList keys(8);
    // A key of the wrong length is refused both when a KeyList is built and when inserted into a
    // live tag.
    EXPECT_THROW(keys.add("short", 1), CdxError);
    Tag& tag = bag->addTag(numberTag("OK"), KeyList(8));
    EXPECT_THROW(tag.insert("short", 1), CdxError);
    EXPECT_THROW(bag->removeTag("NONE"), CdxError);
    // Neither a refused addTag nor the failed removeTag changed the bag, so only the valid "OK"
    // tag remains.
    EXPECT_TRUE(bag->tags().size() == 1);
}

TEST(ExistingBag, AddsATagAfterTheOthers) {
    TempDir dir;
    const json& table = manifestTable("CUSTOMER");
    const std::string path = dir.copyFixture("customer.cdx");
    DbfTable records = readDbf(fixturePath("customer.dbf"));
    {
        auto bag = openFixtureBag(path, table, FdPageFile::Mode::ReadWrite);
        KeyList keys(8);
        for (uint32_t rec = 1; rec <= records.count(); ++rec)
            keys.add(encodeNumber(std::stod(records.raw(rec, "BALANCE"))), rec);
        Tag& tag = bag->addTag(numberTag("BALASC"), std::move(keys));
        // The fixture bag holds eight tags, so the new one is number 9, with one key per record.
        EXPECT_EQ(bag->tagNumber("BALASC"), 9);
        EXPECT_EQ(tag.keyCount(), 3000u);
        bag->flush();
    }
    auto bag = openFixtureBag(path, table);
    bag->tag("BALASC")->setKeyType(KeyType::Numeric);
    ASSERT_EQ(bag->tags().size(), 9u);
    EXPECT_EQ(bag->tags().back()->name(), "BALASC");
    // Adding a tag left every fixture tag's order exactly as the manifest records it.
    for (const json& t : table["tags"]) EXPECT_EQ(recs(*bag->tag(t["name"].get<std::string>())), manifestOrder(t));
    // The new ascending tag is the descending BALDESC backwards.
    std::vector<uint32_t> desc = manifestOrder(table["tags"][5]);
    ASSERT_EQ(table["tags"][5]["name"], "BALDESC");
    std::vector<uint32_t> asc = recs(*bag->tag("BALASC"));
    std::reverse(asc.begin(), asc.end());
    EXPECT_EQ(asc, desc);
    EXPECT_NO_THROW(bag->verify());
}

TEST(ExistingBag, RemovingATagFreesItsPagesForTheNextOne) {
    TempDir dir;
    const json& table = manifestTable("CUSTOMER");
    const std::string path = dir.copyFixture("customer.cdx");
    uint64_t size = 0;
    size_t freed = 0;
    {
        auto bag = openFixtureBag(path, table, FdPageFile::Mode::ReadWrite);
        // Removal should free the tag's tree pages plus two more. The dirty-page test below also
        // treats a tag header as two pages.
        freed = bag->tag("CITYNAME")->treePages().size() + 2;
        bag->removeTag("cityname");
        EXPECT_EQ(bag->tag("CITYNAME"), nullptr);
        EXPECT_EQ(bag->freePageCount(), freed);
        size = bag->fileSize();
        bag->flush();
    }
    auto bag = openBag(path);
    for (const json& t : table["tags"])
        if (Tag* tag = bag->tag(t["name"].get<std::string>())) tag->setKeyType(keyTypeOf(t["key_type"]));
    ASSERT_EQ(bag->tags().size(), 7u);
    // Tag numbers close up after a removal; BORN moves from 4 to 3.
    EXPECT_EQ(bag->tagNumber("BORN"), 3);  // it was 4, after CITYNAME
    EXPECT_EQ(bag->tagNumber("CITY"), 7);
    // The free-page count survives a flush and a reopen unchanged.
    EXPECT_EQ(bag->freePageCount(), freed);
    for (const json& t : table["tags"]) {
        if (t["name"] != "CITYNAME") {
            EXPECT_EQ(recs(*bag->tag(t["name"].get<std::string>())), manifestOrder(t));
        }
    }
    // A new tag takes the freed pages (its header still goes to the end).
    KeyList keys(8);
    // rec % 97 gives only 97 distinct keys, each shared by about 31 records.
    for (uint32_t rec = 1; rec <= 3000; ++rec) keys.add(encodeNumber(rec % 97), rec);
    bag->addTag(numberTag("MOD97"), std::move(keys));
    // Only a header's worth of bytes is appended; all of the new tree's pages came from the free
    // list.
    EXPECT_EQ(bag->fileSize(), size + layout::kHeaderSize);
    EXPECT_LT(bag->freePageCount(), freed);
    EXPECT_NO_THROW(bag->verify());
}

TEST(ExistingBag, ATagOfTheSameNameIsReplaced) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    bag->addTag(numberTag("T"), numbers({{1, 1}, {2, 2}}));
    bag->addTag(numberTag("OTHER"), numbers({{1, 1}}));
    // The name "t" matches "T" regardless of case. The old tag is removed and the new one goes to
    // the end, after OTHER. Descending over 5, 6, 4 gives records 8, 7, 9.
    bag->addTag(numberTag("t", false, true), numbers({{5, 7}, {6, 8}, {4, 9}}));
    ASSERT_EQ(bag->tags().size(), 2u);
    EXPECT_EQ(bag->tags()[0]->name(), "OTHER");
    EXPECT_TRUE(bag->tag("T")->descending());
    EXPECT_EQ(recs(*bag->tag("T")), (std::vector<uint32_t>{8, 7, 9}));
    EXPECT_EQ(bag->directory().keyCount(), 2u);
    EXPECT_NO_THROW(bag->verify());
}

TEST(UniqueTag, KeepsTheLowestRecordAndRefusesDuplicates) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    // On duplicate keys the lowest record is kept: key 2 has records 9 and 3, so 3; key 1 has 5
    // and 8, so 5. Key 3 gives 4, hence 5, 3, 4.
    Tag& tag = bag->addTag(numberTag("U", true), numbers({{2, 9}, {1, 5}, {2, 3}, {1, 8}, {3, 4}}));
    EXPECT_EQ(recs(tag), (std::vector<uint32_t>{5, 3, 4}));
    // A duplicate key is refused on insert even for a lower record. Once (2, 3) is removed, key 2
    // is free again for record 9, giving 5, 9, 1, 4.
    EXPECT_FALSE(tag.insert(encodeNumber(2), 1));
    EXPECT_TRUE(tag.insert(encodeNumber(2.5), 1));
    EXPECT_TRUE(tag.remove(encodeNumber(2), 3));
    EXPECT_TRUE(tag.insert(encodeNumber(2), 9));
    EXPECT_EQ(recs(tag), (std::vector<uint32_t>{5, 9, 1, 4}));
}

TEST(DescendingTag, WalksSeeksAndCountsBackwards) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    Tag& tag = bag->addTag(numberTag("D", false, true), numbers({{1, 1}, {2, 2}, {2, 3}, {3, 4}, {5, 5}}));
    // Descending order also reverses ties: key 2's records come as 3 before 2.
    EXPECT_EQ(recs(tag), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
    Cursor c;
    struct Case {
        double value;
        bool last, found;
        // Without last, a seek stands on the first entry in walk order whose key is the value or
        // sorts after it: 4 gives rec 4 (key 3), and 0 finds none. With last, it stands on the
        // last entry at or before it: 4 gives rec 5, and 9 finds none.
        uint32_t recno;  // 0: not positioned
    } cases[] = {
        {2, false, true, 3}, {2, true, true, 2},  {4, false, false, 4}, {4, true, false, 5},
        {9, false, false, 5}, {9, true, false, 0}, {0, false, false, 0}, {0, true, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.value) + (k.last ? " last" : ""));
        EXPECT_EQ(tag.seek(c, encodeNumber(k.value), k.last), k.found);
        EXPECT_EQ(c.positioned() ? c.recno : 0u, k.recno);
    }
    ASSERT_TRUE(tag.first(c));
    EXPECT_EQ(c.recno, 5u);
    // Key positions count from 1 in walk order, so position 4 of 5, 4, 3, 2, 1 is record 2.
    EXPECT_EQ(tag.keyPosition(c), 1u);
    ASSERT_TRUE(tag.gotoPosition(c, 4));
    EXPECT_EQ(c.recno, 2u);
    EXPECT_EQ(tag.keyPosition(c), 4u);
    ASSERT_TRUE(tag.last(c));
    EXPECT_EQ(c.recno, 1u);
    // Stepping past the last entry fails and leaves the cursor unpositioned rather than on the
    // last entry.
    EXPECT_FALSE(tag.next(c));
    EXPECT_FALSE(c.positioned());
}

TEST(Cursor, SkipsToTheNextAndPreviousKey) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    auto pairs = std::vector<std::pair<double, uint32_t>>{{1, 1}, {1, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 6}};
    Tag& asc = bag->addTag(numberTag("A"), numbers(pairs));
    Tag& desc = bag->addTag(numberTag("D", false, true), numbers(pairs));
    struct Case {
        Tag* tag;
        bool forward;
        std::vector<uint32_t> visits;  // from the first (or last) entry on
    } cases[] = {
        {&asc, true, {1, 3, 6}}, {&asc, false, {6, 5, 2}}, {&desc, true, {6, 5, 2}}, {&desc, false, {1, 3, 6}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag->name() + (k.forward ? " forward" : " back"));
        Cursor c;
        std::vector<uint32_t> visits;
        // skipUnique moves to the next key group in the walk direction. Forward, it stands on each
        // group's first entry; backward from the last entry, on each group's last entry. Ascending
        // forward therefore gives 1, 3, 6 and backward gives 6, 5, 2.
        for (bool ok = k.forward ? k.tag->first(c) : k.tag->last(c); ok; ok = k.tag->skipUnique(c, k.forward))
            visits.push_back(c.recno);
        EXPECT_EQ(visits, k.visits);
        // A walk that runs off either end leaves the cursor unpositioned.
        EXPECT_FALSE(c.positioned());
    }
}

TEST(Cursor, FindsItsWayAfterTheTagChanged) {
    TempDir dir;
    auto bag = createBag(dir.file("b.cdx"));
    KeyList keys(8);
    for (uint32_t rec = 1; rec <= 2000; ++rec) keys.add(encodeNumber(rec), rec);
    Tag& tag = bag->addTag(numberTag("N"), std::move(keys));
    Cursor c;
    ASSERT_TRUE(tag.seek(c, encodeNumber(1000)));
    // Its own entry goes: next is the one after it, prev the one before.
    ASSERT_TRUE(tag.remove(encodeNumber(1000), 1000));
    Cursor d = c;
    ASSERT_TRUE(tag.next(c));
    EXPECT_EQ(c.recno, 1001u);
    ASSERT_TRUE(tag.prev(d));
    EXPECT_EQ(d.recno, 999u);
    // Splits and merges around it do not move it.
    for (uint32_t rec = 2001; rec <= 2600; ++rec) tag.insert(encodeNumber(1001.5), rec);
    for (uint32_t rec = 1002; rec <= 1500; ++rec) tag.remove(encodeNumber(rec), rec);
    ASSERT_TRUE(tag.next(c));
    // Among the equal 1001.5 keys, the lowest record comes first.
    EXPECT_EQ(c.recno, 2001u);
    ASSERT_TRUE(tag.prev(c));
    EXPECT_EQ(c.recno, 1001u);
    // Keys 1..999 lie below it and 1000 is gone, so 1001 is at position 1000.
    EXPECT_EQ(tag.keyPosition(c), 1000u);
    EXPECT_NO_THROW(tag.verify());
}

// Long keys make thousands of pages: more than the bag keeps decoded, so
// pages are written and dropped from the cache while the tag grows.
TEST(BigTag, OutgrowsTheNodeCache) {
    TempDir dir;
    const std::string path = dir.file("big.cdx");
    TagSpec spec;
    spec.name = "LONG";
    spec.keyExpression = "TEXT";
    spec.keyLength = 240;
    // A seeded generator makes each run insert the same keys, so a failure can be repeated.
    std::mt19937 rng(testSeed(5));
    std::vector<std::pair<std::string, uint32_t>> expected;
    {
        auto bag = createBag(path);
        Tag& tag = bag->addTag(spec, KeyList(240));
        for (uint32_t rec = 1; rec <= 12000; ++rec) {
            std::string key(240, ' ');
            for (char& ch : key) ch = char('A' + rng() % 26);
            ASSERT_TRUE(tag.insert(key, rec));
            expected.emplace_back(key, rec);
        }
        // More than 6000 tree pages for 12000 keys shows the long keys left only a few entries per
        // page.
        EXPECT_GT(tag.treePages().size(), 6000u);
        std::sort(expected.begin(), expected.end());
        // Entries come out sorted by key, then record, which is the order std::sort gives the
        // pairs.
        EXPECT_EQ(tag.entries(), expected);
        bag->flush();
    }
    // Reopening checks that pages dropped from the cache mid-build reached the file intact.
    auto bag = openBag(path);
    EXPECT_EQ(bag->tag("LONG")->entries(), expected);
    EXPECT_NO_THROW(bag->verify());
}

// A cache bounded to a few dozen pages: the least recently used clean nodes
// go, and changed ones are written when they alone fill it. Whatever leaves
// the cache, the tree reads back the same, in memory and from the file. The
// bound is the bag's own, or the one the process gives every new bag.
TEST(BigTag, SmallCacheKeepsTheTreeWhole) {
    TempDir dir;
    const std::string path = dir.file("small.cdx");
    TagSpec spec;
    spec.name = "TEXT";
    spec.keyExpression = "TEXT";
    spec.keyLength = 60;
    std::mt19937 rng(testSeed(11));
    auto randomKey = [&] {
        std::string key(60, ' ');
        // Each key starts with at least 12 random letters and is filled out with blanks to 60
        // bytes.
        for (size_t i = 0; i < 12 + rng() % 40; ++i) key[i] = char('A' + rng() % 26);
        return key;
    };
    struct Bound {
        size_t bytes;
        bool processWide;
    };
    // The first bound is the bag's own and effectively unlimited in bytes. The other two cap at 64
    // KiB, one set on the bag and one set process-wide before creation.
    for (Bound bound : {Bound{size_t(1) << 30, false}, Bound{size_t(64) << 10, false}, Bound{size_t(64) << 10, true}}) {
        std::set<std::pair<std::string, uint32_t>> expected;
        {
            if (bound.processWide) Bag::setDefaultCacheBounds(40, bound.bytes);
            auto bag = createBag(path);
            // The process-wide bound is changed again right after creation, to 65536 pages and 48
            // MiB, so bags created later do not get the small bound.
            if (bound.processWide) Bag::setDefaultCacheBounds(65536, size_t(48) << 20);
            else bag->setCacheBounds(40, bound.bytes);
            Tag& tag = bag->addTag(spec, KeyList(60));
            for (uint32_t rec = 1; rec <= 4000; ++rec) {
                std::string key = randomKey();
                ASSERT_TRUE(tag.insert(key, rec));
                expected.emplace(key, rec);
                // Every third insert also removes a random live entry, so the tree both splits and
                // merges while the cache is small.
                if (rec % 3 == 0) {
                    auto victim = std::next(expected.begin(), long(rng() % expected.size()));
                    ASSERT_TRUE(tag.remove(victim->first, victim->second));
                    expected.erase(victim);
                }
                if (rec % 500 == 0) {
                    Cursor c;
                    ASSERT_TRUE(tag.seek(c, expected.begin()->first));
                    // Every 500 records a seek reads pages, and the cache must then hold no more
                    // than the 40-page bound plus 20.
                    EXPECT_LE(bag->cachedPages(), 40u + 20u) << "after record " << rec;
                }
            }
            EXPECT_GT(tag.treePages().size(), 150u);
            EXPECT_EQ(tag.entries(), std::vector(expected.begin(), expected.end()));
            // A cursor walk reads leaf after leaf while the cache lets them go.
            std::vector<std::pair<std::string, uint32_t>> walked;
            Cursor c;
            // Each key and record of the walk is compared with the expected set, in order.
            for (bool on = tag.first(c); on; on = tag.next(c)) walked.emplace_back(c.key, c.recno);
            EXPECT_EQ(walked, std::vector(expected.begin(), expected.end()));
            bag->flush();
        }
        auto bag = openBag(path);
        EXPECT_EQ(bag->tag("TEXT")->entries(), std::vector(expected.begin(), expected.end()));
        EXPECT_NO_THROW(bag->verify());
    }
}

TEST(BigTag, LongKeysAppendedPrependedAndThinnedOut) {
    TempDir dir;
    auto bag = createBag(dir.file("long.cdx"));
    TagSpec spec;
    spec.name = "LONG";
    spec.keyExpression = "TEXT";
    spec.keyLength = 200;
    Tag& tag = bag->addTag(spec, KeyList(200));
    // Key i is the six digits of 100000 + i, padded to 200 bytes with a letter. All keys have six
    // digits, so text order follows i: 50000 + i appends at the end, and 49999 - i prepends at the
    // front.
    auto key = [](int i) {
        std::string k = std::to_string(100000 + i);
        k.resize(200, char('a' + i % 26));
        return k;
    };
    std::vector<std::pair<std::string, uint32_t>> expected;
    for (int i = 0; i < 1500; ++i) {  // each at the end
        ASSERT_TRUE(tag.insert(key(50000 + i), uint32_t(i + 1)));
        expected.emplace_back(key(50000 + i), i + 1);
    }
    ASSERT_NO_THROW(tag.verify());
    for (int i = 0; i < 1500; ++i) {  // each at the front
        ASSERT_TRUE(tag.insert(key(49999 - i), uint32_t(5000 + i)));
        expected.emplace_back(key(49999 - i), 5000 + i);
    }
    ASSERT_NO_THROW(tag.verify());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tag.entries(), expected);
    std::vector<std::pair<std::string, uint32_t>> kept;
    // Every third entry in sorted order is kept and the rest are removed, thinning out each leaf.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 3 == 0) {
            kept.push_back(expected[i]);
            continue;
        }
        ASSERT_TRUE(tag.remove(expected[i].first, expected[i].second));
    }
    ASSERT_NO_THROW(tag.verify());
    EXPECT_EQ(tag.entries(), kept);
}

TEST(Sharing, ASecondOpenerSeesFlushedChangesAfterRefresh) {
    TempDir dir;
    const std::string path = dir.file("s.cdx");
    auto writer = createBag(path);
    writer->addTag(numberTag("N"), numbers({{1, 1}}));
    writer->flush();
    auto reader = openBag(path);
    reader->tag("N")->setKeyType(KeyType::Numeric);
    Tag* seen = reader->tag("N");
    // Nothing has changed since the reader opened, so refresh reports false.
    EXPECT_FALSE(reader->refresh());
    for (uint32_t rec = 2; rec <= 3000; ++rec) writer->tag("N")->insert(encodeNumber(rec), rec);
    writer->addTag(numberTag("M"), numbers({{7, 7}}));
    writer->flush();
    EXPECT_TRUE(reader->refresh());
    // Refresh re-reads the same Tag object, so pointers held by callers stay valid, and it picks
    // up the new tag M.
    EXPECT_EQ(reader->tag("N"), seen);  // the same tag object, re-read
    EXPECT_EQ(reader->tag("N")->keyCount(), 3000u);
    ASSERT_NE(reader->tag("M"), nullptr);
    EXPECT_NO_THROW(reader->verify());
    EXPECT_FALSE(reader->refresh());
    reader->tag("N")->insert(encodeNumber(0), 9999);
    // The reader's own insert is still unflushed, so refreshing from the file now throws.
    EXPECT_THROW(reader->refresh(), CdxError);
}

TEST(Sharing, AChildProcessUpdatesTheBag) {
    TempDir dir;
    const std::string path = dir.file("p.cdx");
    auto bag = createBag(path);
    bag->addTag(numberTag("N"), numbers({{0, 1}}));
    bag->flush();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens its own bag on the same file and inserts records 2..1500. Its exit status is
    // 0 only if nothing threw; _exit skips the parent's atexit handlers and static destructors in
    // the child.
    if (child == 0) {
        int status = 1;
        try {
            auto other = openBag(path);
            Tag& tag = *other->tag("N");
            tag.setKeyType(KeyType::Numeric);
            for (uint32_t rec = 2; rec <= 1500; ++rec) tag.insert(encodeNumber(rec * 3 % 1499), rec);
            other->sync();
            status = 0;
        } catch (...) {
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's bag sees the child's synced changes only through refresh.
    EXPECT_TRUE(bag->refresh());
    EXPECT_EQ(bag->tag("N")->keyCount(), 1500u);
    EXPECT_NO_THROW(bag->verify());
}

TEST(ReadOnlyBag, ReadsButCannotWrite) {
    auto bag = openFixtureBag(fixturePath("types.cdx"), manifestTable("TYPES"));
    Tag& tag = *bag->tag("CHR");
    EXPECT_EQ(tag.keyCount(), 14u);
    // The change succeeds in memory; only writing it out with flush throws.
    ASSERT_TRUE(tag.insert(std::string(20, 'Q'), 99));
    EXPECT_THROW(bag->flush(), CdxError);
}

// The locking protocol the driver follows: lock, refresh, change, flush,
// unlock. Two processes interleave their inserts into one tag; afterwards it
// holds every key and is a sound tree.
TEST(Sharing, TwoProcessesTakingTurnsUnderALock) {
    TempDir dir;
    const std::string path = dir.file("two.cdx");
    {
        auto bag = createBag(path);
        bag->addTag(numberTag("N"), numbers({{0, 1}}));
        bag->flush();
    }
    const uint32_t perChild = 300;
    std::vector<pid_t> children;
    for (uint32_t child = 0; child < 2; ++child) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 1;
            try {
                // A separate descriptor carries the lock, apart from the bag's own page file.
                int lock = ::open(path.c_str(), O_RDWR);
                // The open reads the whole bag: the other child must not be half-way through a flush.
                if (flock(lock, LOCK_EX) != 0) throw std::runtime_error("flock");
                auto bag = openBag(path);
                flock(lock, LOCK_UN);
                Tag* tag = bag->tag("N");
                tag->setKeyType(KeyType::Numeric);
                for (uint32_t i = 0; i < perChild; ++i) {
                    if (flock(lock, LOCK_EX) != 0) throw std::runtime_error("flock");
                    // Refreshing under the lock means each insert goes into the tree exactly as
                    // the other child last flushed it.
                    bag->refresh();
                    // Child 0 uses records 2..301 and child 1 uses 302..601, so no two inserts
                    // collide. The keys rec % 37 repeat often, putting both children into the same
                    // leaves.
                    uint32_t rec = 2 + child * perChild + i;
                    if (!tag->insert(encodeNumber(double(rec % 37)), rec)) throw std::runtime_error("insert");
                    bag->flush();
                    flock(lock, LOCK_UN);
                }
                status = 0;
            } catch (...) {
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto bag = openBag(path);
    Tag& tag = *bag->tag("N");
    tag.setKeyType(KeyType::Numeric);
    EXPECT_EQ(tag.keyCount(), 1 + 2 * perChild);
    std::vector<uint32_t> got = recs(tag);
    std::sort(got.begin(), got.end());
    // Sorted, the records must run 1..601 with no gap or repeat.
    for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i + 1);
    EXPECT_NO_THROW(bag->verify());
}

// A page file that notes every page written through it.
class RecordingFile : public PageFile {
public:
    explicit RecordingFile(const std::string& path) : file_(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)) {}
    void readPage(uint64_t offset, uint8_t* page) override { file_.readPage(offset, page); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override { file_.readPages(offset, pages, count); }
    void writePage(uint64_t offset, const uint8_t* page) override { writePages(offset, page, 1); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override {
        for (size_t i = 0; i < count; ++i) written.push_back(uint32_t(offset + i * layout::kPageSize));
        file_.writePages(offset, pages, count);
    }
    uint64_t size() override { return file_.size(); }
    void truncate(uint64_t size) override { file_.truncate(size); }
    void flush() override { file_.flush(); }
    std::vector<uint32_t> written;

private:
    FdPageFile file_;
};

// With the whole tag in the cache, a flush after a seeded mix of inserts,
// removes and key changes writes the changed nodes, the freed pages and the
// headers, each once, and no other page; the bag's list of changed pages is
// what a scan of the cache finds (the deep check compares the two). A flush
// with nothing changed writes nothing.
TEST(DirtyPages, AFlushWritesTheChangedPagesOnly) {
    TempDir dir;
    const std::string path = dir.file("dirty.cdx");
    std::mt19937 rng(testSeed(77));
    std::set<std::pair<double, uint32_t>> live;
    {
        auto bag = createBag(path);
        std::vector<std::pair<double, uint32_t>> pairs;
        for (uint32_t rec = 1; rec <= 4000; ++rec) {
            pairs.emplace_back(double(rng() % 3000), rec);
            live.insert(pairs.back());
        }
        bag->addTag(numberTag("N"), numbers(pairs));
        bag->flush();
    }
    // After open the bag owns the file, and the reference is kept to read written.
    auto owned = std::make_unique<RecordingFile>(path);
    RecordingFile& file = *owned;
    auto bag = Bag::open(std::move(owned));
    Tag& tag = *bag->tag("N");
    tag.setKeyType(KeyType::Numeric);
    const uint32_t tagHeader = tag.headerOffset();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Reading every entry brings every leaf of the tag into the cache.
        ASSERT_EQ(tag.entries().size(), live.size());  // every leaf in the cache
        file.written.clear();
        bag->flush();
        EXPECT_TRUE(file.written.empty()) << "nothing changed, nothing written";
        EXPECT_TRUE(bag->dirtyPages().empty());
        for (int op = 0; op < 300; ++op) {
            auto victim = std::next(live.begin(), long(rng() % live.size()));
            const auto old = *victim;
            // Each operation inserts a new record (numbered from 10000 + round * 1000 + op, so
            // never reused), removes a random live entry, or moves that entry's record to a new
            // key.
            switch (rng() % 3) {
                case 0: {
                    const std::pair<double, uint32_t> added(double(rng() % 3000), 10000 + round * 1000 + op);
                    ASSERT_TRUE(tag.insert(encodeNumber(added.first), added.second));
                    live.insert(added);
                    break;
                }
                case 1:
                    ASSERT_TRUE(tag.remove(encodeNumber(old.first), old.second));
                    live.erase(victim);
                    break;
                default: {
                    ASSERT_TRUE(tag.remove(encodeNumber(old.first), old.second));
                    live.erase(victim);
                    const std::pair<double, uint32_t> moved(double(rng() % 3000), old.second);
                    ASSERT_TRUE(tag.insert(encodeNumber(moved.first), moved.second));
                    live.insert(moved);
                }
            }
        }
        ASSERT_NO_THROW(bag->verify());
        const std::vector<uint32_t> dirty = bag->dirtyPages();
        EXPECT_FALSE(dirty.empty());
        file.written.clear();
        bag->flush();
        const std::vector<uint32_t> freePages = bag->freePages();
        const std::set<uint32_t> freed(freePages.begin(), freePages.end());
        std::vector<uint32_t> nodes;
        std::set<uint32_t> once;
        for (uint32_t page : file.written) {
            EXPECT_TRUE(once.insert(page).second) << "page " << page << " written twice";
            // Header pages are those below kHeaderSize plus the tag's header page and the one
            // after it.
            const bool header =
                page < layout::kHeaderSize || page == tagHeader || page == tagHeader + layout::kPageSize;
            if (!header && !freed.count(page)) nodes.push_back(page);
        }
        std::sort(nodes.begin(), nodes.end());
        // What remains after the headers and freed pages are excluded must equal the changed-page
        // list taken before the flush, sorted.
        EXPECT_EQ(nodes, dirty);
        EXPECT_TRUE(bag->dirtyPages().empty());
    }
    auto fresh = openBag(path);
    Tag& reread = *fresh->tag("N");
    reread.setKeyType(KeyType::Numeric);
    std::vector<uint32_t> expected;
    for (auto& [value, rec] : live) expected.push_back(rec);
    // The live set is ordered by value, then record, which is the tag's order.
    EXPECT_EQ(recs(reread), expected);
    EXPECT_NO_THROW(fresh->verify());
}

// A page file of a process that dies after a number of writes: each write
// or cut of the file is one step (a system call a kill cannot split), and
// every step past the last throws, as nothing more reaches the file.
class DyingFile : public PageFile {
public:
    struct Died {};
    DyingFile(const std::string& path, int steps)
        : file_(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)), left_(steps) {}
    void readPage(uint64_t offset, uint8_t* page) override { file_.readPage(offset, page); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override { file_.readPages(offset, pages, count); }
    void writePage(uint64_t offset, const uint8_t* page) override { writePages(offset, page, 1); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override {
        step();
        file_.writePages(offset, pages, count);
    }
    uint64_t size() override { return file_.size(); }
    void truncate(uint64_t size) override {
        step();
        file_.truncate(size);
    }
    void flush() override { file_.flush(); }

private:
    void step() {
        // Post-decrement: with steps 0, the very first write throws.
        if (left_-- <= 0) throw Died{};
    }
    FdPageFile file_;
    int left_;
};

// A bag written anew (as a pack, a zap, a reindex or a recovery does) by a
// process that dies after any of its writes leaves a file that opens and names
// every tag: the bag it held, untouched, until a marked header names the new
// tags, then the new bag, marked until its update ended. Both for a bag found
// as it was and for one its writer marked first.
TEST(Rebuild, ADeathAfterAnyWriteLeavesABagThatNamesEveryTag) {
    TempDir dir;
    const std::string path = dir.file("r.cdx");
    const WriterMark mark{4242, 77};
    auto keysOf = [](uint32_t n, uint32_t salt) {
        std::vector<std::pair<double, uint32_t>> pairs;
        // The salt changes every value, so the old bag (salt 1) and the new one (salt 3) differ. C
        // is unique and gets fewer keys, 40 and then 50.
        for (uint32_t rec = 1; rec <= n; ++rec) pairs.emplace_back(double((rec * 7919 + salt) % 5003), rec);
        return pairs;
    };
    const std::vector<TagSpec> specs{numberTag("A"), numberTag("B", false, true), numberTag("C", true)};
    auto writeFile = [](const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
    };
    for (bool markedFirst : {false, true}) {
        SCOPED_TRACE(markedFirst ? "marked first" : "as it was");
        std::vector<std::vector<std::pair<std::string, uint32_t>>> oldEntries;
        {
            auto bag = createBag(path);
            for (const TagSpec& spec : specs) bag->addTag(spec, numbers(keysOf(spec.name == "C" ? 40 : 3000, 1)));
            bag->flush();
            for (Tag* t : bag->tags()) {
                t->setKeyType(KeyType::Numeric);
                oldEntries.push_back(t->entries());
            }
            // In the second pass the old bag carries the writer mark before any rebuild starts.
            if (markedFirst) bag->markUpdate(mark);
        }
        const std::vector<uint8_t> original = readFile(path);
        std::vector<std::vector<std::pair<std::string, uint32_t>>> newEntries;
        int steps = 0;
        // Each pass restores the original bytes, then lets the rebuild die after steps writes.
        // steps grows from 0 until a rebuild completes untouched.
        for (bool finished = false; !finished; ++steps) {
            SCOPED_TRACE("death after " + std::to_string(steps) + " writes");
            writeFile(path, original);
            try {
                std::vector<Bag::BuiltTag> tags;
                for (const TagSpec& spec : specs) tags.push_back({spec, numbers(keysOf(spec.name == "C" ? 50 : 4000, 3))});
                auto bag = Bag::rebuild(std::make_unique<DyingFile>(path, steps), std::move(tags), mark);
                bag->endUpdate();
                finished = true;
            } catch (const DyingFile::Died&) {
            }
            std::unique_ptr<Bag> left;
            ASSERT_NO_THROW(left = openBag(path, FdPageFile::Mode::ReadOnly));
            std::vector<std::string> names;
            for (Tag* t : left->tags()) names.push_back(t->name());
            ASSERT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
            // A bag still marked must carry this rebuild's mark and cannot come from a finished
            // run. Its entries are not checked.
            if (left->interruptedBy()) {
                EXPECT_EQ(*left->interruptedBy(), mark);
                EXPECT_FALSE(finished);
                continue;
            }
            std::vector<std::vector<std::pair<std::string, uint32_t>>> entries;
            for (Tag* t : left->tags()) {
                t->setKeyType(KeyType::Numeric);
                entries.push_back(t->entries());
            }
            ASSERT_NO_THROW(left->verify());
            // An unmarked bag is the new one once the run finished. Otherwise it must be the old
            // one untouched, which only the pass that did not mark first can leave.
            if (finished) {
                EXPECT_NE(entries, oldEntries);
                newEntries = entries;
            } else {
                EXPECT_FALSE(markedFirst) << "the mark went before the update ended";
                EXPECT_EQ(entries, oldEntries) << "an unmarked bag that is neither the old one nor the new one";
            }
        }
        // More than six steps means deaths were tried at many points of the rebuild.
        EXPECT_GT(steps, 6);
        // The whole run wrote what a rebuild that nobody stopped writes.
        writeFile(path, original);
        std::vector<Bag::BuiltTag> tags;
        for (const TagSpec& spec : specs) tags.push_back({spec, numbers(keysOf(spec.name == "C" ? 50 : 4000, 3))});
        Bag::rebuild(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)), std::move(tags), mark)
            ->endUpdate();
        auto whole = openBag(path, FdPageFile::Mode::ReadOnly);
        std::vector<std::vector<std::pair<std::string, uint32_t>>> entries;
        for (Tag* t : whole->tags()) {
            t->setKeyType(KeyType::Numeric);
            entries.push_back(t->entries());
        }
        EXPECT_EQ(entries, newEntries);
    }
}

TEST(KeyType, DecidesThePadOfTrailingBytes) {
    auto bag = openBag(fixturePath("types.cdx"), FdPageFile::Mode::ReadOnly);
    Tag& tag = *bag->tag("NUMDEC");
    auto has = [&](const std::string& key) {
        for (auto& [k, rec] : tag.entries())
            if (k == key) return true;
        return false;
    };
    // Read as character keys, the zero bytes the leaves dropped come back as blanks.
    const std::string zero = encodeNumber(0);
    EXPECT_FALSE(has(zero));
    EXPECT_TRUE(has(std::string("\x80") + std::string(7, ' ')));
    tag.setKeyType(KeyType::Numeric);
    EXPECT_TRUE(has(zero));
    EXPECT_EQ(tag.keyType(), KeyType::Numeric);
}

}  // namespace
