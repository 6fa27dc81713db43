/*
 * Splits a byte stream into length-prefixed frames kept in one growable buffer, where the bytes
 * from start_ to size_ are received but not yet consumed. Bytes arrive by feed, or by writing into
 * the pointer prepare returns and then calling commit with the count written. next then hands out
 * whole frames, counts and skips pings, and stops with an error text on a bad length.
 */
#include "engine/frame_splitter.h"

#include <cstring>

#include "zor40/blob_format.h"
#include "zor40/frame_format.h"

namespace engine {
namespace {

constexpr size_t kInitialCapacity = 64 * 1024;
constexpr size_t kKeptCapacity = 4 * 1024 * 1024;

}  // namespace

void FrameSplitter::compact() {
    if (start_ == 0) return;
    std::memmove(buf_.get(), buf_.get() + start_, size_ - start_);
    size_ -= start_;
    start_ = 0;
}

uint8_t* FrameSplitter::prepare(size_t n) {
    if (size_ + n > cap_) {
        compact();
        if (size_ + n > cap_) {
            // Doubling from 64 KiB: with nothing held and n = 200,000 the capacity goes 65,536,
            // 131,072, 262,144.
            size_t cap = cap_ ? cap_ : kInitialCapacity;
            while (cap < size_ + n) cap *= 2;
            std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
            if (size_) std::memcpy(grown.get(), buf_.get(), size_);
            buf_ = std::move(grown);
            cap_ = cap;
        }
    }
    return buf_.get() + size_;
}

void FrameSplitter::commit(size_t n) { size_ += n; }

void FrameSplitter::feed(const uint8_t* p, size_t n) {
    std::memcpy(prepare(n), p, n);
    commit(n);
}

size_t FrameSplitter::missing() const {
    size_t avail = size_ - start_;
    if (avail < zor40::frame::kPrefixSize) return 0;
    uint32_t len = zor40::blob::getU32(buf_.get() + start_);
    // With a prefix saying 100 and 40 bytes held, 60 are missing; a length above maxFrame_, or one
    // already held in full, gives 0.
    return len > avail && len <= maxFrame_ ? len - avail : 0;
}

FrameSplitter::Next FrameSplitter::next(Bytes& frame) {
    while (true) {
        size_t avail = size_ - start_;
        if (avail < zor40::frame::kPrefixSize) break;
        uint32_t len = zor40::blob::getU32(buf_.get() + start_);
        if (len < zor40::frame::kPingBelow) {
            start_ += zor40::frame::kPrefixSize;
            ++pings_;
            continue;
        }
        if (len & zor40::frame::kNegativeBit) {
            error_ = "negative frame length";
            return Next::Bad;
        }
        if (len > maxFrame_) {
            error_ = "frame of " + std::to_string(len) + " bytes above the cap of " + std::to_string(maxFrame_);
            return Next::Bad;
        }
        if (avail < len) break;
        // The length counts the prefix itself, and the frame handed out keeps it.
        frame.assign(buf_.get() + start_, buf_.get() + start_ + len);
        start_ += len;
        if (start_ == size_) start_ = size_ = 0;
        return Next::Frame;
    }
    // Once drained, the buffer restarts at zero, and one grown past 4 MiB is freed so that the
    // next prepare allocates afresh.
    if (start_ == size_) {
        start_ = size_ = 0;
        // A large frame's buffer is not kept for the small ones that follow.
        if (cap_ > kKeptCapacity) {
            buf_.reset();
            cap_ = 0;
        }
    }
    return Next::NeedMore;
}

}  // namespace engine
