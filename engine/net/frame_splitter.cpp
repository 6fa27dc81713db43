/*
 * Bytes sit in one malloc'd buffer between start_, the first byte not yet handed out, and size_,
 * the end of what has arrived. prepare and commit (or feed) append at size_, and next() cuts
 * frames at start_ as views into that buffer. Growing compacts first and then doubles from 64 KiB.
 * A buffer past 4 MiB shrinks back once the frame under way announces a small length.
 */
#include "engine/net/frame_splitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zor40/wire/blob_format.h"
#include "zor40/wire/frame_format.h"

namespace engine {
namespace {

constexpr size_t kInitialCapacity = 64 * 1024;
constexpr size_t kKeptCapacity = 4 * 1024 * 1024;

}  // namespace

FrameSplitter::~FrameSplitter() { std::free(buf_); }

uint8_t* FrameSplitter::prepare(size_t n) {
    // Unread bytes move to the front only when the append would not fit: cap 65536, start 60000,
    // size 65000 and n 2000 leave 5000 bytes at offset 0, and the 2000 then fit.
    if (size_ + n > cap_ && start_ > 0) {
        std::memmove(buf_, buf_ + start_, size_ - start_);
        size_ -= start_;
        start_ = 0;
    }
    if (size_ + n > cap_) {
        size_t cap = cap_ ? cap_ : kInitialCapacity;
        while (cap < size_ + n) cap *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(buf_, cap));
        // The old buffer and its bytes stay as they were; feed then appends nothing.
        if (!grown) return nullptr;
        buf_ = grown;
        cap_ = cap;
    }
    return buf_ + size_;
}

void FrameSplitter::commit(size_t n) { size_ += n; }

void FrameSplitter::feed(const uint8_t* p, size_t n) {
    if (uint8_t* room = prepare(n)) {
        std::memcpy(room, p, n);
        commit(n);
    }
}

size_t FrameSplitter::missing() const {
    size_t avail = size_ - start_;
    if (avail < zor40::frame::kPrefixSize) return 0;
    uint32_t len = zor40::blob::getU32(buf_ + start_);
    // Zero as well when the frame has fully come or its length passes the cap, which next()
    // reports as Bad: a length of 100 with 40 bytes here gives 60.
    return len > avail && len <= maxFrame_ ? len - avail : 0;
}

void FrameSplitter::shrinkForSmallFrames() {
    // A large frame's buffer serves the large frames that follow it, and is
    // given back as soon as a small one comes.
    if (cap_ <= kKeptCapacity || size_ - start_ < zor40::frame::kPrefixSize) return;
    // A frame under way that is itself large keeps the large buffer.
    if (zor40::blob::getU32(buf_ + start_) > kKeptCapacity) return;
    std::memmove(buf_, buf_ + start_, size_ - start_);
    size_ -= start_;
    start_ = 0;
    // If the shrinking realloc fails, the larger buffer stays in use.
    size_t cap = std::max(size_, kKeptCapacity);
    if (auto* smaller = static_cast<uint8_t*>(std::realloc(buf_, cap))) {
        buf_ = smaller;
        cap_ = cap;
    }
}

FrameSplitter::Next FrameSplitter::next(ByteView& frame) {
    // With everything consumed, the buffer refills from offset 0 without a memmove.
    if (start_ == size_) start_ = size_ = 0;
    shrinkForSmallFrames();
    while (true) {
        size_t avail = size_ - start_;
        if (avail < zor40::frame::kPrefixSize) return Next::NeedMore;
        uint32_t len = zor40::blob::getU32(buf_ + start_);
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
        // The length counts its own prefix, so the whole frame, prefix included, is handed out.
        if (avail < len) return Next::NeedMore;
        frame = ByteView(buf_ + start_, len);
        start_ += len;
        return Next::Frame;
    }
}

}  // namespace engine
