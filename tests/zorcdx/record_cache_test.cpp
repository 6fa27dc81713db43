// The record cache in both stores, on work areas made for the test: the
// capacities of its creation and growth, overwrites in place, BLOB blocks,
// records read back with their flags, previews, zaps, invalidation across the
// areas of one table, close, private store files, a store that cannot be made,
// and a long seeded mix of stores, reads and zaps far past the stores' first
// sizes against a map of what was stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "platform/os/message_box.h"
#include "platform/rdd/core/area_table.h"
#include "platform/runtime/memory.h"
#include "tests/common/temp_work_dir.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/cache/internal.h"
#include "zorcdx/zorcdx.h"

namespace {

namespace fs = std::filesystem;
using namespace zorcdx;

constexpr uint32_t kFirstArea = 700;  // clear of the client's low areas and the engine's top ones
constexpr uint32_t kRecSize = 12;

// A record entry's trailer as the stores write it: EOF, BOF (never stored),
// deleted, the record number, four zero bytes.
void buildTrailerForTest(std::string& entry, uint32_t n, bool deleted) {
    char* t = entry.data() + kRecSize;
    t[kTrailerDeleted] = deleted ? 1 : 0;
    for (int i = 0; i < 4; ++i) t[kTrailerRecno + i] = char(uint8_t(n >> (8 * i)));
}

std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class RecordCache : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        work.emplace("zorcdx-cache");
        resetDriver();
        driver().inMemoryCache = GetParam();
        previousBox = os::setMessageBoxHook([this](const os::MessageBoxRequest& r) {
            boxes.push_back(r);
            return os::defaultButton(r.style);
        });
    }
    void TearDown() override {
        for (uint32_t n = kFirstArea; n < kFirstArea + 4; ++n) {
            rdd::WorkArea* a = rdd::areaRecord(n);
            rt::MemFree(a->lpRecord);
            std::memset(static_cast<void*>(a), 0, sizeof(rdd::WorkArea));
        }
        resetDriver();
        os::setMessageBoxHook(previousBox);
        work.reset();
    }
    bool memory() const { return GetParam(); }
    // A work area of `count` records showing the table "T" with its cache.
    rdd::WorkArea* area(uint32_t offset, uint32_t count = 200, const char* key = "T") {
        rdd::WorkArea* a = rdd::areaRecord(kFirstArea + offset);
        a->uiArea = kFirstArea + offset;
        a->uiRecSize = kRecSize;
        a->lRecCount = count;
        a->fValid = true;
        a->symAlias = rt::Symbol("T" + std::to_string(offset));
        if (!a->lpRecord) a->lpRecord = static_cast<uint8_t*>(rt::MemAlloc(kRecSize));
        AreaInfo& info = _Zor_Create(a);
        info.nZorClient = 1;
        renewPipes(info, true);
        _Zor_CreateCache(a, rt::Symbol(key));
        return a;
    }
    static std::string image(char c) { return std::string(kRecSize, c); }
    static void store(rdd::WorkArea* a, uint32_t n, char c, bool eof = false, bool bof = false, bool del = false) {
        std::string img = image(c);
        _Zor__CacheStoreRaw(a, n, reinterpret_cast<const uint8_t*>(img.data()), eof, bof, del);
    }
    static std::string buffer(rdd::WorkArea* a) { return std::string(reinterpret_cast<char*>(a->lpRecord), kRecSize); }
    static fs::path storeFile(rdd::WorkArea* a) {
        return fs::path(storeFolder()) / (cacheOf(a)->tempFileName.str() + ".tmp");
    }
    // The bytes the store holds: the block's used bytes or the file's size.
    static uint64_t storeSize(rdd::WorkArea* a) {
        CacheDescriptor* c = cacheOf(a);
        return c->memoryStore ? c->bytesUsed : fs::file_size(storeFile(a));
    }
    static std::vector<uint8_t> blob(const rt::Array& values) {
        uint32_t n = 0;
        uint8_t* p = zor40::array2Bin(values, n);
        std::vector<uint8_t> out(p, p + n);
        rt::MemFree(p);
        return out;
    }

    std::optional<testcommon::TempWorkDir> work;
    std::vector<os::MessageBoxRequest> boxes;
    os::MessageBoxHook previousBox;
};

TEST_P(RecordCache, CapacitiesOfCreationAndGrowth) {
    rdd::WorkArea* a = area(0, 200);
    EXPECT_EQ(cacheOf(a)->dwRecInCache, kCacheCapacity);
    EXPECT_EQ(cacheOf(a)->memoryStore, memory());
    for (uint32_t n : {0u, 1u, 500u, 1000u, 1001u}) EXPECT_FALSE(_Zor__InCache(a, n)) << n;
    store(a, 50, 'a');
    EXPECT_EQ(cacheOf(a)->dwRecInCache, 1000u);  // storing 50 never grows a fresh cache
    store(a, 1500, 'b');
    EXPECT_EQ(cacheOf(a)->dwRecInCache, 2500u);  // 200 + 1000 is below 1500: 1500 + 1000
    EXPECT_TRUE(_Zor__InCache(a, 1500));
    struct Case {
        uint32_t count, capacity;
    };
    for (Case c : {Case{950, 1950}, Case{800, 1000}}) {
        rdd::WorkArea* b = area(1, c.count);
        __CacheFit(b, 0);
        EXPECT_EQ(cacheOf(b)->dwRecInCache, c.capacity) << c.count << " records";
        _Zor__CacheClose(b);
    }
}

TEST_P(RecordCache, StoringARecordAgainOverwritesItInPlace) {
    rdd::WorkArea* a = area(0);
    store(a, 3, 'x');
    uint64_t size = storeSize(a);
    store(a, 3, 'y', false, false, true);
    EXPECT_EQ(storeSize(a), size);
    a->lRecno = 9;
    ASSERT_TRUE(_Zor__SeekCache(a, 3));
    EXPECT_EQ(buffer(a), image('y'));
    EXPECT_TRUE(a->fDeleted);
    EXPECT_EQ(a->lRecno, 3u);
    EXPECT_TRUE(a->fValidBuffer);
}

TEST_P(RecordCache, ALongerBlobMovesAShorterOneStaysInPlace) {
    rdd::WorkArea* a = area(0);
    store(a, 4, 'r');
    std::vector<uint8_t> small = blob({rt::Usual("memo")}), large = blob({rt::Usual(std::string(200, 'm'))});
    _Zor__BLOBStoreRaw(a, uint32_t(small.size()), small.data(), 4);
    uint32_t first = cacheOf(a)->aBlobPointers[3];
    _Zor__BLOBStoreRaw(a, uint32_t(large.size()), large.data(), 4);
    uint32_t moved = cacheOf(a)->aBlobPointers[3];
    EXPECT_NE(moved, first);
    uint64_t size = storeSize(a);
    _Zor__BLOBStoreRaw(a, uint32_t(small.size()), small.data(), 4);
    EXPECT_EQ(cacheOf(a)->aBlobPointers[3], moved);
    EXPECT_EQ(storeSize(a), size);
    a->lRecno = 1;
    ASSERT_TRUE(_Zor__SeekCache(a, 4));
    AreaInfo& info = *areaInfo(a);
    ASSERT_EQ(info.dwCurrentBlobLen, small.size());
    EXPECT_EQ(zor40::bin2ArrayElement(info.hbCurrentBlob, info.dwCurrentBlobLen, 1).string(), "memo");
}

// Records whose blobs have the same length, read one after the other: each
// read shows its own record's blob, also when the blob is set from its own bytes.
TEST_P(RecordCache, BlobsOfTheSameLengthReadOneAfterTheOther) {
    rdd::WorkArea* a = area(0);
    std::vector<std::vector<uint8_t>> blobs;
    for (char c : {'a', 'b', 'c'}) blobs.push_back(blob({rt::Usual(std::string(40, c)), rt::Usual(int32_t(c))}));
    ASSERT_EQ(blobs[0].size(), blobs[2].size());
    for (uint32_t n = 1; n <= 3; ++n) {
        store(a, n, char('0' + n));
        _Zor__BLOBStoreRaw(a, uint32_t(blobs[n - 1].size()), blobs[n - 1].data(), n);
    }
    AreaInfo& info = *areaInfo(a);
    for (uint32_t n : {1u, 2u, 3u, 3u, 1u, 2u}) {
        ASSERT_TRUE(_Zor__SeekCache(a, n)) << n;
        ASSERT_EQ(std::vector<uint8_t>(info.hbCurrentBlob, info.hbCurrentBlob + info.dwCurrentBlobLen), blobs[n - 1])
            << n;
    }
    cache::setCurrentBlob(info, info.hbCurrentBlob, info.dwCurrentBlobLen);
    EXPECT_EQ(std::vector<uint8_t>(info.hbCurrentBlob, info.hbCurrentBlob + info.dwCurrentBlobLen), blobs[1]);
    // A blob set from a part of its own bytes, of another length.
    cache::setCurrentBlob(info, info.hbCurrentBlob + 1, info.dwCurrentBlobLen - 1);
    EXPECT_EQ(std::vector<uint8_t>(info.hbCurrentBlob, info.hbCurrentBlob + info.dwCurrentBlobLen),
              std::vector<uint8_t>(blobs[1].begin() + 1, blobs[1].end()));
    // The blob store's bytes of record 1 are not changed by reads of the others.
    ASSERT_TRUE(_Zor__SeekCache(a, 1));
    EXPECT_EQ(std::vector<uint8_t>(info.hbCurrentBlob, info.hbCurrentBlob + info.dwCurrentBlobLen), blobs[0]);
}

TEST_P(RecordCache, FlagsOfARecordReadBack) {
    rdd::WorkArea* a = area(0, 2);
    store(a, 2, 'p', false, true, false);
    store(a, 3, 'q', true, false, false);
    struct Case {
        uint32_t standing, read;
        bool bof, eof;
    };
    // Another record: BOF never comes back; EOF when beyond the record count.
    for (Case c : {Case{1, 2, false, false}, Case{1, 3, false, true}}) {
        a->lRecno = c.standing;
        a->fBof = true;
        a->fEof = !c.eof;
        ASSERT_TRUE(_Zor__SeekCache(a, c.read));
        EXPECT_EQ(a->fBof, c.bof) << c.read;
        EXPECT_EQ(a->fEof, c.eof) << c.read;
    }
    // The record the area stands on: the image comes, the flags stay.
    a->lRecno = 2;
    a->fBof = true;
    a->fEof = true;
    a->fDeleted = true;
    ASSERT_TRUE(_Zor__SeekCache(a, 2));
    EXPECT_EQ(buffer(a), image('p'));
    EXPECT_TRUE(a->fBof && a->fEof && a->fDeleted);
}

TEST_P(RecordCache, PreviewsAndReadsOfUncachedRecordsChangeNothing) {
    rdd::WorkArea* a = area(0, 2);
    store(a, 2, 'p', false, false, true);
    PreviewRecord* p = _Zor__CachePreview(a, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->recno, 2u);
    EXPECT_EQ(p->deleted, 1u);
    EXPECT_EQ(p->bof, 0u);
    EXPECT_EQ(p->eof, 0u);
    rt::MemFree(p);
    EXPECT_EQ(_Zor__CachePreview(a, 5), nullptr);
    EXPECT_EQ(_Zor__CachePreview(a, 0), nullptr);
    std::memset(a->lpRecord, 'z', kRecSize);
    a->lRecno = 1;
    areaInfo(a)->dwCachePos = 5;
    _Zor__CacheRead(a);
    EXPECT_EQ(buffer(a), image('z'));
    EXPECT_EQ(a->lRecno, 1u);
    EXPECT_FALSE(_Zor__SeekCache(a, 5));
}

TEST_P(RecordCache, AZapEmptiesTheCacheAndTheSkipCache) {
    rdd::WorkArea* a = area(0);
    store(a, 1, 'a');
    AreaInfo& info = *areaInfo(a);
    AreaPipeSet(info, 1, 1, 2, 0);
    info.aSkipWindow = rt::Usual(rt::Array{});
    fs::path before = memory() ? fs::path() : storeFile(a);
    _ZorZapCache(a->uiArea);
    EXPECT_FALSE(_Zor__InCache(a, 1));
    EXPECT_EQ(AreaPipeGetRecnoPos(info, 1), 0u);
    EXPECT_TRUE(info.aSkipWindow.isNil());
    if (!memory()) {
        EXPECT_FALSE(fs::exists(before));
        EXPECT_EQ(readAll(storeFile(a)), ":");
    }
    store(a, 1, 'b');
    EXPECT_TRUE(_Zor__SeekCache(a, 1));
    EXPECT_EQ(buffer(a), image('b'));
}

TEST_P(RecordCache, AWriteEmptiesTheOtherAreasOfTheTableExceptHotOnes) {
    rdd::WorkArea* writer = area(0);
    rdd::WorkArea* hot = area(1);
    rdd::WorkArea* other = area(2);
    rdd::WorkArea* stranger = area(3, 200, "U");
    for (rdd::WorkArea* a : {writer, hot, other, stranger}) {
        store(a, 1, 'a');
        store(a, 2, 'b');
    }
    hot->fHot = true;
    writer->lRecno = 2;
    __InvalidateCachedBuff(writer);
    EXPECT_TRUE(_Zor__InCache(writer, 1));
    EXPECT_FALSE(_Zor__InCache(writer, 2));  // its own record only
    EXPECT_TRUE(_Zor__InCache(hot, 1) && _Zor__InCache(hot, 2));
    EXPECT_FALSE(_Zor__InCache(other, 1) || _Zor__InCache(other, 2));
    EXPECT_TRUE(_Zor__InCache(stranger, 1) && _Zor__InCache(stranger, 2));
    EXPECT_FALSE(other->fValidBuffer);
    _Zor_ZapSharedCache(rt::Symbol("T"));
    EXPECT_FALSE(_Zor__InCache(hot, 1));
    EXPECT_TRUE(_Zor__InCache(stranger, 1));
}

TEST_P(RecordCache, CloseDropsTheStoreAndStoreFilesArePrivate) {
    rdd::WorkArea* a = area(0);
    store(a, 1, 'a');
    if (!memory()) {
        fs::path file = storeFile(a);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(storeFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(readAll(file).substr(0, 1), ":");
        _Zor__CacheClose(a);
        EXPECT_FALSE(fs::exists(file));
    } else {
        _Zor__CacheClose(a);
    }
    EXPECT_EQ(cacheOf(a), nullptr);
    EXPECT_FALSE(_Zor__InCache(a, 1));
}

// Records and BLOB blocks stored, stored again and read back, far past the
// stores' first block and the file store's first written pieces, with zaps
// between, against a map of what was stored; the file store's file then holds,
// wherever it reaches, the bytes of the entries the cache holds.
TEST_P(RecordCache, ALongMixAgainstAMapOfWhatWasStored) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        constexpr uint32_t kRecords = 90000;
        rdd::WorkArea* a = area(0, kRecords);
        struct Entry {
            std::string image;
            bool deleted = false;
            std::vector<uint8_t> blob;
        };
        std::map<uint32_t, Entry> stored;
        auto image = [&](uint32_t n) {
            std::string s = std::to_string(n) + ":" + std::to_string(rng() % 1000);
            s.resize(kRecSize, '.');
            return s;
        };
        auto check = [&](uint32_t n) {
            auto it = stored.find(n);
            a->lRecno = 0;
            ASSERT_EQ(_Zor__SeekCache(a, n), it != stored.end()) << n;
            if (it == stored.end()) return;
            ASSERT_EQ(buffer(a), it->second.image) << n;
            ASSERT_EQ(a->fDeleted, it->second.deleted) << n;
            AreaInfo& info = *areaInfo(a);
            if (it->second.blob.empty()) return;
            ASSERT_EQ(std::vector<uint8_t>(info.hbCurrentBlob, info.hbCurrentBlob + info.dwCurrentBlobLen),
                      it->second.blob)
                << n;
        };
        uint32_t mostUsed = 0;
        for (uint32_t step = 0; step < 400000; ++step) {
            mostUsed = std::max(mostUsed, cacheOf(a)->bytesUsed);
            const uint32_t what = rng() % 100;
            // Mostly new records in a run, as a read of the table stores them.
            const uint32_t n = what < 70 ? 1 + step % kRecords : 1 + rng() % kRecords;
            if (what < 85) {
                Entry& e = stored[n];
                e.image = image(n);
                e.deleted = rng() % 5 == 0;
                _Zor__CacheStoreRaw(a, n, reinterpret_cast<const uint8_t*>(e.image.data()), false, false, e.deleted);
            } else if (what < 93) {
                if (!stored.count(n)) continue;
                std::vector<uint8_t> b = blob({rt::Usual(std::string(rng() % 300, char('a' + rng() % 26)))});
                _Zor__BLOBStoreRaw(a, uint32_t(b.size()), b.data(), n);
                stored[n].blob = b;
            } else if (what < 99) {
                check(n);
            } else if (step < 200000 && rng() % 1000 == 0) {
                // Zaps in the first half only: the second fills the store again.
                _ZorZapCache(a->uiArea);
                stored.clear();
            }
        }
        for (uint32_t n = 1; n <= kRecords; n += 1 + rng() % 7) check(n);
        EXPECT_GT(mostUsed, 2 * kFileStorePiece);
        if (!memory()) {
            // The file holds the store's bytes wherever it reaches.
            const std::string file = readAll(storeFile(a));
            ASSERT_GT(file.size(), 1u);
            EXPECT_EQ(file[0], ':');
            size_t compared = 0;
            for (const auto& [n, e] : stored) {
                const uint32_t offset = cacheOf(a)->aTablePointers[n - 1];
                std::string entry = e.image + std::string(kTrailerSize, '\0');
                buildTrailerForTest(entry, n, e.deleted);
                if (offset + entry.size() > file.size()) continue;
                ASSERT_EQ(file.substr(offset, entry.size()), entry) << n;
                ++compared;
            }
            EXPECT_GT(compared, stored.size() / 2);
        }
        _Zor__CacheClose(a);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordCache, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

// Only the file store can be made to fail: its folder is missing.
class FileStore : public RecordCache {};

TEST_P(FileStore, AStoreThatCannotBeMadeCachesNothing) {
    driver().tempPath = (work->path() / "missing" / "").string();
    rdd::WorkArea* a = area(0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Cache Error");
    store(a, 1, 'a');
    EXPECT_FALSE(_Zor__InCache(a, 1));
    EXPECT_FALSE(_Zor__SeekCache(a, 1));
    driver().tempPath.clear();
}

INSTANTIATE_TEST_SUITE_P(Stores, FileStore, ::testing::Values(false), [](const auto&) { return "File"; });

}  // namespace
