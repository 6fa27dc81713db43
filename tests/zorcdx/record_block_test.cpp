// A navigation reply's record block read from the server's bytes gives what
// the same block read whole gives: the same records (numbers, flags,
// positions, links, images, BLOB values) or the same refusal. Random blocks
// of both forms, well made and not (numbers out of range or of another kind,
// images of another length, BLOB values that do not match, entries too
// short), written and then changed byte by byte (wire-only tags, lengths).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/runtime/memory.h"
#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/replies/record_block.h"

namespace {

namespace tf = zor40::table;
using namespace zorcdx;

constexpr uint32_t kBlockRecSize = 12;
constexpr uint32_t kBlockBlobFields = 2;

std::vector<uint8_t> blockBlobBytes(const rt::Array& a) {
    uint32_t n = 0;
    uint8_t* p = zor40::array2Bin(a, n);
    std::vector<uint8_t> out(p, p + n);
    rt::MemFree(p);
    return out;
}

// A number as the engine writes it, or now and then another kind of value.
rt::Usual wireNumber(std::mt19937& rng, int64_t high) {
    switch (rng() % 12) {
        case 0: return rt::Usual();
        case 1: return rt::Usual(double(rng() % (high + 2)));
        case 2: return rt::Usual(double(rng() % 100) + 0.5);
        case 3: return rt::Usual("7");
        case 4: return rt::Usual(int32_t(-1));
        default: return rt::Usual(int32_t(rng() % (high + 2)));
    }
}

rt::Usual randomBlobValues(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return rt::Usual();
        case 1: return rt::Usual(rt::Array{rt::Usual("only one")});
        case 2: return rt::Usual("not an array");
        default: {
            rt::Array v;
            for (uint32_t i = 0; i < kBlockBlobFields; ++i)
                v.push_back(rng() % 3 == 0 ? rt::Usual() : rng() % 2 ? rt::Usual(std::string(rng() % 20, 'm'))
                                                                     : rt::Usual(rt::Array{rt::Usual(int32_t(i))}));
            return rt::Usual(v);
        }
    }
}

rt::Array randomRecordData(std::mt19937& rng) {
    const uint32_t length = rng() % 10 == 0 ? kBlockRecSize + 1 : kBlockRecSize;
    rt::Array d{rt::Usual(std::string(length, char(rng() % 10 == 0 ? ' ' : 'a' + rng() % 26))), rt::Usual()};
    if (rng() % 6 != 0) d.push_back(randomBlobValues(rng));
    if (rng() % 10 == 0) d.push_back(rt::Usual(int32_t(9)));
    if (rng() % 20 == 0) d[0] = rt::Usual(int32_t(1));
    return d;
}

rt::Usual randomRecordBlock(std::mt19937& rng, int64_t count) {
    if (rng() % 5 == 0) return rt::Usual(randomRecordData(rng));  // the single form
    rt::Array block;
    for (size_t n = rng() % 20; n > 0; --n) {
        rt::Array e{wireNumber(rng, UINT32_MAX), wireNumber(rng, count), rt::Usual(randomRecordData(rng)), rt::Usual(),
                    wireNumber(rng, count)};
        const size_t links = rng() % 4;
        if (links > 0) e.push_back(wireNumber(rng, count));
        if (links > 1) e.push_back(wireNumber(rng, count));
        if (links > 2) e.push_back(rt::Usual("more"));
        if (rng() % 25 == 0) e.resize(3);
        block.push_back(rng() % 40 == 0 ? rt::Usual(int32_t(3)) : rt::Usual(e));
    }
    return rt::Usual(block);
}

// The blob of a block, sometimes changed: an integer made the wire's unsigned
// one, a float the wire's 8-byte real, a byte of a length or a tag moved.
std::vector<uint8_t> sentBlockBytes(std::mt19937& rng, const rt::Usual& block) {
    std::vector<uint8_t> b = blockBlobBytes(rt::Array{block});
    // The block's own blob: past the outer header (9) and its element's (5).
    b.erase(b.begin(), b.begin() + 14);
    for (int changes = int(rng() % 3); changes > 0 && !b.empty(); --changes) {
        size_t at = rng() % b.size();
        switch (rng() % 3) {
            case 0:
                for (size_t i = at; i + 9 <= b.size(); ++i)
                    if (b[i] == 1 && b[i + 1] == 4 && b[i + 2] == 0) {
                        b[i] = 14;
                        break;
                    } else if (b[i] == 3 && b[i + 1] == 8 && b[i + 2] == 0) {
                        b[i] = 16;
                        break;
                    }
                break;
            case 1: b[at] = uint8_t(b[at] + 1); break;
            default: b[at] = uint8_t(rng()); break;
        }
    }
    return b;
}

std::vector<uint8_t> storedBlobsOf(const BlockRecord& r) {
    if (r.blobs == BlockRecord::Blobs::Bytes) return {r.blobBytes.begin(), r.blobBytes.end()};
    if (r.blobs == BlockRecord::Blobs::Values) return blockBlobBytes(r.blobValues);
    return {};
}

}  // namespace

TEST(RecordBlock, ReadFromTheServersBytesAsWhenReadWhole) {
    rdd::WorkArea a{};
    a.uiRecSize = kBlockRecSize;
    AreaInfo info;
    info.nBlobFields = kBlockBlobFields;
    std::mt19937 rng(4242);
    int accepted = 0, refused = 0, plainStored = 0;
    for (int round = 0; round < 6000; ++round) {
        const int64_t count = 1 + int64_t(rng() % 40);
        const std::vector<uint8_t> bytes = sentBlockBytes(rng, randomRecordBlock(rng, count));
        const rt::Usual kept = keptBlock(rt::Usual(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        const rt::Usual whole = zor40::bin2ArrayAtDepth(bytes.data(), bytes.size(), kKeptBlockDepth);
        RecordBlock fromBytes, fromArray;
        std::string bytesFault, arrayFault;
        const bool bytesOk = readRecordBlock(a, info, kept, count, fromBytes, bytesFault);
        const bool arrayOk = readRecordBlock(a, info, whole, count, fromArray, arrayFault);
        ASSERT_EQ(bytesOk, arrayOk) << "round " << round << ": " << bytesFault << " / " << arrayFault;
        ASSERT_EQ(bytesFault, arrayFault) << "round " << round;
        EXPECT_EQ(blockHasRecords(kept), blockHasRecords(whole)) << "round " << round;
        if (!bytesOk) {
            ++refused;
            continue;
        }
        ++accepted;
        ASSERT_EQ(fromBytes.single, fromArray.single) << "round " << round;
        ASSERT_EQ(fromBytes.records.size(), fromArray.records.size()) << "round " << round;
        for (size_t i = 0; i < fromBytes.records.size(); ++i) {
            const BlockRecord &x = fromBytes.records[i], &y = fromArray.records[i];
            EXPECT_EQ(x.flags, y.flags) << round << " " << i;
            EXPECT_EQ(x.recno, y.recno) << round << " " << i;
            EXPECT_EQ(x.position, y.position) << round << " " << i;
            EXPECT_EQ(x.next, y.next) << round << " " << i;
            EXPECT_EQ(x.previous, y.previous) << round << " " << i;
            EXPECT_EQ(x.image, y.image) << round << " " << i;
            EXPECT_EQ(x.blobs == BlockRecord::Blobs::None, y.blobs == BlockRecord::Blobs::None) << round << " " << i;
            EXPECT_EQ(storedBlobsOf(x), storedBlobsOf(y)) << round << " " << i;
            if (x.blobs == BlockRecord::Blobs::Bytes) ++plainStored;
        }
    }
    // Both ways were met often: blocks taken, blocks refused, BLOB values kept as sent.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(plainStored, 200);
}
