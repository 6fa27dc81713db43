#include "platform/os/share_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

bool setMarker(int fd, off_t at, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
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

bool acquireShareMarkers(int fd, const ShareRequest& req) {
    struct Marker {
        bool wanted;
        off_t at;
        off_t contradicts;
    };
    const Marker markers[] = {{req.reads, kHasRead, kDeniesRead},
                              {req.writes, kHasWrite, kDeniesWrite},
                              {req.deniesRead, kDeniesRead, kHasRead},
                              {req.deniesWrite, kDeniesWrite, kHasWrite}};
    for (const Marker& m : markers) {
        if (!m.wanted || setMarker(fd, m.at, F_RDLCK)) continue;
        // A file system without these locks shares everything rather than nothing.
        bool conflict = errno == EAGAIN || errno == EACCES;
        releaseMarkers(fd);
        return !conflict;
    }
    for (const Marker& m : markers)
        if (m.wanted && heldByOther(fd, m.contradicts, 1)) {
            releaseMarkers(fd);
            return false;
        }
    return true;
}

bool fileHeldOpen(const std::string& posixPath) {
    int fd = ::open(posixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool held = heldByOther(fd, kMarkerBase, kMarkerCount);
    ::close(fd);
    return held;
}

}  // namespace os
