// Bounded random input through the frame reader: streams of frames, pings and
// garbage in random chunks, ending in a close. The reader must never crash,
// hang, or hand out a frame other than one that was sent whole.
#include <random>

#include "platform/os/clock.h"
#include "test_support.h"
#include "zor40/wire/blob_format.h"

using namespace zor40;

namespace {

// Hands out a byte string in chunks of random size, then reports the close.
class ScriptedChannel : public ByteChannel {
public:
    ScriptedChannel(std::vector<uint8_t> bytes, std::mt19937& rng) : bytes_(std::move(bytes)), rng_(rng) {}
    long receive(uint8_t* buf, size_t n, uint32_t, int32_t& error) override {
        if (pos_ >= bytes_.size()) return 0;
        if (rng_() % 7 == 0) {
            error = rng_() % 2 ? wsa::kETIMEDOUT : wsa::kEWOULDBLOCK;
            return -1;
        }
        size_t take = std::min({n, bytes_.size() - pos_, size_t(1 + rng_() % 300)});
        std::memcpy(buf, bytes_.data() + pos_, take);
        pos_ += take;
        return long(take);
    }
    long send(const uint8_t*, size_t, int32_t& error) override {
        error = wsa::kENOTCONN;
        return -1;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    std::mt19937& rng_;
};

std::vector<uint8_t> frameOf(std::mt19937& rng) {
    std::vector<uint8_t> f(4 + rng() % 200);
    for (size_t i = 4; i < f.size(); ++i) f[i] = uint8_t(rng());
    blob::putU32(f.data(), uint32_t(f.size()));
    return f;
}

class FrameReaderFuzz : public zt::InTempDir {
protected:
    void SetUp() override {
        zt::InTempDir::SetUp();
        os::setClockScale(1000000);
        setMaxFrameBytes(64 * 1024);
    }
    void TearDown() override {
        clearPendingBytes(kSlot);
        setMaxFrameBytes(0);
        os::setClockScale(1);
        zt::InTempDir::TearDown();
    }
    static constexpr uint32_t kSlot = 9;
};

}  // namespace

TEST_F(FrameReaderFuzz, WellFormedStreamsComeBackFrameByFrame) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<uint8_t>> sent;
        std::vector<uint8_t> stream;
        int frames = 1 + int(rng() % 6);
        for (int i = 0; i < frames; ++i) {
            for (unsigned p = rng() % 3; p > 0; --p) {
                uint8_t ping[4] = {uint8_t(rng() % 4), 0, 0, 0};
                stream.insert(stream.end(), ping, ping + 4);
            }
            sent.push_back(frameOf(rng));
            stream.insert(stream.end(), sent.back().begin(), sent.back().end());
        }
        ScriptedChannel ch(stream, rng);
        SocketRecord sock;
        clearPendingBytes(kSlot);
        for (const auto& want : sent) {
            Bytes got;
            bool ok = false;
            // Timeouts in front of a frame end one call without a frame; the next call goes on.
            for (int tries = 0; tries < 50 && !ok; ++tries) ok = receiveFrame(ch, sock, kSlot, got);
            ASSERT_TRUE(ok) << "round " << round;
            ASSERT_EQ(got, want) << "round " << round;
        }
    }
}

TEST_F(FrameReaderFuzz, GarbageNeverCrashesNorHangs) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> stream(rng() % 400);
        for (auto& b : stream) b = uint8_t(rng());
        // Sometimes a plausible or huge length at the front.
        if (stream.size() >= 4 && rng() % 2) blob::putU32(stream.data(), uint32_t(rng() % 600));
        if (stream.size() >= 4 && rng() % 5 == 0) blob::putU32(stream.data(), 0x7FFFFFF0u);
        ScriptedChannel ch(stream, rng);
        SocketRecord sock;
        clearPendingBytes(kSlot);
        for (int call = 0; call < 20; ++call) {
            Bytes got;
            if (receiveFrame(ch, sock, kSlot, got)) {
                ASSERT_GE(got.size(), 4u);
                ASSERT_EQ(blob::getU32(got.data()), got.size());
                ASSERT_LE(got.size(), maxFrameBytes());
                (void)bin2Array(got.data(), got.size());
            }
        }
    }
}
