// Blobs read in place agree with the whole reader: an array kept as its bytes
// reads later as Bin2Array read it there, the cursor reads the plain case as
// Bin2Array does, and a blob called canonical is the one Array2Bin writes for
// what Bin2Array reads from it. Random arrays, written and then mutated byte
// by byte (wire-only tags, lengths, counts), so that the odd cases are met.
#include <random>

#include "test_support.h"
#include "zor40/wire/blob_format.h"

using namespace rt;
using zt::blobOf;

namespace {

class BlobInPlace : public zt::InTempDir {};

// Values equal as the reader makes them: kinds, numbers, texts, nested arrays.
bool sameRead(const Usual& a, const Usual& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Nil: return true;
        case Kind::Integer: return a.asInt() == b.asInt();
        case Kind::Date: return a.asDate() == b.asDate();
        case Kind::Logic: return a.asLogic() == b.asLogic();
        case Kind::Float: {
            const double x = a.asDouble(), y = b.asDouble();
            return x == y || (x != x && y != y);
        }
        case Kind::String: return a.str() == b.str();
        case Kind::Symbol: return a.asSymbol() == b.asSymbol();
        case Kind::Array: {
            const Array x = a.array(), y = b.array();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (!sameRead(x[i], y[i])) return false;
            return true;
        }
        default: return false;
    }
}

Usual randomBlobValue(std::mt19937& rng, int depth, bool symbols = true) {
    switch (rng() % (depth < 3 ? 8 : 7)) {
        case 0: return Usual();
        case 1: return Usual(int32_t(rng()));
        case 2: return Usual(double(int32_t(rng())) / 8);
        case 3: return Usual(std::string(rng() % 12, char('a' + rng() % 26)));
        case 4: return Usual(rng() % 2 == 0);
        case 5: return Usual::date(int32_t(rng() % 3000000));
        case 6:
            if (!symbols) return Usual(int32_t(rng() % 100));
            return Usual(Symbol(std::string(1 + rng() % 5, char('A' + rng() % 26))));
        default: {
            Array a;
            for (size_t i = rng() % 6; i > 0; --i) a.push_back(randomBlobValue(rng, depth + 1, symbols));
            return Usual(a);
        }
    }
}

// A written blob, sometimes changed: a byte flipped, an integer made a
// wire-only unsigned one, a logic value past 1, a count or a length moved.
std::vector<uint8_t> randomBlob(std::mt19937& rng) {
    Array a;
    for (size_t i = 1 + rng() % 6; i > 0; --i) a.push_back(randomBlobValue(rng, 0));
    std::vector<uint8_t> b = blobOf(a);
    for (int changes = int(rng() % 3); changes > 0; --changes) {
        const size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1:
                for (size_t i = at; i < b.size(); ++i)
                    if (b[i] == zor40::blob::kInteger) {
                        b[i] = zor40::blob::kUInt32;
                        break;
                    }
                break;
            case 2:
                for (size_t i = at; i + 5 < b.size(); ++i)
                    if (b[i] == zor40::blob::kLogic) {
                        b[i + 5] = uint8_t(2 + rng() % 5);
                        break;
                    }
                break;
            default: b[at] = uint8_t(b[at] + 1 - int(rng() % 3)); break;
        }
    }
    return b;
}

}  // namespace

TEST_F(BlobInPlace, KeptArraysReadLaterAsTheWholeReaderReadThemThere) {
    std::mt19937 rng(71);
    int kept = 0, keptAfter = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<uint8_t> b = randomBlob(rng);
        std::vector<uint32_t> path;
        for (size_t n = 1 + rng() % 3; n > 0; --n) path.push_back(uint32_t(rng() % 6));
        // One array kept (the plain form), or a run of those after it as well.
        const uint32_t run = round % 2 ? 1 : 1 + uint32_t(rng() % 4);
        uint32_t mask = 0;
        Usual partial = zor40::bin2ArrayKeepingRun(b.data(), b.size(), path, run, mask);
        Usual whole = zor40::bin2Array(b.data(), b.size());
        ASSERT_EQ(mask >> run, 0u) << "round " << round;
        if (mask) {
            ++kept;
            if (mask > 1) ++keptAfter;
            // The kept bytes, read where they stood, make the whole reading.
            Usual* at = &partial;
            for (size_t i = 0; i + 1 < path.size(); ++i) at = &at->array().items()[path[i]];
            for (uint32_t j = 0; j < run; ++j) {
                if (!(mask & (1u << j))) continue;
                Usual& bytes = at->array().items()[path.back() + j];
                ASSERT_TRUE(bytes.isString());
                const std::string_view s = bytes.str();
                bytes = zor40::bin2ArrayAtDepth(reinterpret_cast<const uint8_t*>(s.data()), s.size(), int(path.size()));
            }
        }
        // Everything not kept was read as the whole reader reads it.
        ASSERT_TRUE(sameRead(partial, whole)) << "round " << round;
    }
    EXPECT_GT(kept, 50);
    EXPECT_GT(keptAfter, 20);
}

TEST_F(BlobInPlace, TheCursorReadsThePlainCaseAsTheWholeReader) {
    std::mt19937 rng(72);
    int walked = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> b = randomBlob(rng);
        zor40::BlobCursor c;
        std::vector<Usual> values;
        if (c.open(b.data(), b.size()))
            while (c.next()) values.push_back(c.value(0));
        if (!c.open(b.data(), b.size())) continue;
        while (c.next()) {
        }
        if (c.broken()) continue;
        ++walked;
        // Walked to the end without doubt: the whole reader takes the blob, position by position.
        Usual whole = zor40::bin2Array(b.data(), b.size());
        ASSERT_TRUE(whole.isArray()) << "round " << round;
        ASSERT_EQ(whole.array().size(), values.size()) << "round " << round;
        for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(sameRead(whole.array()[i], values[i])) << round << " " << i;
        c.open(b.data(), b.size());
        for (size_t i = 0; c.next(); ++i) {
            int64_t n = 0;
            if (c.integer(n)) {
                EXPECT_EQ(whole.array()[i].toInt64(), n);
            }
        }
    }
    EXPECT_GT(walked, 1000);
}

TEST_F(BlobInPlace, ACanonicalBlobIsTheOneTheWriterWritesForWhatIsReadFromIt) {
    std::mt19937 rng(73);
    int canonical = 0, writers = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> b = randomBlob(rng);
        if (!zor40::blobIsCanonical(b.data(), b.size())) continue;
        ++canonical;
        Usual read = zor40::bin2Array(b.data(), b.size());
        ASSERT_TRUE(read.isArray());
        EXPECT_EQ(blobOf(read.array()), b) << "round " << round;
    }
    // What the writer writes is canonical, nested arrays and all (symbols
    // aside: a name may come back in other letters).
    for (int round = 0; round < 500; ++round) {
        Array a;
        for (size_t i = rng() % 6; i > 0; --i) a.push_back(randomBlobValue(rng, 0, false));
        std::vector<uint8_t> b = blobOf(a);
        ++writers;
        EXPECT_TRUE(zor40::blobIsCanonical(b.data(), b.size())) << "round " << round;
    }
    EXPECT_GT(canonical, 300);
    EXPECT_GT(writers, 100);
}
