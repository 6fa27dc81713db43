// Compression and scrambling of frames: the four forms, the fixed PgCryptBA
// vector, and damaged or oversized input.
#include <zlib.h>

#include <atomic>
#include <random>
#include <thread>

#include "test_support.h"
#include "zor40/wire/blob_format.h"
#include "zor40/wire/pg_keystream.h"

using namespace rt;
using zt::fromHex;
using zt::toHex;
using zor40::Bytes;

namespace {

// Serialized blob used throughout: its first four bytes hold its own length, 16, low byte first,
// which is the form getU32 reads in the frame checks below.
const char* kBlobAb = "10 00 00 00 05 01 00 00 00 07 02 00 00 00 61 62";

// Inflates with zlib directly, independent of the code under test, giving a reference to compare
// the library's compressed frames against.
std::vector<uint8_t> realInflate(const uint8_t* p, size_t n, size_t expect) {
    // Sixteen spare bytes give uncompress room to report a longer result than expected instead of
    // failing for lack of space.
    std::vector<uint8_t> out(expect + 16);
    uLongf len = uLongf(out.size());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; on failure the shortened or empty output still fails the caller's
    // comparison.
    EXPECT_EQ(uncompress(out.data(), &len, p, uLong(n)), Z_OK);
    out.resize(len);
    return out;
}

class FrameSizeCap : public ::testing::Test {
protected:
    // Writes the frame cap back to 0 after each test, so the 1 MiB limit set below does not leak
    // into later tests.
    void TearDown() override { zor40::setMaxFrameBytes(0); }
};

}  // namespace

TEST(PgCrypt, FixedVector) {
    std::string out = zor40::pgcrypt::scramble("The quick brown fox", "SessionKey-01");
    // Known-answer check: 19 input bytes give 19 output bytes, so scrambling keeps the length.
    EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(out.data()), out.size()),
              "97 5D 7C 1E 68 7A 06 28 E9 E9 B9 BD 04 49 A5 4E 85 56 92");
    // A one-byte key reads its terminating zero as the key register's second byte.
    std::string twoBytes = zor40::pgcrypt::scramble("ab", "k");
    // Only the two output bytes are compared.
    EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(twoBytes.data()), 2), "BA FD");
}

TEST(PgCrypt, TwiceRestoresAnyLength) {
    std::string key = "k3Y";
    // Lengths 1, 8, 15 … 295 cover short and multi-block inputs.
    for (size_t n = 1; n < 300; n += 7) {
        std::string data;
        // char(i * 31 + 7) wraps modulo 256, so every byte value can occur.
        for (size_t i = 0; i < n; ++i) data += char(i * 31 + 7);
        std::string once = zor40::pgcrypt::scramble(data, key);
        // One-byte data is only required to round-trip, not to change.
        if (n >= 2) {
            EXPECT_NE(once, data);
        }
        EXPECT_EQ(zor40::pgcrypt::scramble(once, key), data) << n;
    }
}

TEST(PgCrypt, KeyReuseAndKeyLength) {
    // The keystream depends on the key alone: a longer message starts like a shorter one.
    std::string a = zor40::pgcrypt::scramble(std::string(40, 'x'), "abc");
    std::string b = zor40::pgcrypt::scramble(std::string(10, 'x'), "abc");
    // Equal first ten bytes show the keystream does not depend on the message length.
    EXPECT_EQ(a.substr(0, 10), b);
    // A key longer than the data still enters the key register with its length.
    std::string longKey = zor40::pgcrypt::scramble("hello", "abcdefghij");
    // This key differs from the previous one only in its tenth byte, past the five data bytes, so
    // the output must match.
    std::string sameStart = zor40::pgcrypt::scramble("hello", "abcdefghik");
    // One byte shorter, so only the key length differs from longKey.
    std::string shorter = zor40::pgcrypt::scramble("hello", "abcdefghi");
    EXPECT_EQ(longKey, sameStart);  // bytes past the data are not used...
    EXPECT_NE(longKey, shorter);    // ...but the length is
    // An empty key scrambles nothing.
    EXPECT_EQ(zor40::pgcrypt::scramble("plain text", ""), "plain text");
}

// The cached keystream scrambles exactly as the generator: lengths around the
// cache's growth steps and past its longest stream, one-byte keys, in place,
// many threads at once, and a cache bound small enough to drop keys.
TEST(PgCrypt, CachedStreamEqualsTheGenerator) {
    // Fixed seed keeps the random data, and so any failure, reproducible; the buffer is 4 MiB plus
    // 5000 bytes.
    std::mt19937 rng(5);
    std::vector<uint8_t> data((size_t(4) << 20) + 5000);
    for (uint8_t& b : data) b = uint8_t(rng());
    auto check = [&](const std::string& key, size_t n) {
        std::vector<uint8_t> want(n), got(n);
        auto k = reinterpret_cast<const uint8_t*>(key.data());
        // Reference result from the uncached generator with raw key bytes, against the cached path
        // keyed by string.
        zor40::pgcrypt::apply(data.data(), n, k, key.size(), want.data());
        zor40::pgcrypt::applyCached(data.data(), n, key, got.data());
        return want == got;
    };
    // Keys repeat across lengths: 2, 4097 and 5000 all map to "Sess-2" (n % 7 == 2), so 4097 grows
    // a stream already cached for 2 and 5000 reuses it. 4095 and 70000 share "Sess-0", and the
    // full 4199304 bytes use "Sess-4".
    for (size_t n : {size_t(2), size_t(4095), size_t(4096), size_t(4097), size_t(70000), size_t(5000),
                     data.size()})
        EXPECT_TRUE(check("Sess-" + std::to_string(n % 7), n)) << n;
    EXPECT_TRUE(check("k", 300));
    std::vector<uint8_t> inPlace(data.begin(), data.begin() + 9000);
    // Input and output are the same buffer; applying twice must restore the original bytes.
    zor40::pgcrypt::applyCached(inPlace.data(), inPlace.size(), "in-place", inPlace.data());
    zor40::pgcrypt::applyCached(inPlace.data(), inPlace.size(), "in-place", inPlace.data());
    EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), data.begin()));

    // A 64 KiB bound is below what 12 keys with streams up to 60099 bytes need, so keys must be
    // dropped while threads use them.
    zor40::pgcrypt::setKeystreamCacheLimit(64 << 10);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                if (!check("thread-key-" + std::to_string((t + i) % 12), size_t(100 + (i * 7919 + t * 104729) % 60000)))
                    ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // After all threads finish, the cached bytes must not exceed the bound.
    EXPECT_LE(zor40::pgcrypt::cachedKeystreamBytes(), size_t(64) << 10);
    // Sets the bound back to 64 MiB for later tests.
    zor40::pgcrypt::setKeystreamCacheLimit(size_t(64) << 20);
}

TEST(PgCrypt, ExportedForms) {
    zt::TraceCapture trace;
    // Data and key both shorter than 2 bytes: the input block itself comes back.
    char one[] = {'z'};
    // Data length 1 and key "k" of length 1; the trace must show both lengths.
    Usual same = CallFunction("PGCRYPTBA", {Usual::pointer(one), Usual(1), Usual::pointer(const_cast<char*>("k"))});
    // The input pointer itself comes back, so the stack array is never passed to MemFree.
    EXPECT_EQ(same.asPointer(), one);
    EXPECT_TRUE(trace.contains("PGCRYPTBA"));
    EXPECT_TRUE(trace.contains("nKLen 1"));
    EXPECT_TRUE(trace.contains("nSLen 1"));
    // Otherwise a new block, and the same call undoes it.
    char data[] = "The quick brown fox";
    char key[] = "SessionKey-01";
    // Length 19 matches the string without its terminator, so the result equals the fixed vector
    // in FixedVector.
    Usual p = CallFunction("PGCRYPTBA", {Usual::pointer(data), Usual(19), Usual::pointer(key)});
    ASSERT_NE(p.asPointer(), data);
    EXPECT_EQ(toHex(static_cast<uint8_t*>(p.asPointer()), 19), "97 5D 7C 1E 68 7A 06 28 E9 E9 B9 BD 04 49 A5 4E 85 56 92");
    Usual q = CallFunction("PGCRYPTBA", {p, Usual(19), Usual::pointer(key)});
    EXPECT_EQ(std::string(static_cast<char*>(q.asPointer()), 19), "The quick brown fox");
    // Both results are new blocks owned by the caller.
    MemFree(p.asPointer());
    MemFree(q.asPointer());
    // The string form maps an empty string to an empty string.
    EXPECT_EQ(CallFunction("PGCRYPT", {Usual(""), Usual("k")}).str(), "");
    Usual s = CallFunction("PGCRYPT", {Usual("The quick brown fox"), Usual("SessionKey-01")});
    EXPECT_EQ(CallFunction("PGCRYPT", {s, Usual("SessionKey-01")}).str(), "The quick brown fox");
}

TEST(FrameForms, PlainIsTheBlob) {
    std::vector<uint8_t> blob = fromHex(kBlobAb);
    Bytes frame;
    // No compression and an empty key: the frame equals the blob byte for byte.
    ASSERT_TRUE(zor40::encodeFrame(blob, false, "", frame));
    EXPECT_EQ(frame, blob);
    Bytes back;
    ASSERT_TRUE(zor40::decodeFrame(frame, false, "", back));
    EXPECT_EQ(back, blob);
}

TEST(FrameForms, CompressedIsLengthPlusZlibStream) {
    std::vector<uint8_t> blob = fromHex(kBlobAb);
    Bytes frame;
    ASSERT_TRUE(zor40::encodeFrame(blob, true, "", frame));
    EXPECT_EQ(zor40::blob::getU32(frame.data()), frame.size());
    // 0x78 0x9C is the standard zlib header for the default compression level.
    EXPECT_EQ(frame[4], 0x78);  // zlib header, default level
    EXPECT_EQ(frame[5], 0x9C);
    // The zlib stream starts after the 4-byte length prefix.
    EXPECT_EQ(realInflate(frame.data() + 4, frame.size() - 4, blob.size()), blob);
    Bytes back;
    ASSERT_TRUE(zor40::decodeFrame(frame, true, "", back));
    EXPECT_EQ(back, blob);
}

TEST(FrameForms, ScrambledIsLengthPlusScrambledBlob) {
    std::vector<uint8_t> blob = fromHex(kBlobAb);
    Bytes frame;
    ASSERT_TRUE(zor40::encodeFrame(blob, false, "K3y!", frame));
    // 20 bytes: a 4-byte length (0x14 = 20) followed by the 16 scrambled blob bytes.
    EXPECT_EQ(toHex(frame), "14 00 00 00 6D 08 08 4F 52 CB 13 20 4E 22 D2 95 73 7D 3B 00");
    Bytes back;
    ASSERT_TRUE(zor40::decodeFrame(frame, false, "K3y!", back));
    EXPECT_EQ(back, blob);
}

TEST(FrameForms, CompressedAndScrambledWrapsTheWholeCompressedFrame) {
    std::vector<uint8_t> blob = fromHex(kBlobAb);
    Bytes frame;
    ASSERT_TRUE(zor40::encodeFrame(blob, true, "K3y!", frame));
    EXPECT_EQ(zor40::blob::getU32(frame.data()), frame.size());
    // Unscrambling everything after the outer length shows the compressed frame, with its own
    // length prefix and zlib header, was scrambled as a whole.
    std::string inner = zor40::pgcrypt::scramble(
        std::string_view(reinterpret_cast<const char*>(frame.data() + 4), frame.size() - 4), "K3y!");
    EXPECT_EQ(zor40::blob::getU32(reinterpret_cast<const uint8_t*>(inner.data())), inner.size());
    EXPECT_EQ(uint8_t(inner[4]), 0x78);
    EXPECT_EQ(realInflate(reinterpret_cast<const uint8_t*>(inner.data()) + 4, inner.size() - 4, blob.size()), blob);
    Bytes back;
    ASSERT_TRUE(zor40::decodeFrame(frame, true, "K3y!", back));
    EXPECT_EQ(back, blob);
}

TEST(FrameForms, ExportedCompressOfTheEmptyBlob) {
    // Nine-byte blob whose length prefix reads 9.
    std::vector<uint8_t> empty = fromHex("09 00 00 00 05 00 00 00 00");
    auto* in = static_cast<uint8_t*>(MemAlloc(empty.size()));
    std::memcpy(in, empty.data(), empty.size());
    std::vector<Usual> args{Usual::pointer(in), Usual(9)};
    Usual c = CallFunction(Symbol("COMPRESS"), Args(args));
    ASSERT_TRUE(c.isPointer());
    // COMPRESS writes the compressed length back into its second argument, so it is read from args
    // after the call.
    uint32_t len = uint32_t(args[1].asInt());
    EXPECT_EQ(zor40::blob::getU32(static_cast<uint8_t*>(c.asPointer())), len);
    std::vector<Usual> uargs{c, Usual(int32_t(len))};
    Usual u = CallFunction(Symbol("UNCOMPRESS"), Args(uargs));
    ASSERT_TRUE(u.isPointer());
    // UNCOMPRESS likewise writes back the restored length, 9.
    EXPECT_EQ(uargs[1].asInt(), 9);
    EXPECT_EQ(toHex(static_cast<uint8_t*>(u.asPointer()), 9), toHex(empty));
    MemFree(u.asPointer());
}

TEST(FrameForms, UnCompressOfGarbageFailsAndFreesItsInput) {
    auto* in = static_cast<uint8_t*>(MemAlloc(12));
    // The length prefix 12 matches the copied size, but the body is not a zlib stream.
    std::memcpy(in, "\x0C\x00\x00\x00not zlib!", 12);
    std::vector<Usual> args{Usual::pointer(in), Usual(12)};
    Usual u = CallFunction(Symbol("UNCOMPRESS"), Args(args));
    EXPECT_EQ(u.asPointer(), nullptr);
    // On failure the length argument is set to 0 along with the null result.
    EXPECT_EQ(args[1].asInt(), 0);
    Bytes out;
    std::vector<uint8_t> cut;
    std::vector<uint8_t> blob(5000, 'a');
    ASSERT_TRUE(zor40::compressFrame(blob, cut));
    // Dropping the last 3 bytes of a valid stream must fail too, not yield a partial blob.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(zor40::uncompressFrame(cut, out));
}

TEST(FrameForms, InflatesFarMoreThanTenTimesItsLength) {
    std::vector<uint8_t> blob(1 << 20, 0);
    Bytes frame, out;
    ASSERT_TRUE(zor40::compressFrame(blob, frame));
    // 1 MiB of zeros compresses more than tenfold, so decoding must not assume output stays within
    // ten times the input.
    ASSERT_GT(blob.size(), frame.size() * 10 + 12);
    ASSERT_TRUE(zor40::uncompressFrame(frame, out));
    EXPECT_EQ(out, blob);
}

TEST_F(FrameSizeCap, InflationBombStopsAtTheCap) {
    std::vector<uint8_t> blob(4 << 20, 0);
    Bytes frame, out;
    ASSERT_TRUE(zor40::compressFrame(blob, frame));
    // The cap is set after compressing, so a frame larger than the cap already exists to be
    // refused.
    zor40::setMaxFrameBytes(1 << 20);
    EXPECT_FALSE(zor40::uncompressFrame(frame, out));
    // A refused frame leaves the output empty.
    EXPECT_TRUE(out.empty());
    Bytes sent;
    EXPECT_FALSE(zor40::compressFrame(blob, sent));  // never sent: the peer would refuse it
}

TEST(FrameForms, DamagedBodiesFailToDecode) {
    std::vector<uint8_t> blob = fromHex(kBlobAb);
    Bytes frame, back;
    ASSERT_TRUE(zor40::encodeFrame(blob, true, "K3y!", frame));
    // Key mismatch: the unscrambled bytes are not a valid compressed frame.
    EXPECT_FALSE(zor40::decodeFrame(frame, true, "wrong", back));
    // Three bytes cannot hold the 4-byte length prefix.
    EXPECT_FALSE(zor40::decodeFrame(std::span<const uint8_t>(frame.data(), 3), true, "", back));
}
