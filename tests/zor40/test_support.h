// Helpers of the Zor40 tests: hexadecimal byte vectors, a private working
// directory per test, a trace capture, and blob helpers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "tests/common/temp_work_dir.h"
#include "zor40/zor40.h"

namespace zt {

inline std::vector<uint8_t> fromHex(std::string_view text) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline std::string toHex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string toHex(const std::vector<uint8_t>& v) { return toHex(v.data(), v.size()); }

// Array2Bin into a vector (the static block freed).
inline std::vector<uint8_t> blobOf(const rt::Array& a) {
    uint32_t len = 0;
    uint8_t* p = zor40::array2Bin(a, len);
    std::vector<uint8_t> out(p, p + len);
    rt::MemFree(p);
    return out;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs each test in a fresh temporary working directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("zor40");
        dir_ = work_->path();
    }
    void TearDown() override { work_.reset(); }
    std::string clientLog() const { return readFile(dir_ / zor40::kClientLogName); }
    std::optional<testcommon::TempWorkDir> work_;
    std::filesystem::path dir_;
};

// Collects the trace lines while alive.
class TraceCapture {
public:
    TraceCapture() {
        prev_ = rt::setTraceSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~TraceCapture() { stop(); }
    // Ends the capture: lines other threads trace later are not collected, so
    // the lines can be read without a race.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        rt::setTraceSink(prev_);
    }
    bool contains(std::string_view needle) const {
        for (const auto& l : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    rt::TraceSink prev_;
    bool stopped_ = false;
};

}  // namespace zt
