// Ordinal positions of a tag against a fresh walk, with fixed seeds (or seeds
// made from ZOR_CDX_SEED): two bags on one file take turns as two
// processes would (refresh, change, flush), each asking positions before its
// changes so that its key counts are kept through inserts, removes and key
// changes rather than gathered again. After each turn every entry's position
// and the entry at every position must match the walk, in memory and after the
// other bag reads the file again; the deep check compares each page's kept
// count with the tree. One of the two bags keeps only a few pages decoded.
// A second test asks few positions at a time, so that the tag knows the counts
// of some pages only while it changes, and checks that a question near the
// start of the order reads a few pages, not the tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "cdx_fixtures.h"

using namespace cdxtest;

namespace {

struct PositionCase {
    const char* name;
    KeyType type;
    uint16_t keyLength;
    bool unique;
    bool descending;
};

std::ostream& operator<<(std::ostream& os, const PositionCase& c) { return os << c.name; }

using Entry = std::pair<std::string, uint32_t>;

std::unique_ptr<Bag> openPositionBag(const std::string& path, KeyType type) {
    auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
    bag->tag("T")->setKeyType(type);
    return bag;
}

// A new bag file holding one character tag "T" on KEY with these keys.
void createKeyBag(const std::string& path, KeyList keys) {
    auto bag = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
    TagSpec spec;
    spec.name = "T";
    spec.keyExpression = "KEY";
    spec.keyLength = keys.keyLength();
    bag->addTag(spec, std::move(keys));
    bag->flush();
}

std::vector<uint32_t> positionSeeds() {
    return {testSeed(101), testSeed(202)};
}

class TagPositions : public ::testing::TestWithParam<PositionCase> {
protected:
    std::string randomKey(std::mt19937& rng) {
        const PositionCase& c = GetParam();
        if (c.type == KeyType::Numeric) return encodeNumber(double(int(rng() % 4000) - 2000) / 4);
        // Few letters: many duplicates and long shared prefixes.
        std::string k;
        for (size_t i = 0, n = 1 + rng() % c.keyLength; i < n; ++i) k += "ABC "[rng() % 4];
        return encodeCharacter(k, c.keyLength);
    }

    // Every entry's position and the entry at every position, from the walk.
    void expectPositionsMatchTheWalk(Tag& tag) {
        const std::vector<Entry> walk = tag.entries();
        ASSERT_EQ(tag.keyCount(), walk.size());
        Cursor c;
        for (size_t i = 0; i < walk.size(); ++i) {
            ASSERT_TRUE(tag.gotoPosition(c, i + 1)) << i + 1;
            ASSERT_EQ(Entry(c.key, c.recno), walk[i]) << "at position " << i + 1;
            Cursor on;
            ASSERT_TRUE(tag.gotoKey(on, walk[i].first, walk[i].second));
            ASSERT_EQ(tag.keyPosition(on), i + 1) << "position of entry " << i;
        }
        EXPECT_FALSE(tag.gotoPosition(c, walk.size() + 1));
        EXPECT_FALSE(tag.gotoPosition(c, 0));
        EXPECT_EQ(tag.keyPosition(c), 0u);
    }

    // Entries that are live, per handle's view once flushed.
    std::set<Entry> live_;
};

TEST_P(TagPositions, FollowAWalkThroughChangesByTwoOpeners) {
    const PositionCase& pc = GetParam();
    for (uint32_t seed : positionSeeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        const std::string path = dir.file("pos.cdx");
        live_.clear();
        {
            auto bag = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
            KeyList initial(pc.keyLength);
            std::set<std::string> keys;
            for (uint32_t rec = 1; rec <= 1500; ++rec) {
                std::string key = randomKey(rng);
                if (pc.unique && !keys.insert(key).second) continue;
                initial.add(key, rec);
                live_.emplace(key, rec);
            }
            TagSpec spec;
            spec.name = "T";
            spec.keyExpression = "KEY";
            spec.keyLength = pc.keyLength;
            spec.keyType = pc.type;
            spec.unique = pc.unique;
            spec.descending = pc.descending;
            bag->addTag(spec, std::move(initial));
            bag->flush();
        }
        std::unique_ptr<Bag> handles[2] = {openPositionBag(path, pc.type), openPositionBag(path, pc.type)};
        handles[1]->setCacheBounds(12, size_t(1) << 30);
        uint32_t nextRec = 1501;
        for (int turn = 0; turn < 8; ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            Bag& bag = *handles[turn % 3 == 2 ? 1 : 0];
            bag.refresh();
            Tag& tag = *bag.tag("T");
            ASSERT_EQ(tag.keyCount(), live_.size());
            // A cursor whose entry goes: its position becomes that of the entry
            // after it in key order.
            Cursor held;
            ASSERT_TRUE(tag.gotoPosition(held, 1 + rng() % live_.size()));
            const Entry heldEntry(held.key, held.recno);
            bool heldGone = false;
            for (int op = 0; op < 250; ++op) {
                const uint32_t kind = rng() % 3;
                if (kind == 0 || live_.empty()) {
                    std::string key = randomKey(rng);
                    bool taken = pc.unique && std::any_of(live_.begin(), live_.end(),
                                                          [&](const Entry& e) { return e.first == key; });
                    ASSERT_EQ(tag.insert(key, nextRec), !taken);
                    if (!taken) live_.emplace(key, nextRec);
                    ++nextRec;
                    continue;
                }
                auto victim = std::next(live_.begin(), long(rng() % live_.size()));
                const Entry old = *victim;
                ASSERT_TRUE(tag.remove(old.first, old.second));
                live_.erase(victim);
                heldGone |= old == heldEntry;
                if (kind == 1) continue;
                // A key change: the record leaves its key and takes another.
                std::string key = randomKey(rng);
                bool taken = pc.unique && std::any_of(live_.begin(), live_.end(),
                                                      [&](const Entry& e) { return e.first == key; });
                ASSERT_EQ(tag.insert(key, old.second), !taken);
                if (!taken) live_.emplace(key, old.second);
                heldGone &= !(key == heldEntry.first && old.second == heldEntry.second);
            }
            std::vector<Entry> expected(live_.begin(), live_.end());
            if (pc.descending) std::reverse(expected.begin(), expected.end());
            ASSERT_EQ(tag.entries(), expected);
            expectPositionsMatchTheWalk(tag);
            if (HasFatalFailure()) return;
            if (heldGone) {
                // Ascending: the first entry after it; descending: the walk's
                // position of that same entry.
                auto after = live_.lower_bound(heldEntry);
                uint64_t expected = 0;
                if (after != live_.end()) {
                    uint64_t ascending = uint64_t(std::distance(live_.begin(), after));
                    expected = pc.descending ? live_.size() - ascending : ascending + 1;
                }
                EXPECT_EQ(tag.keyPosition(held), expected);
            }
            ASSERT_NO_THROW(bag.verify());
            bag.flush();
            // Either opener may close and open again: a closed bag leaves its
            // counts to the next one, which may take them only while the file
            // is as it was. The other opener may be behind the file by now.
            const int again = int(rng() % 4);
            if (again < 2) {
                handles[again] = openPositionBag(path, pc.type);
                if (again == 1) handles[1]->setCacheBounds(12, size_t(1) << 30);
            }
        }
        // The other opener reads the file again and counts afresh.
        for (auto& handle : handles) {
            handle->refresh();
            expectPositionsMatchTheWalk(*handle->tag("T"));
            ASSERT_NO_THROW(handle->verify());
        }
        // Closed while the file is as it read it: the next opener takes the counts.
        uint64_t taken = Tag::keptCountsTaken();
        handles[0] = openPositionBag(path, pc.type);
        expectPositionsMatchTheWalk(*handles[0]->tag("T"));
        EXPECT_EQ(Tag::keptCountsTaken(), taken + 1);
        // Closed behind the file (the other opener changed it since): they are not taken.
        ASSERT_FALSE(live_.empty());
        ASSERT_TRUE(handles[0]->tag("T")->remove(live_.begin()->first, live_.begin()->second));
        live_.erase(live_.begin());
        handles[0]->flush();
        taken = Tag::keptCountsTaken();
        handles[1] = openPositionBag(path, pc.type);
        expectPositionsMatchTheWalk(*handles[1]->tag("T"));
        EXPECT_EQ(Tag::keptCountsTaken(), taken);
        if (HasFatalFailure()) return;
    }
}

// A page file that counts the pages read through it.
class CountingFile : public PageFile {
public:
    CountingFile(FdPageFile file, size_t& pages) : file_(std::move(file)), pages_(pages) {}
    bool identity(FileIdentity& out) override { return file_.identity(out); }
    void readPage(uint64_t offset, uint8_t* page) override { readPages(offset, page, 1); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override {
        pages_ += count;
        file_.readPages(offset, pages, count);
    }
    void writePage(uint64_t offset, const uint8_t* page) override { file_.writePage(offset, page); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override {
        file_.writePages(offset, pages, count);
    }
    uint64_t size() override { return file_.size(); }
    void truncate(uint64_t size) override { file_.truncate(size); }
    void flush() override { file_.flush(); }

private:
    FdPageFile file_;
    size_t& pages_;
};

TEST_P(TagPositions, CountsLearntAQuestionAtATimeFollowTheWalk) {
    const PositionCase& pc = GetParam();
    for (uint32_t seed : positionSeeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        const std::string path = dir.file("learn.cdx");
        live_.clear();
        {
            auto bag = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::Create)));
            KeyList initial(pc.keyLength);
            std::set<std::string> keys;
            for (uint32_t rec = 1; rec <= 20000; ++rec) {
                std::string key = randomKey(rng);
                if (pc.unique && !keys.insert(key).second) continue;
                initial.add(key, rec);
                live_.emplace(key, rec);
            }
            TagSpec spec;
            spec.name = "T";
            spec.keyExpression = "KEY";
            spec.keyLength = pc.keyLength;
            spec.keyType = pc.type;
            spec.unique = pc.unique;
            spec.descending = pc.descending;
            bag->addTag(spec, std::move(initial));
            bag->flush();
        }
        auto expected = [&] {
            std::vector<Entry> e(live_.begin(), live_.end());
            if (pc.descending) std::reverse(e.begin(), e.end());
            return e;
        };
        size_t pages = 0;
        auto open = [&] {
            auto bag = Bag::open(std::make_unique<CountingFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite), pages));
            bag->tag("T")->setKeyType(pc.type);
            return bag;
        };
        std::unique_ptr<Bag> bag = open();
        {
            // The first entry of the order and its position: a descent, whatever the tree holds.
            Tag& tag = *bag->tag("T");
            const std::vector<Entry> walk = expected();
            pages = 0;
            Cursor c;
            ASSERT_TRUE(tag.gotoPosition(c, 1));
            ASSERT_EQ(Entry(c.key, c.recno), walk.front());
            ASSERT_EQ(tag.keyPosition(c), 1u);
            Cursor second;
            ASSERT_TRUE(tag.gotoPosition(second, 2));
            ASSERT_EQ(Entry(second.key, second.recno), walk[1]);
            const size_t first = pages;
            pages = 0;
            ASSERT_EQ(tag.keyCount(), walk.size());
            const size_t counting = pages;
            // The path (a few levels), not the tree.
            EXPECT_LE(first, 8u);
            EXPECT_GT(counting, 8 * first) << "first " << first;
        }
        bag = open();
        uint32_t nextRec = 20001;
        for (int turn = 0; turn < 12; ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            Tag& tag = *bag->tag("T");
            // A few questions, near the ends and anywhere: the counts of their paths' neighbours are learnt.
            std::vector<Entry> walk = expected();
            for (int q = 0; q < 3; ++q) {
                const size_t i = q == 0 ? rng() % std::min<size_t>(walk.size(), 200) : rng() % walk.size();
                Cursor c;
                ASSERT_TRUE(tag.gotoKey(c, walk[i].first, walk[i].second));
                ASSERT_EQ(tag.keyPosition(c), i + 1) << "position of entry " << i;
                ASSERT_TRUE(tag.gotoPosition(c, i + 1));
                ASSERT_EQ(Entry(c.key, c.recno), walk[i]) << "at position " << i + 1;
            }
            for (int op = 0; op < 400; ++op) {
                if (rng() % 2 == 0 || live_.empty()) {
                    std::string key = randomKey(rng);
                    bool taken = pc.unique && std::any_of(live_.begin(), live_.end(),
                                                          [&](const Entry& e) { return e.first == key; });
                    ASSERT_EQ(tag.insert(key, nextRec), !taken);
                    if (!taken) live_.emplace(key, nextRec);
                    ++nextRec;
                    continue;
                }
                auto victim = std::next(live_.begin(), long(rng() % live_.size()));
                ASSERT_TRUE(tag.remove(victim->first, victim->second));
                live_.erase(victim);
            }
            // Every count the tag knows matches the tree.
            ASSERT_NO_THROW(bag->verify());
            walk = expected();
            ASSERT_EQ(tag.entries(), walk);
            for (int q = 0; q < 20; ++q) {
                const size_t i = rng() % walk.size();
                Cursor c;
                ASSERT_TRUE(tag.gotoPosition(c, i + 1));
                ASSERT_EQ(Entry(c.key, c.recno), walk[i]) << "at position " << i + 1;
                ASSERT_EQ(tag.keyPosition(c), i + 1);
            }
            ASSERT_NO_THROW(bag->verify());
            bag->flush();
            // Closed in step and opened again: the next bag takes what this one learnt.
            if (rng() % 3 == 0) {
                const uint64_t taken = Tag::keptCountsTaken();
                bag = open();
                ASSERT_EQ(bag->tag("T")->keyPosition(*std::make_unique<Cursor>()), 0u);
                Cursor c;
                ASSERT_TRUE(bag->tag("T")->gotoPosition(c, 1));
                EXPECT_EQ(Tag::keptCountsTaken(), taken + 1);
            }
        }
        expectPositionsMatchTheWalk(*bag->tag("T"));
        ASSERT_NO_THROW(bag->verify());
    }
}

// A bag file deleted and made again (as another program would: the bytes
// copied in, no bag of this process writing them) may get the inode number of
// the file before it, with the same size, change count and root: the counts
// the old file's bag left must not be taken for it.
TEST(KeptCounts, AFileMadeAgainUnderAReusedInodeCountsAfresh) {
    std::mt19937 rng(testSeed(303));
    SCOPED_TRACE("seed " + std::to_string(testSeed(303)));
    TempDir dir;
    const std::string path = dir.file("again.cdx");
    // A bag of 600 character keys, made in a scratch file and answered as
    // bytes; its entries in order go to `entries`.
    std::vector<Entry> made;
    auto madeBag = [&](uint32_t salt) {
        made.clear();
        const std::string scratch = dir.file("scratch" + std::to_string(salt) + ".cdx");
        {
            KeyList keys(10);
            // Keys that share more or less of their start: leaves of the same
            // file size hold different numbers of keys.
            const size_t shared = rng() % 9;
            for (uint32_t rec = 1; rec <= 600; ++rec) {
                std::string k(shared, 'K');
                while (k.size() < 10) k += char('A' + rng() % 26);
                keys.add(encodeCharacter(k, 10), rec);
                made.emplace_back(encodeCharacter(k, 10), rec);
            }
            createKeyBag(scratch, std::move(keys));
        }
        std::vector<uint8_t> bytes = readFile(scratch);
        std::filesystem::remove(scratch);
        return bytes;
    };
    auto writeBytes = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    int reused = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<uint8_t> before = madeBag(1);
        const std::vector<uint8_t> after = madeBag(2);
        std::sort(made.begin(), made.end());
        writeBytes(before);
        struct stat old {};
        ASSERT_EQ(::stat(path.c_str(), &old), 0);
        {
            // Counted and walked, then left at the close: counts and pages.
            auto bag = openPositionBag(path, KeyType::Character);
            ASSERT_EQ(bag->tag("T")->keyCount(), 600u);
            ASSERT_EQ(bag->tag("T")->entries().size(), 600u);
        }
        std::filesystem::remove(path);
        writeBytes(after);
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        reused += now.st_ino == old.st_ino;
        auto bag = openPositionBag(path, KeyType::Character);
        Tag& tag = *bag->tag("T");
        const std::vector<Entry> walk = tag.entries();
        ASSERT_EQ(walk, made);
        ASSERT_EQ(tag.keyCount(), walk.size());
        Cursor c;
        for (size_t i = 0; i < walk.size(); i += 1 + rng() % 40) {
            ASSERT_TRUE(tag.gotoPosition(c, i + 1));
            ASSERT_EQ(Entry(c.key, c.recno), walk[i]) << "at position " << i + 1;
            ASSERT_EQ(tag.keyPosition(c), i + 1);
        }
        ASSERT_NO_THROW(bag->verify());
    }
    RecordProperty("reused_inodes", reused);
}

// The decoded pages of a closed bag serve the next bag of the file while the
// file is as that bag left it: a descent to either end and to a key reads no
// page. A write by another bag of the process, or by another process, between
// the two leaves them unused: the next bag reads what the file holds.
TEST(KeptNodes, AClosedBagsPagesServeTheNextBagOnlyWhileTheFileStaysAsItLeftIt) {
    std::mt19937 rng(testSeed(404));
    SCOPED_TRACE("seed " + std::to_string(testSeed(404)));
    TempDir dir;
    const std::string path = dir.file("kept.cdx");
    std::set<Entry> live;
    uint32_t nextRec = 1;
    auto randomKey = [&] {
        std::string k;
        for (int i = 0; i < 12; ++i) k += char('A' + rng() % 6);
        return encodeCharacter(k, 12);
    };
    {
        KeyList keys(12);
        for (; nextRec <= 20000; ++nextRec) {
            const std::string k = randomKey();
            keys.add(k, nextRec);
            live.emplace(k, nextRec);
        }
        createKeyBag(path, std::move(keys));
    }
    size_t pages = 0;
    auto open = [&] {
        return Bag::open(std::make_unique<CountingFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite), pages));
    };
    // Both ends, a few keys, and the whole walk against what the file holds.
    auto check = [&](Bag& bag) {
        Tag& tag = *bag.tag("T");
        Cursor c;
        EXPECT_TRUE(tag.first(c));
        EXPECT_EQ(Entry(c.key, c.recno), *live.begin());
        EXPECT_TRUE(tag.last(c));
        EXPECT_EQ(Entry(c.key, c.recno), *live.rbegin());
        for (int i = 0; i < 5; ++i) {
            const Entry& e = *std::next(live.begin(), long(rng() % live.size()));
            EXPECT_TRUE(tag.gotoKey(c, e.first, e.second));
        }
    };
    auto whole = [&](Bag& bag) { EXPECT_EQ(bag.tag("T")->entries(), std::vector<Entry>(live.begin(), live.end())); };
    auto change = [&](Bag& bag) {
        for (int i = 0; i < 300; ++i) {
            auto victim = std::next(live.begin(), long(rng() % live.size()));
            ASSERT_TRUE(bag.tag("T")->remove(victim->first, victim->second));
            live.erase(victim);
            const std::string k = randomKey();
            ASSERT_TRUE(bag.tag("T")->insert(k, nextRec));
            live.emplace(k, nextRec++);
        }
        bag.flush();
    };

    {
        auto bag = open();
        check(*bag);
    }
    // Unchanged: the ends and the keys the closed bag went to read nothing.
    for (int round = 0; round < 3; ++round) {
        auto bag = open();
        const uint64_t taken = Bag::keptNodesTaken();
        pages = 0;
        Tag& tag = *bag->tag("T");
        Cursor c;
        ASSERT_TRUE(tag.first(c));
        EXPECT_EQ(Entry(c.key, c.recno), *live.begin());
        ASSERT_TRUE(tag.last(c));
        EXPECT_EQ(Entry(c.key, c.recno), *live.rbegin());
        EXPECT_EQ(pages, 0u);
        EXPECT_EQ(Bag::keptNodesTaken(), taken + 1);
        check(*bag);
    }
    // Another bag of the process writes after the first closed: not taken.
    {
        auto reader = open();
        auto writer = open();
        check(*reader);
        check(*writer);
        reader.reset();
        change(*writer);
        const uint64_t taken = Bag::keptNodesTaken();
        auto next = open();
        check(*next);
        whole(*next);
        ASSERT_NO_THROW(next->verify());
        EXPECT_EQ(Bag::keptNodesTaken(), taken);
        // What the writer left at its close is the file as it wrote it.
        next.reset();
        writer.reset();
        auto after = open();
        check(*after);
        whole(*after);
    }
    // Another process writes the file meanwhile: not taken either.
    for (int round = 0; round < 3; ++round) {
        {
            auto bag = open();
            check(*bag);
        }
        const uint32_t seed = uint32_t(rng());
        std::set<Entry> before = live;
        const uint32_t recBefore = nextRec;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rng.seed(seed);
            try {
                auto other = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
                change(*other);
            } catch (...) {
                ::_exit(1);
            }
            // The parent compares the file with the same changes made to its set.
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The same changes, here, for the expected entries.
        rng.seed(seed);
        live = before;
        nextRec = recBefore;
        for (int i = 0; i < 300; ++i) {
            auto victim = std::next(live.begin(), long(rng() % live.size()));
            live.erase(victim);
            live.emplace(randomKey(), nextRec++);
        }
        const uint64_t taken = Bag::keptNodesTaken();
        auto bag = open();
        check(*bag);
        whole(*bag);
        EXPECT_EQ(Bag::keptNodesTaken(), taken);
        ASSERT_NO_THROW(bag->verify());
    }
}

// Many files opened, walked whole and closed in turn: what the process keeps
// of them stays within its bound, and every file read again is itself.
// Half the files have 200-byte keys that their pages store in a few bytes
// each (the rest is blanks): a few of their pages decode to much memory.
TEST(KeptNodes, ManyFilesKeepABoundedNumberOfPages) {
    TempDir dir;
    std::vector<std::vector<Entry>> files;
    for (uint32_t f = 0; f < 40; ++f) {
        const uint16_t keyLength = f % 2 ? 200 : 10;
        KeyList keys(keyLength);
        std::vector<Entry> entries;
        for (uint32_t rec = 1; rec <= 3000; ++rec) {
            const std::string k =
                encodeCharacter("F" + std::to_string(f) + "K" + std::to_string(rec * 7919 % 3001), keyLength);
            keys.add(k, rec);
            entries.emplace_back(k, rec);
        }
        std::sort(entries.begin(), entries.end());
        createKeyBag(dir.file("f" + std::to_string(f) + ".cdx"), std::move(keys));
        files.push_back(std::move(entries));
    }
    for (int pass = 0; pass < 3; ++pass)
        for (uint32_t f = 0; f < files.size(); ++f) {
            auto bag = Bag::open(std::make_unique<FdPageFile>(
                FdPageFile::open(dir.file("f" + std::to_string(f) + ".cdx"), FdPageFile::Mode::ReadWrite)));
            ASSERT_EQ(bag->tag("T")->entries(), files[f]) << "file " << f << ", pass " << pass;
            bag.reset();
            EXPECT_LE(Bag::keptNodesHeld(), 16u * 64u);
            EXPECT_LE(Bag::keptNodeBytesHeld(), 16u * 256u * 1024u);
        }
    EXPECT_GT(Bag::keptNodesHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cdx, TagPositions,
                         ::testing::Values(PositionCase{"char12", KeyType::Character, 12, false, false},
                                           PositionCase{"char12_desc", KeyType::Character, 12, false, true},
                                           PositionCase{"char12_unique", KeyType::Character, 12, true, false},
                                           PositionCase{"number_desc", KeyType::Numeric, 8, false, true},
                                           PositionCase{"char120", KeyType::Character, 120, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
