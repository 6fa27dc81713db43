#include "textserver/text/file_window.h"

#include <algorithm>

#include "platform/os/file_handles.h"

namespace textserver {
namespace {

constexpr size_t kReadChunk = 256 * 1024;

}  // namespace

void FileWindow::attach(int handle, int64_t size) {
    handle_ = handle;
    size_ = size;
    bufLen_ = 0;
}

void FileWindow::setSize(int64_t size) {
    size_ = size;
    invalidate();
}

void FileWindow::patch(int64_t offset, std::string_view bytes) {
    const int64_t from = std::max(offset, bufStart_);
    const int64_t to = std::min(offset + int64_t(bytes.size()), bufStart_ + int64_t(bufLen_));
    for (int64_t i = from; i < to; ++i) buf_[size_t(i - bufStart_)] = bytes[size_t(i - offset)];
}

void FileWindow::load(int64_t start, size_t want) {
    want = size_t(std::min<int64_t>(int64_t(want), size_ - start));
    if (buf_.size() < want) buf_.resize(want);
    bufStart_ = start;
    bufLen_ = handle_ > 0 ? os::FReadAt(handle_, start, buf_.data(), want) : 0;
    // The file is shorter than it was: its end is where the bytes stop.
    if (bufLen_ < want) size_ = bufStart_ + int64_t(bufLen_);
}

void FileWindow::hold(int64_t from, int64_t to) {
    if (from < 0 || from >= size_) return;
    to = std::min(to, size_);
    if (to <= from || (from >= bufStart_ && to <= bufStart_ + int64_t(bufLen_))) return;
    const size_t n = size_t(to - from);
    const size_t want = std::max(n, kReadChunk);
    if (bufLen_ > 0 && from < bufStart_) {
        // Moving back: the new buffer ends with these bytes, or where the old one
        // began when that is nearer than a whole buffer, so that no byte between is
        // skipped and none is read twice.
        int64_t end = std::max(to, std::min(bufStart_, from + int64_t(want)));
        load(std::max<int64_t>(0, end - int64_t(want)), want);
    } else {
        load(from, want);
    }
}

std::string_view FileWindow::view(int64_t offset, size_t n) {
    if (offset < 0 || offset >= size_) return {};
    n = size_t(std::min<int64_t>(int64_t(n), size_ - offset));
    hold(offset, offset + int64_t(std::max<size_t>(n, 1)));
    size_t from = size_t(offset - bufStart_);
    return offset >= bufStart_ && from < bufLen_ ? std::string_view(buf_.data() + from, bufLen_ - from)
                                                 : std::string_view();
}

}  // namespace textserver
