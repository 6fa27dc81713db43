#include "platform/os/region_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>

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

// The threads of this process waiting in lockRegion, first come first. A
// region released by a handle of the process wakes the first waiter for it
// at once, so that threads of one process (the sessions of a server) hand a
// lock on without sleeping; a lock held by another process is still tried
// again after each pause. A release wakes the first waiter, and when that one
// asks for a shared lock, the shared waiters behind it up to the first
// exclusive one: the others would only find the lock taken again.
struct Waiter {
    uint64_t device = 0, inode = 0, offset = 0, length = 0;
    bool shared = false;
    bool woken = false;
    std::condition_variable cv;
};

struct Waiters {
    std::mutex mu;
    std::list<Waiter*> queue;
    std::atomic<uint32_t> count{0};  // read without the lock by every release
};

Waiters& waiters() {
    static Waiters* w = new Waiters;
    return *w;
}

// Wakes the waiters a release of the region lets in; under the waiters' lock.
void wakeFirst(Waiters& w, uint64_t device, uint64_t inode, uint64_t offset, uint64_t length) {
    bool first = true;
    for (Waiter* x : w.queue) {
        if (x->device != device || x->inode != inode) continue;
        if (!(offset < x->offset + x->length && x->offset < offset + length)) continue;
        if (!x->shared && !first) return;
        if (!x->woken) {
            x->woken = true;
            x->cv.notify_one();
        }
        if (!x->shared) return;
        first = false;
    }
}

// A waiter's place in the queue for as long as it tries.
class WaitTurn {
public:
    WaitTurn(const OpenFile& f, uint64_t offset, uint64_t length, bool shared) {
        me_.device = f.device;
        me_.inode = f.inode;
        me_.offset = offset;
        me_.length = length;
        me_.shared = shared;
        Waiters& w = waiters();
        std::lock_guard lk(w.mu);
        w.queue.push_back(&me_);
        w.count.fetch_add(1);
    }
    ~WaitTurn() {
        Waiters& w = waiters();
        std::lock_guard lk(w.mu);
        w.queue.remove(&me_);
        w.count.fetch_sub(1);
        // A release meant for this waiter goes to the next one, unless it took the lock.
        if (me_.woken && !took_) wakeFirst(w, me_.device, me_.inode, me_.offset, me_.length);
    }
    WaitTurn(const WaitTurn&) = delete;
    WaitTurn& operator=(const WaitTurn&) = delete;

    void took() { took_ = true; }
    // Waits until a release wakes this waiter or `ms` of the clock passed.
    void wait(uint32_t ms) {
        Waiters& w = waiters();
        std::unique_lock lk(w.mu);
        me_.cv.wait_for(lk, realDuration(ms), [this] { return me_.woken; });
        me_.woken = false;
    }

private:
    Waiter me_;
    bool took_ = false;
};

bool tryLock(int handle, uint64_t offset, uint64_t length, bool shared) {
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
    if (setLock(f->fd, shared || !f->fdWritable ? F_RDLCK : F_WRLCK, offset, length) != 0) {
        setFError(errno == EAGAIN || errno == EACCES ? int(FERR_LOCK_VIOLATION) : fileErrorFromErrno(errno));
        return false;
    }
    f->regions.push_back({offset, length});
    setFError(0);
    return true;
}

std::atomic<void (*)()> beforeWait{nullptr};

bool waitForLock(int handle, uint64_t offset, uint64_t length, uint32_t retryMs, bool shared) {
    if (tryLock(handle, offset, length, shared)) return true;
    if (FError() != FERR_LOCK_VIOLATION || retryMs == 0) return false;
    if (auto fn = beforeWait.load(std::memory_order_acquire)) fn();
    auto f = findOpenFile(handle);
    if (!f) return false;
    WaitTurn turn(*f, offset, length, shared);
    uint64_t start = nowMs();
    uint32_t pause = 1;
    for (;;) {
        // Queued before this try: a release after it wakes the wait below.
        if (tryLock(handle, offset, length, shared)) {
            turn.took();
            return true;
        }
        if (FError() != FERR_LOCK_VIOLATION) return false;
        uint64_t waited = nowMs() - start;
        if (waited >= retryMs) return false;
        turn.wait(uint32_t(std::min<uint64_t>(pause, retryMs - waited)));
        pause = std::min<uint32_t>(pause * 2, 10);
    }
}

}  // namespace

void regionsReleased(uint64_t device, uint64_t inode, const std::vector<LockedRegion>& released) {
    Waiters& w = waiters();
    if (w.count.load() == 0) return;
    std::lock_guard lk(w.mu);
    for (const LockedRegion& r : released) wakeFirst(w, device, inode, r.offset, r.length);
}

void regionReleased(uint64_t device, uint64_t inode, uint64_t offset, uint64_t length) {
    Waiters& w = waiters();
    if (w.count.load() == 0) return;
    std::lock_guard lk(w.mu);
    wakeFirst(w, device, inode, offset, length);
}

namespace {

// The region the handle locked as `offset, length`; none (FERR_NOT_LOCKED)
// when it locked no such region. Under the file's regions lock.
std::vector<LockedRegion>::iterator lockedRegion(OpenFile& f, uint64_t offset, uint64_t length) {
    auto it = std::find_if(f.regions.begin(), f.regions.end(),
                           [&](const LockedRegion& r) { return r.offset == offset && r.length == length; });
    if (it == f.regions.end()) setFError(FERR_NOT_LOCKED);
    return it;
}

// Lets go of the region the handle locked as `offset, length`, but for its
// first `keep` bytes (0: all of it).
bool unlockFrom(int handle, uint64_t offset, uint64_t length, uint64_t keep) {
    auto f = findOpenFile(handle);
    if (!f) return false;
    std::lock_guard lk(f->regionsMu);
    auto it = lockedRegion(*f, offset, length);
    if (it == f->regions.end()) return false;
    setLock(f->fd, F_UNLCK, offset + keep, length - keep);
    if (keep)
        it->length = keep;
    else
        f->regions.erase(it);
    regionReleased(f->device, f->inode, offset + keep, length - keep);
    setFError(0);
    return true;
}

}  // namespace

bool FFLock(int handle, uint64_t offset, uint64_t length) { return tryLock(handle, offset, length, false); }

bool FFUnLock(int handle, uint64_t offset, uint64_t length) { return unlockFrom(handle, offset, length, 0); }

bool FFUnLockTail(int handle, uint64_t offset, uint64_t length, uint64_t keep) {
    if (keep == 0 || keep >= length) {
        setFError(FERR_INVALID_PARAMETER);
        return false;
    }
    return unlockFrom(handle, offset, length, keep);
}

bool FFShareLock(int handle, uint64_t offset, uint64_t length) {
    auto f = findOpenFile(handle);
    if (!f) return false;
    std::lock_guard lk(f->regionsMu);
    if (lockedRegion(*f, offset, length) == f->regions.end()) return false;
    // A handle that cannot write held it shared already.
    if (f->fdWritable) {
        if (setLock(f->fd, F_RDLCK, offset, length) != 0) {
            setFError(fileErrorFromErrno(errno));
            return false;
        }
        regionReleased(f->device, f->inode, offset, length);
    }
    setFError(0);
    return true;
}

void setBeforeLockWait(void (*fn)()) { beforeWait.store(fn, std::memory_order_release); }

bool lockRegion(int handle, uint64_t offset, uint64_t length, uint32_t retryMs) {
    return waitForLock(handle, offset, length, retryMs, false);
}

bool lockRegionShared(int handle, uint64_t offset, uint64_t length, uint32_t retryMs) {
    return waitForLock(handle, offset, length, retryMs, true);
}

void unlockAllRegions(int handle) {
    auto f = findOpenFile(handle);
    if (!f) return;
    std::lock_guard lk(f->regionsMu);
    for (const LockedRegion& r : f->regions) setLock(f->fd, F_UNLCK, r.offset, r.length);
    regionsReleased(f->device, f->inode, f->regions);
    f->regions.clear();
    setFError(0);
}

}  // namespace os
