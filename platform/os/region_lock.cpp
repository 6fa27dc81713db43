#include "platform/os/region_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/clock.h"
#include "platform/os/file_error.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_table.h"

namespace os {
namespace {

constexpr uint64_t kMaxOffset = 0x7FFFFFFF00000000ULL;  // the share markers live above

bool overlaps(const LockedRegion& r, uint64_t offset, uint64_t length) {
    return offset < r.offset + r.length && r.offset < offset + length;
}

int setLock(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

bool validRange(uint64_t offset, uint64_t length) {
    return length > 0 && offset < kMaxOffset && length <= kMaxOffset - offset;
}

}  // namespace

bool FFLock(int handle, uint64_t offset, uint64_t length) {
    auto f = findOpenFile(handle);
    if (!f) return false;
    if (!validRange(offset, length)) {
        setFError(FERR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(f->regionsMu);
    for (const LockedRegion& r : f->regions)
        if (overlaps(r, offset, length)) {
            setFError(FERR_LOCK_VIOLATION);
            return false;
        }
    if (setLock(f->fd, f->fdWritable ? F_WRLCK : F_RDLCK, offset, length) != 0) {
        setFError(errno == EAGAIN || errno == EACCES ? int(FERR_LOCK_VIOLATION) : fileErrorFromErrno(errno));
        return false;
    }
    f->regions.push_back({offset, length});
    setFError(0);
    return true;
}

bool FFUnLock(int handle, uint64_t offset, uint64_t length) {
    auto f = findOpenFile(handle);
    if (!f) return false;
    std::lock_guard lk(f->regionsMu);
    auto it = std::find_if(f->regions.begin(), f->regions.end(),
                           [&](const LockedRegion& r) { return r.offset == offset && r.length == length; });
    if (it == f->regions.end()) {
        setFError(FERR_NOT_LOCKED);
        return false;
    }
    setLock(f->fd, F_UNLCK, offset, length);
    f->regions.erase(it);
    setFError(0);
    return true;
}

bool lockRegion(int handle, uint64_t offset, uint64_t length, uint32_t retryMs) {
    uint64_t start = nowMs();
    uint32_t pause = 1;
    for (;;) {
        if (FFLock(handle, offset, length)) return true;
        if (FError() != FERR_LOCK_VIOLATION) return false;
        uint64_t waited = nowMs() - start;
        if (waited >= retryMs) return false;
        Sleep(uint32_t(std::min<uint64_t>(pause, retryMs - waited)));
        pause = std::min<uint32_t>(pause * 2, 10);
    }
}

void unlockAllRegions(int handle) {
    auto f = findOpenFile(handle);
    if (!f) return;
    std::lock_guard lk(f->regionsMu);
    for (const LockedRegion& r : f->regions) setLock(f->fd, F_UNLCK, r.offset, r.length);
    f->regions.clear();
    setFError(0);
}

}  // namespace os
