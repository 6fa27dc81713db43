#include "platform/os/share_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/file_confinement.h"
#include "platform/os/file_handles.h"

namespace os {
namespace {

// Marker bytes, far above the 32-bit offsets that record and file locks use.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
constexpr off_t kHasRead = kMarkerBase + 0;
constexpr off_t kHasWrite = kMarkerBase + 1;
constexpr off_t kDeniesRead = kMarkerBase + 2;
constexpr off_t kDeniesWrite = kMarkerBase + 3;
constexpr off_t kMarkerCount = 4;

bool setMarkers(int fd, off_t at, off_t len, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void releaseMarkers(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kMarkerBase;
    fl.l_len = kMarkerCount;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// TRUE when another open description holds a lock on the byte range.
bool heldByOther(int fd, off_t at, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace

ShareRequest shareRequestFromMode(int mode) {
    ShareRequest r;
    int access = mode & 3;
    r.reads = access == FO_READ || access == FO_READWRITE;
    r.writes = access == FO_WRITE || access == FO_READWRITE;
    int share = mode & 0x70;
    // "Deny none" together with a deny mode: the stricter part wins (80 is exclusive).
    if (share > FO_DENYNONE) share -= FO_DENYNONE;
    r.deniesRead = share == FO_EXCLUSIVE || share == FO_DENYREAD;
    r.deniesWrite = share == FO_EXCLUSIVE || share == FO_DENYWRITE;
    return r;
}

namespace {

// Calls `run(at, len)` for each run of adjacent marker bytes set in `mask`
// (bit i: kMarkerBase + i), so that one lock call covers a run; stops at the
// first run whose call answers false and answers false then.
template <class Run>
bool forEachMarkerRun(unsigned mask, Run run) {
    for (off_t i = 0; i < kMarkerCount;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        off_t end = i;
        while (end < kMarkerCount && (mask & (1u << end))) ++end;
        if (!run(kMarkerBase + i, end - i)) return false;
        i = end;
    }
    return true;
}

}  // namespace

bool acquireShareMarkers(int fd, const ShareRequest& req) {
    static_assert(kHasRead == kMarkerBase && kHasWrite == kMarkerBase + 1 && kDeniesRead == kMarkerBase + 2 &&
                  kDeniesWrite == kMarkerBase + 3);
    // Bit i stands for the marker byte kMarkerBase + i: what this open holds,
    // and the markers of others that contradict it.
    const unsigned wanted = (req.reads ? 1u : 0u) | (req.writes ? 2u : 0u) | (req.deniesRead ? 4u : 0u) |
                            (req.deniesWrite ? 8u : 0u);
    const unsigned contradicted = (req.reads ? 4u : 0u) | (req.writes ? 8u : 0u) | (req.deniesRead ? 1u : 0u) |
                                  (req.deniesWrite ? 2u : 0u);
    bool conflict = false;
    const bool taken = forEachMarkerRun(wanted, [&](off_t at, off_t len) {
        if (setMarkers(fd, at, len, F_RDLCK)) return true;
        // A file system without these locks shares everything rather than nothing.
        conflict = errno == EAGAIN || errno == EACCES;
        return false;
    });
    if (!taken) {
        releaseMarkers(fd);
        return !conflict;
    }
    if (!forEachMarkerRun(contradicted, [&](off_t at, off_t len) { return !heldByOther(fd, at, len); })) {
        releaseMarkers(fd);
        return false;
    }
    return true;
}

bool fileHeldOpen(const std::string& posixPath) {
    int fd = openPath(posixPath, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool held = heldByOther(fd, kMarkerBase, kMarkerCount);
    ::close(fd);
    return held;
}

}  // namespace os
