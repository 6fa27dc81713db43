// Value blob and frame-layer throughput, each beside a plain memcpy of the same
// bytes: a typical record reply (50 records of 20 mixed fields) and one large
// string.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/runtime/runtime.h"
#include "zor40/zor40.h"

using namespace rt;

namespace {

// The reply holds 50 records of 20 fields. The field kinds repeat by f % 5: whole number,
// fractional number, text, date and logic.
Array recordReply() {
    Array records;
    for (int r = 0; r < 50; ++r) {
        Array row;
        for (int f = 0; f < 20; ++f) {
            switch (f % 5) {
                // For example, record 3, field 5 holds 305.
                case 0: row.push_back(Usual(r * 100 + f)); break;
                case 1: row.push_back(Usual(r * 1.25 + f)); break;
                case 2: row.push_back(Usual("customer name " + std::to_string(r) + " field " + std::to_string(f))); break;
                case 3: row.push_back(Usual::date(2450000 + r)); break;
                // Fields 4 and 14 hold true; fields 9 and 19 hold false.
                default: row.push_back(Usual(f % 2 == 0)); break;
            }
        }
        records.push_back(Usual(row));
    }
    // The records sit two arrays deep inside the reply.
    return Array{Usual(-9999), Usual(Array{Usual(0), Usual(records)})};
}

// One string of 4 << 20 = 4,194,304 bytes.
Array largeString() { return Array{Usual(std::string(4 << 20, 'x'))}; }

// Serialises the array, copies the bytes into a vector and frees the buffer from array2Bin with
// MemFree. Callers then hold a plain vector.
std::vector<uint8_t> blobOf(const Array& a) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    std::vector<uint8_t> v(p, p + len);
    MemFree(p);
    return v;
}

// Each iteration allocates the blob and frees it again, so both are timed along with the encoding.
void writeBlob(benchmark::State& state, const Array& a) {
    size_t bytes = 0;
    for (auto _ : state) {
        uint32_t len = 0;
        uint8_t* p = zor40::array2Bin(a, len);
        benchmark::DoNotOptimize(p);
        bytes = len;
        MemFree(p);
    }
    // Bytes per second are counted from the blob length of the last iteration. That length is the
    // same for every iteration.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The blob is made once, before the loop, so only bin2Array is timed.
void readBlob(benchmark::State& state, const Array& a) {
    std::vector<uint8_t> blob = blobOf(a);
    for (auto _ : state) benchmark::DoNotOptimize(zor40::bin2Array(blob.data(), blob.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * blob.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The baseline: copying the same number of bytes. ClobberMemory keeps the copy from being
// optimised away.
void copyBytes(benchmark::State& state, const Array& a) {
    std::vector<uint8_t> blob = blobOf(a);
    std::vector<uint8_t> dst(blob.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), blob.data(), blob.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * blob.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The frame buffer is reused by every iteration. The rate is counted on the input blob size, not
// the frame size, so runs with and without compression compare on the same bytes.
void encodeFrames(benchmark::State& state, const Array& a, bool compress, const char* key) {
    std::vector<uint8_t> blob = blobOf(a);
    zor40::Bytes frame;
    for (auto _ : state) {
        zor40::encodeFrame(blob, compress, key, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * blob.size()));
}

void decodeFrames(benchmark::State& state, const Array& a, bool compress, const char* key) {
    std::vector<uint8_t> blob = blobOf(a);
    zor40::Bytes frame, back;
    // The frame is encoded once, with the same compress flag and key that the decode uses.
    zor40::encodeFrame(blob, compress, key, frame);
    for (auto _ : state) {
        zor40::decodeFrame(frame, compress, key, back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * blob.size()));
}

constexpr const char* kKey = "PC01-0000ABCD-0123456789ABCDEF";

}  // namespace

// Each input is built before its helper's timed loop starts.
static void BM_Array2Bin_RecordReply(benchmark::State& s) { writeBlob(s, recordReply()); }
static void BM_Bin2Array_RecordReply(benchmark::State& s) { readBlob(s, recordReply()); }
static void BM_Memcpy_RecordReply(benchmark::State& s) { copyBytes(s, recordReply()); }
static void BM_Array2Bin_LargeString(benchmark::State& s) { writeBlob(s, largeString()); }
static void BM_Bin2Array_LargeString(benchmark::State& s) { readBlob(s, largeString()); }
static void BM_Memcpy_LargeString(benchmark::State& s) { copyBytes(s, largeString()); }
// Scrambling without compression.
static void BM_Scramble_RecordReply(benchmark::State& s) { encodeFrames(s, recordReply(), false, kKey); }
static void BM_CompressScramble_RecordReply(benchmark::State& s) { encodeFrames(s, recordReply(), true, kKey); }
static void BM_UnscrambleInflate_RecordReply(benchmark::State& s) { decodeFrames(s, recordReply(), true, kKey); }
static void BM_CompressScramble_LargeString(benchmark::State& s) { encodeFrames(s, largeString(), true, kKey); }

BENCHMARK(BM_Array2Bin_RecordReply);
BENCHMARK(BM_Bin2Array_RecordReply);
BENCHMARK(BM_Memcpy_RecordReply);
BENCHMARK(BM_Array2Bin_LargeString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bin2Array_LargeString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy_LargeString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scramble_RecordReply);
BENCHMARK(BM_CompressScramble_RecordReply);
BENCHMARK(BM_UnscrambleInflate_RecordReply);
BENCHMARK(BM_CompressScramble_LargeString)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
