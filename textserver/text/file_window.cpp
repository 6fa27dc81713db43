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

std::string_view FileWindow::view(int64_t offset, size_t n) {
    if (offset < 0 || offset >= size_) return {};
    n = size_t(std::min<int64_t>(int64_t(n), size_ - offset));
    bool covered = offset >= bufStart_ && offset + int64_t(n) <= bufStart_ + int64_t(bufLen_);
    if (!covered) {
        size_t want = size_t(std::min<int64_t>(int64_t(std::max(n, kReadChunk)), size_ - offset));
        if (buf_.size() < want) buf_.resize(want);
        bufStart_ = offset;
        bufLen_ = handle_ > 0 ? os::FReadAt(handle_, offset, buf_.data(), want) : 0;
        // The file is shorter than it was: its end is where the bytes stop.
        if (bufLen_ < want) size_ = bufStart_ + int64_t(bufLen_);
    }
    size_t from = size_t(offset - bufStart_);
    return from < bufLen_ ? std::string_view(buf_.data() + from, bufLen_ - from) : std::string_view();
}

}  // namespace textserver
