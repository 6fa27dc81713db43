/*
 * Appends bytes to a log under an exclusive flock and, when the file then exceeds the limit,
 * rewrites it to its tail while still holding that lock. appendTrimmedLog maps the path, opens and
 * locks through openLocked, writes with writeAll, then checks the size with fstat. trimLocked
 * copies the tail into a sibling file and renames it over the log, so a writer that locked the old
 * file finds the swap in openLocked and reopens.
 */
#include "platform/os/trimmed_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/path_map.h"

namespace os {
namespace {

// Loops until every byte is written, retrying on EINTR; a failing or zero-byte write answers
// false, and bytes already written stay in the file.
bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// Reads exactly `size` bytes at `offset`; false on a short read.
bool readAt(int fd, char* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t r = ::pread(fd, data + done, size - done, offset + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock too
        fd_ = fd;
    }

private:
    int fd_;
};

// Opens the log and locks it; retries when another writer replaced the file
// while this one waited for the lock, so that the lock held is the live file's.
bool openLocked(const std::string& path, Fd& fd) {
    // Each attempt reopens the name and locks again; after 100 replacements in a row it gives up.
    // A failed fstat or stat counts as a mismatch and retries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd.reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.get() < 0) return false;
        int r;
        do {
            r = ::flock(fd.get(), LOCK_EX);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return false;
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return true;
    }
    return false;
}

// Copies the last `keep` bytes into "<log>.new" and renames it over the log.
void trimLocked(const std::string& path, int fd, uint64_t size, const LogTrim& trim) {
    std::string fresh = path + ".new";
    struct stat st {};
    mode_t mode = ::fstat(fd, &st) == 0 ? (st.st_mode & 0777) : 0666;
    // O_TRUNC discards a leftover ".new" from an earlier failed trim; the copy takes the log's
    // permission bits, or 0666 when fstat fails.
    Fd out(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (out.get() < 0) return;
    uint64_t keep = std::min(trim.keep, size);
    std::vector<char> buffer(std::max<uint32_t>(trim.chunk, 1));
    // Example: size 1 100 000 and keep 900 000 start the copy at 200 000 and take chunks of 64 000
    // until the end.
    for (uint64_t from = size - keep; from < size;) {
        size_t n = size_t(std::min<uint64_t>(buffer.size(), size - from));
        if (!readAt(fd, buffer.data(), n, off_t(from)) || !writeAll(out.get(), buffer.data(), n)) {
            ::unlink(fresh.c_str());
            return;
        }
        from += n;
    }
    // The copy is closed before the rename; the lock stays on fd, the old file, so writers waiting
    // on it find the name moved and reopen.
    out.reset();
    if (::rename(fresh.c_str(), path.c_str()) != 0) ::unlink(fresh.c_str());
}

}  // namespace

bool appendTrimmedLog(std::string_view fileName, std::string_view bytes, const LogTrim& trim) {
    std::string path = mapPath(fileName);
    Fd fd;
    if (!openLocked(path, fd)) return false;
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return false;
    struct stat st {};
    // The size is read after the append through the locked descriptor; a failed fstat skips the
    // trim but the append still succeeds.
    if (::fstat(fd.get(), &st) == 0 && uint64_t(st.st_size) > trim.limit) trimLocked(path, fd.get(), uint64_t(st.st_size), trim);
    return true;
}

}  // namespace os
