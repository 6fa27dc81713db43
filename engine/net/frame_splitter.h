// Cuts the bytes that arrive on a session into frames: the u32 little-endian
// length of each frame is read first and a length below 4 is a ping, skipped
// (4 bytes) before anything is unscrambled. A length with its top bit set or
// above the size cap is an error. Several frames may come in one read and one
// frame over many reads; the buffer grows with the bytes that arrive, never
// to the length a peer announces. A frame handed out stays valid until the
// next call of prepare, feed or next. One reader at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

class FrameSplitter {
public:
    explicit FrameSplitter(uint32_t maxFrame) : maxFrame_(maxFrame) {}
    // A new cap for the frames not handed out yet.
    void setMaxFrame(uint32_t maxFrame) { maxFrame_ = maxFrame; }
    ~FrameSplitter();
    FrameSplitter(const FrameSplitter&) = delete;
    FrameSplitter& operator=(const FrameSplitter&) = delete;

    // Room for up to n more bytes (null when memory runs out); commit says how many arrived there.
    uint8_t* prepare(size_t n);
    void commit(size_t n);
    // Appends bytes (prepare + copy + commit).
    void feed(const uint8_t* p, size_t n);

    enum class Next { Frame, NeedMore, Bad };
    // The next whole frame (its length prefix included); pings are skipped.
    Next next(ByteView& frame);
    // Bytes of an unfinished frame are waiting.
    bool midFrame() const { return size_ > start_; }
    // Bytes still missing of the frame under way (0 while its length is unknown).
    size_t missing() const;
    // Bytes of the frame under way that have come.
    size_t received() const { return size_ - start_; }
    // Pings skipped so far.
    uint64_t pings() const { return pings_; }
    const std::string& error() const { return error_; }

private:
    void shrinkForSmallFrames();

    uint32_t maxFrame_;
    uint8_t* buf_ = nullptr;  // malloc'd, so that a large buffer grows without copying
    size_t cap_ = 0, start_ = 0, size_ = 0;
    uint64_t pings_ = 0;
    std::string error_;
};

}  // namespace engine
