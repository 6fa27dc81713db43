// The token functions' speed: AStringParse and CStringBuild of a 60,000-character
// text of 1,000 tokens, beside a plain split into strings and a plain join of the
// same text in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"
#include "supportlib/support_lib.h"

using rt::Usual;

namespace {

// A thousand tokens of equal length make up the text that every benchmark below splits or joins.
constexpr int kTokens = 1000;
constexpr size_t kTextLength = 60000;

// 1,000 tokens of about 59 characters joined by ",": 60,000 characters.
const std::string& text() {
    // The static lambda builds the text once, on the first call. Each benchmark calls text()
    // before its timed loop, so building the text is never timed.
    static const std::string t = [] {
        std::string out;
        for (int i = 0; i < kTokens; ++i) {
            // Each token starts with its own index, so no two tokens are equal. The padding letter
            // is shifted by i, so tokens next to each other also differ in their tails. For
            // example, i = 0 pads "token0-" with 'h' first (7 % 26).
            std::string token = "token" + std::to_string(i) + "-";
            while (token.size() < kTextLength / kTokens - 1) token += char('a' + (token.size() + i) % 26);
            // A comma goes before every token but the first, which gives 999 separators for 1,000
            // tokens.
            if (i) out += ',';
            out += token;
        }
        out.append(kTextLength - out.size(), 'z');  // the last token takes the one character left
        return out;
    }();
    return t;
}

// Splits at every separator and keeps empty fields, so n separators give n + 1 strings. Empty
// input gives one empty string, and a trailing separator gives an empty last string.
std::vector<std::string> plainSplit(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t end = s.find(sep, at);
        // For the last piece end is npos, and npos as the length takes the rest of the view.
        out.emplace_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

// Joins with the separator between elements only. An empty vector gives an empty string.
std::string plainJoin(const std::vector<std::string>& tokens, char sep) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += sep;
        out += tokens[i];
    }
    return out;
}

void BM_AStringParse(benchmark::State& state) {
    supportlib::registerSupportLib();
    // The text and separator are wrapped in Usual once, outside the loop, so only the parse is
    // timed.
    Usual t(text()), sep(",");
    for (auto _ : state) {
        Usual list = supportlib::AStringParse(t, sep);
        benchmark::DoNotOptimize(list);
    }
    // Each iteration counts as 60,000 bytes, so the split and join benchmarks can be compared as
    // bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_AStringParse);

void BM_PlainSplit(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> tokens = plainSplit(text(), ',');
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_PlainSplit);

void BM_CStringBuild(benchmark::State& state) {
    // The list is built once, before timing, so the loop measures CStringBuild alone.
    Usual list = supportlib::AStringParse(Usual(text()), Usual(","));
    Usual sep(",");
    for (auto _ : state) {
        Usual joined = supportlib::CStringBuild(list, sep);
        benchmark::DoNotOptimize(joined);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_CStringBuild);

void BM_PlainJoin(benchmark::State& state) {
    std::vector<std::string> tokens = plainSplit(text(), ',');
    for (auto _ : state) {
        std::string joined = plainJoin(tokens, ',');
        benchmark::DoNotOptimize(joined);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_PlainJoin);

}  // namespace

BENCHMARK_MAIN();
