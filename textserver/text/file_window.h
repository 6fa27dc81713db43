// A read window over an open file (the runtime's handle): positional reads into one
// growing buffer, so that readers that walk a file line by line pay one system
// call per buffer, not per line, in either direction: a request below the buffer
// places the new buffer so that it ends with the requested bytes (or where the old
// buffer began), so that a walk back to the top reads every byte about once. The
// file's length is the one given (what the reader saw at opening, or after its
// own appends); bytes past it are never read. Views stay valid until the next
// call. Owned by one reader; one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textserver {

class FileWindow {
public:
    void attach(int handle, int64_t size);
    void detach() { attach(0, 0); }
    int64_t size() const { return size_; }
    void setSize(int64_t size);
    // Forgets what was read (the file changed under the window).
    void invalidate() { bufLen_ = 0; }
    // The reader wrote these bytes at `offset`: what the window holds of them changes too.
    void patch(int64_t offset, std::string_view bytes);
    // The bytes from `offset` on: at least min(n, size - offset) of them, or fewer
    // when the file yields fewer; often more (what the buffer holds).
    std::string_view view(int64_t offset, size_t n);
    // Makes the buffer hold the bytes from `from` to `to` (those the file has), so
    // that views among them read nothing more: a row whose extent is known.
    void hold(int64_t from, int64_t to);

private:
    void load(int64_t start, size_t want);

    int handle_ = 0;
    int64_t size_ = 0;
    std::string buf_;
    int64_t bufStart_ = 0;
    size_t bufLen_ = 0;
};

}  // namespace textserver
