/*
 * Implements page I/O over a POSIX file descriptor, plus the default multi-page calls that loop
 * over the single-page ones. FdPageFile moves whole runs of pages with pread and pwrite at
 * absolute offsets, so the descriptor's file position is never used. It retries after EINTR and
 * carries on after a short transfer. Every failure becomes a CdxError: a system error carries the
 * errno text, while a read that hits end of file is reported as index damage at the page holding
 * the first missing byte.
 */
#include "platform/rdd/cdx/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/file_confinement.h"
#include "platform/os/file_handles.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/cdx_format.h"

namespace rdd::cdx {

namespace {

// Reads errno when it builds the message, so it must run straight after the failing call; the
// offset is where the whole run began, not where the transfer stopped.
[[noreturn]] void throwIo(const char* what, uint64_t offset) {
    throw CdxError(std::string("index file ") + what + " failed at offset " + std::to_string(offset) + ": " +
                   std::strerror(errno));
}

}  // namespace

void throwDamaged(uint64_t offset, const std::string& what) {
    throw CdxError("index damaged at offset " + std::to_string(offset) + ": " + what);
}

// A moved-from object has fd_ set to -1, so only the object that received the descriptor closes
// it.
FdPageFile::~FdPageFile() {
    if (owns_ && fd_ >= 0) ::close(fd_);
}

FdPageFile FdPageFile::open(const std::string& path, Mode mode) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec; Create falls into the
    // read-write branch because it is not ReadOnly.
    int flags = O_CLOEXEC | (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR);
    if (mode == Mode::Create) flags |= O_CREAT | O_TRUNC;
    int fd = os::openPath(path, flags, 0666);
    if (fd < 0) throw CdxError("cannot open index file " + path + ": " + std::strerror(errno));
    return FdPageFile(fd, true);
}

void PageFile::readPages(uint64_t offset, uint8_t* pages, size_t count) {
    for (size_t i = 0; i < count; ++i) readPage(offset + i * layout::kPageSize, pages + i * layout::kPageSize);
}

void FdPageFile::readPages(uint64_t offset, uint8_t* pages, size_t count) {
    const size_t total = count * layout::kPageSize;
    size_t done = 0;
    while (done < total) {
        // Each pass asks for all the bytes still missing and resumes after a partial read at
        // offset + done.
        ssize_t n = ::pread(fd_, pages + done, total - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwIo("read", offset);
        }
        // A zero return is end of file; the offset is rounded down to the page holding the missing
        // byte, e.g. offset 1024 with 700 bytes done reports 1024 + 512 = 1536.
        if (n == 0) throwDamaged(offset + done / layout::kPageSize * layout::kPageSize, "page past the end of the file");
        done += size_t(n);
    }
}

void PageFile::writePages(uint64_t offset, const uint8_t* pages, size_t count) {
    for (size_t i = 0; i < count; ++i) writePage(offset + i * layout::kPageSize, pages + i * layout::kPageSize);
}

void FdPageFile::writePages(uint64_t offset, const uint8_t* pages, size_t count) {
    const size_t total = count * layout::kPageSize;
    size_t done = 0;
    while (done < total) {
        ssize_t n = ::pwrite(fd_, pages + done, total - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throwIo("write", offset);
        }
        done += size_t(n);
    }
}

uint64_t FdPageFile::size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throwIo("stat", 0);
    return uint64_t(st.st_size);
}

bool FdPageFile::identity(FileIdentity& out) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    // The change time is folded into nanoseconds as seconds * 1e9 + nanoseconds, so FileIdentity
    // can compare it as one number.
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
           os::inodeGeneration(fd_)};
    return true;
}

void FdPageFile::truncate(uint64_t size) {
    if (::ftruncate(fd_, off_t(size)) != 0) throwIo("truncate", size);
}

void FdPageFile::flush() {
    // EINVAL is passed over because fdatasync returns it for files that do not support
    // synchronization.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) throwIo("flush", 0);
}

}  // namespace rdd::cdx
