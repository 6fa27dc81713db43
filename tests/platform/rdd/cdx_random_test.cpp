// Randomized differential test with fixed seeds: inserts and deletes on a tag
// and on a std::multimap model side by side; after every batch the order,
// the count, seeks, a cursor held across the batch and the tree's invariants
// must agree, and now and then the bag is flushed and opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/cdx_format.h"

using namespace cdxtest;

namespace {

// Parameters of one run: the tag's key type, key length, uniqueness and direction, the upper bound
// for generated record numbers, and the seed handed to testSeed.
struct Config {
    const char* name;
    KeyType type;
    uint16_t keyLength;
    bool unique;
    bool descending;
    uint32_t maxRec;
    uint32_t seed;
};

// Lets gtest print a parameter as its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Config& c) { return os << c.name; }

using Entry = std::pair<std::string, uint32_t>;

// Reference model for the tag: the multimap answers lookups by key, and live_ holds the same
// entries as a vector so a random one can be picked by index.
class Model {
public:
    bool has(const Entry& e) const {
        auto [a, b] = map_.equal_range(e.first);
        return std::any_of(a, b, [&](auto& kv) { return kv.second == e.second; });
    }
    bool hasKey(const std::string& key) const { return map_.count(key) > 0; }
    void insert(const Entry& e) {
        map_.emplace(e.first, e.second);
        live_.push_back(e);
    }
    // Removes the one map entry matching the pair at index i, then moves the last live entry into
    // slot i and pops. Indexes of other entries can change, so callers must not keep one across an
    // erase.
    void erase(size_t i) {
        auto [a, b] = map_.equal_range(live_[i].first);
        for (auto it = a; it != b; ++it)
            if (it->second == live_[i].second) {
                map_.erase(it);
                break;
            }
        live_[i] = live_.back();
        live_.pop_back();
    }
    size_t size() const { return live_.size(); }
    const Entry& at(size_t i) const { return live_[i]; }
    // Ascending tree order: key bytes, then record.
    std::vector<Entry> sorted() const {
        // A multimap orders only by key and keeps equal keys in insertion order, so the copy is
        // sorted again to order ties by record.
        std::vector<Entry> out(map_.begin(), map_.end());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::multimap<std::string, uint32_t> map_;
    std::vector<Entry> live_;
};

class Generator {
public:
    Generator(const Config& c) : c_(c), rng_(testSeed(c.seed)) {}
    std::mt19937& rng() { return rng_; }
    // Record numbers fall in 1..maxRec. One draw in eight is moved into the top 16 values: with
    // maxRec 5000 and r 37 it becomes 5000 - 5 = 4995. This gives large record numbers and more
    // repeated pairs.
    uint32_t rec() {
        uint32_t r = 1 + rng_() % c_.maxRec;
        return rng_() % 8 == 0 ? c_.maxRec - r % 16 : r;
    }
    std::string key() {
        switch (c_.type) {
            case KeyType::Numeric: {
                static const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, 0.5, 123456789.25};
                // One key in four is a special value (zeros of both signs, huge magnitudes,
                // fractions), one in four is an integer from -50 to 50, and the rest are uniform
                // in plus or minus 1e6.
                switch (rng_() % 4) {
                    case 0: return encodeNumber(specials[rng_() % 8]);
                    case 1: return encodeNumber(double(int(rng_() % 101) - 50));
                    default: return encodeNumber(std::uniform_real_distribution<double>(-1e6, 1e6)(rng_));
                }
            }
            // One date in three is 0.
            case KeyType::Date: return encodeDate(int32_t(rng_() % 3 == 0 ? 0 : 2400000 + rng_() % 200000));
            case KeyType::Logical: return encodeLogical(rng_() % 2);
            case KeyType::Character: break;
        }
        // Few distinct bytes and random lengths: long shared prefixes, many
        // duplicates, trailing and leading blanks, bytes above 0x7F and 0x00.
        static const char alphabet[] = {' ', 'A', 'B', 'a', '\xE0', '\x00', 'Z', '9'};
        std::string k;
        // Length runs from 0 to keyLength. Each byte comes from the first three alphabet entries,
        // or from all eight with a chance of one in four.
        size_t len = rng_() % (c_.keyLength + 1);
        for (size_t i = 0; i < len; ++i) k += alphabet[rng_() % (rng_() % 4 == 0 ? 8 : 3)];
        return encodeCharacter(k, c_.keyLength);
    }

private:
    Config c_;
    std::mt19937 rng_;
};

class RandomEdits : public ::testing::TestWithParam<Config> {
protected:
    // Builds the initial tag from up to 400 generated entries, so the tag and the model start
    // equal. It skips pairs already present and, for a unique tag, any key already present.
    void SetUp() override {
        const Config& c = GetParam();
        path_ = dir_.file("random.cdx");
        bag_ = Bag::create(std::make_unique<FdPageFile>(FdPageFile::open(path_, FdPageFile::Mode::Create)));
        Generator gen(c);
        KeyList initial(c.keyLength);
        for (int i = 0; i < 400; ++i) {
            Entry e{gen.key(), gen.rec()};
            if (model_.has(e) || (c.unique && model_.hasKey(e.first))) continue;
            initial.add(e.first, e.second);
            model_.insert(e);
        }
        TagSpec spec;
        spec.name = "T";
        spec.keyExpression = "KEYEXPR";
        spec.keyLength = c.keyLength;
        spec.keyType = c.type;
        spec.unique = c.unique;
        spec.descending = c.descending;
        bag_->addTag(spec, std::move(initial));
    }

    Tag& tag() { return *bag_->tag("T"); }

    // Flushes and drops the old Bag before reopening the same path read-write, so the file is
    // never held by two objects. The reopened tag is given the parameter's key type again.
    void reopen() {
        bag_->flush();
        bag_.reset();
        bag_ = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path_, FdPageFile::Mode::ReadWrite)));
        tag().setKeyType(GetParam().type);
    }

    std::vector<Entry> expectedOrder() const {
        auto v = model_.sorted();
        if (GetParam().descending) std::reverse(v.begin(), v.end());
        return v;
    }

    // The entry a seek must land on, from the model.
    std::optional<Entry> expectedSeek(const std::string& value, bool last) const {
        auto asc = model_.sorted();
        auto prefix = [&](const Entry& e) { return e.first.substr(0, value.size()); };
        // Four cases fold into two. An ascending first-seek and a descending last-seek both want
        // the lowest ascending entry whose key prefix is at least value; the other two want the
        // highest entry whose prefix is at most value. An empty value matches every prefix, so the
        // seek lands on an end entry.
        if (GetParam().descending == last) {
            for (auto& e : asc)
                if (prefix(e) >= value) return e;
            return std::nullopt;
        }
        for (auto it = asc.rbegin(); it != asc.rend(); ++it)
            if (prefix(*it) <= value) return *it;
        return std::nullopt;
    }

    // The entry after `from` in the tag's order, whether `from` is still there or not.
    std::optional<Entry> expectedNext(const Entry& from) const {
        auto asc = model_.sorted();
        if (!GetParam().descending) {
            // For ascending order, upper_bound skips from and anything equal to it. For descending
            // order, the wanted entry is the largest one below from, found just before
            // lower_bound. Both compare values, so they work when from was deleted during the
            // batch.
            auto it = std::upper_bound(asc.begin(), asc.end(), from);
            return it == asc.end() ? std::nullopt : std::optional<Entry>(*it);
        }
        auto it = std::lower_bound(asc.begin(), asc.end(), from);
        return it == asc.begin() ? std::nullopt : std::optional<Entry>(*(it - 1));
    }

    void checkAgainstModel(Generator& gen) {
        auto expected = expectedOrder();
        ASSERT_EQ(tag().entries(), expected);
        ASSERT_EQ(tag().keyCount(), expected.size());
        ASSERT_NO_THROW(bag_->verify());
        // Twelve seeks per check. Odd rounds start from a key in the tag when it has one, so exact
        // hits happen. Every round truncates the value to a random length from 0 to its size.
        // Rounds 0, 3, 6 and 9 seek the last match.
        for (int i = 0; i < 12; ++i) {
            std::string value = gen.key();
            if (!expected.empty() && i % 2) value = expected[gen.rng()() % expected.size()].first;
            value.resize(gen.rng()() % (value.size() + 1));
            bool last = i % 3 == 0;
            Cursor c;
            bool found = tag().seek(c, value, last);
            auto want = expectedSeek(value, last);
            ASSERT_EQ(c.positioned(), want.has_value()) << i;
            if (!want) continue;
            EXPECT_EQ(Entry(c.key, c.recno), *want);
            // found must be true exactly when the landed key starts with the sought value.
            EXPECT_EQ(found, want->first.compare(0, value.size(), value) == 0);
        }
    }

    TempDir dir_;
    std::string path_;
    std::unique_ptr<Bag> bag_;
    Model model_;
};

TEST_P(RandomEdits, TagFollowsTheModel) {
    const Config& c = GetParam();
    SCOPED_TRACE("seed " + std::to_string(testSeed(c.seed)));
    Generator gen(c);
    checkAgainstModel(gen);
    // Grow, shrink to nothing, grow again.
    const int phases[][2] = {{16, 70}, {14, 15}, {8, 75}};
    // batch counts across all phases, so a reopen follows batches 4, 9, 14 and so on.
    int batch = 0;
    for (auto [batches, insertPercent] : phases) {
        for (int b = 0; b < batches; ++b, ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            // A cursor is placed on a random live entry before the batch and stepped once after
            // it, to show that it survives the batch's edits.
            Cursor held;
            std::optional<Entry> heldEntry;
            if (model_.size()) {
                heldEntry = model_.at(gen.rng()() % model_.size());
                ASSERT_TRUE(tag().gotoKey(held, heldEntry->first, heldEntry->second));
            }
            for (int op = 0; op < 150; ++op) {
                // With insertPercent 70, a draw of 70 to 99 deletes, so about 30 of every 150
                // operations delete while the model is non-empty. An empty model always inserts.
                if (model_.size() && int(gen.rng()() % 100) >= insertPercent) {
                    size_t i = gen.rng()() % model_.size();
                    ASSERT_TRUE(tag().remove(model_.at(i).first, model_.at(i).second));
                    model_.erase(i);
                    continue;
                }
                Entry e{gen.key(), gen.rec()};
                // One insert in four reuses an existing key. This makes duplicate keys and, for a
                // unique tag, rejected inserts.
                if (gen.rng()() % 4 == 0 && model_.size()) e.first = model_.at(gen.rng()() % model_.size()).first;
                bool accept = !model_.has(e) && !(c.unique && model_.hasKey(e.first));
                ASSERT_EQ(tag().insert(e.first, e.second), accept);
                if (accept) model_.insert(e);
                // Records never exceed maxRec, which is at most 0xFFFFFFF0, so adding 1 cannot
                // wrap. A pair missing from the model must fail to remove.
                Entry absent{e.first, e.second + 1};
                if (!model_.has(absent)) {
                    ASSERT_FALSE(tag().remove(absent.first, absent.second));
                }
            }
            if (heldEntry) {
                auto want = expectedNext(*heldEntry);
                ASSERT_EQ(tag().next(held), want.has_value());
                if (want) {
                    EXPECT_EQ(Entry(held.key, held.recno), *want);
                }
            }
            checkAgainstModel(gen);
            if (batch % 5 == 4) reopen();
        }
        // Only the shrink phase has 15 percent inserts; whatever survived it is removed here.
        if (insertPercent == 15) {
            // Drain what is left: the tree must come down to an empty root leaf.
            while (model_.size()) {
                ASSERT_TRUE(tag().remove(model_.at(0).first, model_.at(0).second));
                model_.erase(0);
            }
            checkAgainstModel(gen);
            EXPECT_EQ(tag().treePages().size(), 1u);
            reopen();
            EXPECT_EQ(tag().keyCount(), 0u);
            // Every other tree page is on the free list and gets reused first.
            const uint64_t size = bag_->fileSize();
            const uint32_t freePages = bag_->freePageCount();
            EXPECT_GT(freePages, 0u);
            // Growing the tree to six pages, or for 5000 tries, must take pages off the free list
            // instead of enlarging the file.
            for (int i = 0; i < 5000 && tag().treePages().size() < 6; ++i) {
                Entry e{gen.key(), gen.rec()};
                if (model_.has(e) || (c.unique && model_.hasKey(e.first))) continue;
                ASSERT_TRUE(tag().insert(e.first, e.second));
                model_.insert(e);
            }
            EXPECT_EQ(bag_->fileSize(), size);
            EXPECT_LT(bag_->freePageCount(), freePages);
        }
    }
}

// Each Config becomes one instance; the lambda uses its name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cdx, RandomEdits,
    ::testing::Values(Config{"char10", KeyType::Character, 10, false, false, 5000, 11},
                      Config{"char10_desc", KeyType::Character, 10, false, true, 5000, 12},
                      Config{"char10_unique", KeyType::Character, 10, true, false, 70000, 13},
                      Config{"number", KeyType::Numeric, 8, false, false, 1u << 20, 14},
                      Config{"number_desc_unique", KeyType::Numeric, 8, true, true, 3000, 15},
                      Config{"date", KeyType::Date, 8, false, false, 0xFFFFFFF0u, 16},
                      Config{"logical", KeyType::Logical, 1, false, false, 100000, 17},
                      Config{"char60", KeyType::Character, 60, false, false, 9000, 18},
                      Config{"char240", KeyType::Character, 240, false, true, 40000, 19}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
