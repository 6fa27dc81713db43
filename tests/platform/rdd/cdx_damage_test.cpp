// Damaged bags: each corruption gives a CdxError from the open or from the
// first walk that reaches it, never a crash or an endless loop; random byte
// flips (fixed seed) over whole files are survived the same way.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "cdx_fixtures.h"
#include "platform/rdd/cdx/byte_order.h"
#include "platform/rdd/cdx/cdx_format.h"

using namespace cdxtest;
namespace layout = rdd::cdx::layout;

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Opens the bag and reads every tag both ways, seeks, counts and verifies;
// answers the CdxError message, or "" when nothing was wrong.
std::string useBag(const std::string& path, const json& table, bool edit) {
    try {
        auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
        for (const json& t : table["tags"])
            if (Tag* tag = bag->tag(t["name"].get<std::string>())) tag->setKeyType(keyTypeOf(t["key_type"]));
        for (Tag* tag : bag->tags()) {
            Cursor c;
            uint64_t n = 0;
            for (bool ok = tag->first(c); ok; ok = tag->next(c)) ++n;
            for (bool ok = tag->last(c); ok; ok = tag->prev(c)) --n;
            tag->keyCount();
            tag->seek(c, std::string(tag->keyLength(), 'M'), false);
            tag->seek(c, std::string(tag->keyLength(), 'M'), true);
            if (edit) {
                std::string key(tag->keyLength(), 'K');
                tag->insert(key, 4242);
                if (tag->first(c)) tag->remove(c.key, c.recno);
                tag->remove(key, 4242);
            }
        }
        bag->verify();
        bag->flush();
        return "";
    } catch (const CdxError& e) {
        return e.what();
    }
}

struct Damage {
    const char* what;
    const char* fixture;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;  // part of the error
};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { rdd::cdx::putLe32(&b[at], v); }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { rdd::cdx::putLe16(&b[at], v); }

// customer.cdx: bag header 0, directory leaf 1024, tag ID header 1536, its
// first leaf 2560 and second 3072, its interior 3584 and root 20480; NAME's
// header at 23040. edited.cdx has a free list starting at 19456.
const Damage damages[] = {
    {"file shorter than a header", "customer.cdx", [](auto& b) { b.resize(1000); }, "too short"},
    {"no compact index", "customer.cdx", [](auto& b) { b[layout::kHdrOptions] = 0; }, "not a compact index"},
    {"no compound index", "customer.cdx", [](auto& b) { b[layout::kHdrOptions] = layout::kOptCompact; }, "not a compound"},
    {"bag key length zero", "customer.cdx", [](auto& b) { put16(b, layout::kHdrKeyLength, 0); }, "key length"},
    {"directory root misaligned", "customer.cdx", [](auto& b) { put32(b, 0, 1030); }, "outside the file"},
    {"directory root past the end", "customer.cdx", [](auto& b) { put32(b, 0, 0x7FFFFE00); }, "outside the file"},
    {"tag key length too long", "customer.cdx", [](auto& b) { put16(b, 1536 + layout::kHdrKeyLength, 300); }, "key length"},
    {"tag expressions too long", "customer.cdx", [](auto& b) { put16(b, 1536 + layout::kHdrKeyExprLen, 600); }, "expression"},
    {"tag root past the end", "customer.cdx", [](auto& b) { put32(b, 1536, 0x10000000); }, "outside the file"},
    {"tag header past the end", "customer.cdx", [](auto& b) { b.resize(1536 + 512); }, ""},
    {"leaf key count one too many", "customer.cdx", [](auto& b) { put16(b, 2560 + 2, uint16_t(b[2562] + 1)); }, "key count"},
    {"leaf free space wrong", "customer.cdx", [](auto& b) { put16(b, 3072 + layout::kLeafFreeSpace, 100); }, "free space"},
    {"leaf key count beyond the page", "customer.cdx", [](auto& b) { put16(b, 3072 + 2, 400); }, "key count"},
    {"a leaf marked as an interior node", "customer.cdx", [](auto& b) { put16(b, 3072, 0); }, ""},
    {"an interior node marked as a leaf", "customer.cdx", [](auto& b) { put16(b, 3584, layout::kAttrLeaf | 0x04); }, ""},
    {"leaf masks disagree", "customer.cdx", [](auto& b) { b[3072 + layout::kLeafDupMask] = 0x3F; }, "masks"},
    {"leaf widths too large", "customer.cdx", [](auto& b) { b[3072 + layout::kLeafRecBits] = 60; }, "bit widths"},
    {"leaf sibling loops to itself", "customer.cdx", [](auto& b) { put32(b, 3072 + layout::kNodeRight, 3072); }, ""},
    {"leaf sibling loops back", "customer.cdx", [](auto& b) { put32(b, 4096 + layout::kNodeRight, 2560); }, ""},
    {"leaf sibling into another tag", "customer.cdx", [](auto& b) { put32(b, 3072 + layout::kNodeRight, 24064); }, ""},
    {"child pointer to the header", "customer.cdx", [](auto& b) { rdd::cdx::putBe32(&b[20480 + 12 + 8 + 4], 0); }, "outside"},
    {"child pointer to its own parent", "customer.cdx", [](auto& b) { rdd::cdx::putBe32(&b[3584 + 12 + 8 + 4], 3584); }, ""},
    {"interior key count beyond the page", "customer.cdx", [](auto& b) { put16(b, 3584 + 2, 200); }, "does not fit"},
    {"interior without keys", "customer.cdx", [](auto& b) { put16(b, 3584 + 2, 0); }, "without keys"},
    {"directory entry to a leaf", "customer.cdx", [](auto& b) {
         // The directory's first entry (ACTNAME) points at ID's first leaf.
         uint32_t bits = rdd::cdx::getLe32(&b[1024 + 24]);
         put32(b, 1024 + 24, (bits & 0xFF000000u) | 2560);
     }, ""},
    {"free list loops", "edited.cdx", [](auto& b) { put32(b, 19456, 19456); }, "loops"},
    {"free list misaligned", "edited.cdx", [](auto& b) { put32(b, layout::kHdrFreeList, 19457); }, "free page list"},
};

TEST(DamagedBag, GivesAClearError) {
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        std::string path = dir.copyFixture(d.fixture);
        std::vector<uint8_t> bytes = readFile(path);
        d.apply(bytes);
        writeFile(path, bytes);
        std::string table = std::string(d.fixture) == "edited.cdx" ? "EDITED" : "CUSTOMER";
        std::string error = useBag(path, manifestTable(table), false);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(d.message), std::string::npos) << error;
    }
}

// A change that meets a damaged page half way writes nothing; reading the
// file again brings the bag back to what the file holds.
TEST(DamagedBag, AFailedChangeNeverReachesTheFile) {
    TempDir dir;
    const std::string path = dir.copyFixture("customer.cdx");
    std::vector<uint8_t> bytes = readFile(path);
    put16(bytes, 18944 + 2, 1);  // the key count of ID's leaf beside the second interior node
    writeFile(path, bytes);
    auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
    bag->tag("ID")->setKeyType(KeyType::Numeric);
    // Fill the leaf before it (keys 80624112 to 83579154) until it splits:
    // the split has moved keys when it reaches the damaged neighbour.
    auto fillUntilFailure = [&bag] {
        Tag& id = *bag->tag("ID");
        for (uint32_t rec = 4000; rec < 4200; ++rec) {
            try {
                id.insert(encodeNumber(81000000.0 + rec), rec);
            } catch (const CdxError&) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(fillUntilFailure());
    EXPECT_TRUE(bag->broken());
    EXPECT_THROW(bag->flush(), CdxError);
    bag.reset();
    EXPECT_EQ(readFile(path), bytes);
    bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
    bag->tag("ID")->setKeyType(KeyType::Numeric);
    ASSERT_TRUE(bag->tag("NAME")->insert(std::string(30, 'Q'), 1));
    ASSERT_TRUE(fillUntilFailure());
    EXPECT_TRUE(bag->refresh());
    EXPECT_FALSE(bag->broken());
    EXPECT_EQ(bag->tag("NAME")->keyCount(), 3000u);
    bag->flush();
    EXPECT_EQ(readFile(path), bytes);
}

// Another process leaves a damaged file: the refresh fails, the tags we hold
// stay usable objects, nothing is written, and a repaired file reads again.
TEST(DamagedBag, ARefreshThatFindsDamage) {
    TempDir dir;
    const std::string path = dir.copyFixture("customer.cdx");
    const std::vector<uint8_t> good = readFile(path);
    auto bag = Bag::open(std::make_unique<FdPageFile>(FdPageFile::open(path, FdPageFile::Mode::ReadWrite)));
    Tag* city = bag->tag("CITY");
    std::vector<uint8_t> bad = good;
    put32(bad, layout::kHdrChangeCount, 77);
    put16(bad, 164864 + layout::kHdrKeyLength, 0);  // CITY's header
    writeFile(path, bad);
    EXPECT_THROW(bag->refresh(), CdxError);
    EXPECT_TRUE(bag->broken());
    EXPECT_EQ(bag->tag("CITY"), city);
    EXPECT_EQ(city->name(), "CITY");
    EXPECT_THROW(bag->flush(), CdxError);
    std::vector<uint8_t> repaired = good;
    put32(repaired, layout::kHdrChangeCount, 78);
    writeFile(path, repaired);
    EXPECT_TRUE(bag->refresh());
    EXPECT_EQ(bag->tag("CITY"), city);
    EXPECT_EQ(city->keyCount(), 32u);
    bag.reset();
    EXPECT_EQ(readFile(path), repaired);
}

TEST(DamagedBag, RandomByteFlipsNeverCrash) {
    std::mt19937 rng(testSeed(20240601));
    int errors = 0, survived = 0;
    for (const char* fixture : {"types.cdx", "edited.cdx", "customer.cdx"}) {
        std::string table = std::string(fixture) == "types.cdx" ? "TYPES" : std::string(fixture) == "edited.cdx" ? "EDITED" : "CUSTOMER";
        const std::vector<uint8_t> original = readFile(fixturePath(fixture));
        TempDir dir;
        const std::string path = dir.file("fuzz.cdx");
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> bytes = original;
            // Mostly node pages; now and then the headers.
            int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                size_t at = rng() % 5 == 0 ? rng() % 2048 : rng() % bytes.size();
                bytes[at] = uint8_t(rng() % 3 == 0 ? bytes[at] ^ (1u << (rng() % 8)) : rng());
            }
            writeFile(path, bytes);
            std::string error = useBag(path, manifestTable(table), round % 2 == 0);
            error.empty() ? ++survived : ++errors;
        }
    }
    EXPECT_GT(errors, 0);
    EXPECT_GT(survived, 0);
}

}  // namespace
