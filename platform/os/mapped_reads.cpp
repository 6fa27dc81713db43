#include "platform/os/mapped_reads.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace os {
namespace {

// The views reach past the end of the file so that it can grow under them:
// twice its size, at least 64 MiB more, never more than this.
constexpr int64_t kSpareBytes = int64_t(64) << 20;
constexpr int64_t kLongestView = int64_t(16) << 30;

// File systems whose page cache is the file itself.
bool localFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case 0x2fc12fc1:  // zfs
            return true;
        default:
            return false;
    }
}

int64_t viewLength(int64_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    int64_t want = std::max(size * 2, size + kSpareBytes);
    want = (want + page - 1) / page * page;
    return std::min(want, kLongestView);
}

// The jump back of the copy under way on this thread, if any. Set before the
// copy on the same thread, so the handler finds it allocated.
thread_local sigjmp_buf* t_copyJump = nullptr;
struct sigaction g_previousBus;
std::once_flag g_busInstalled;

void onBusError(int, siginfo_t*, void*) {
    if (sigjmp_buf* jump = t_copyJump) {
        t_copyJump = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a copy of ours: the fault repeats on return, and meets what was
    // there before (by default, the end of the process).
    ::sigaction(SIGBUS, &g_previousBus, nullptr);
}

void installBusHandler() {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // Not blocked inside: the jump out leaves the mask as the copy found it,
    // without a system call to save and restore it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBus);
}

bool mappingWanted() {
    const char* v = std::getenv("ZOR_MAPPED_READS");
    return !(v && std::strcmp(v, "0") == 0);
}

// The process's mappings, one per file.
struct Registry {
    std::mutex mu;
    std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<ReadMapping>> files;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// A mapping keeps the open file it was made from, and that file's locks with
// it (open-file-description locks go only with the file's last reference):
// made from a handle's descriptor, the mapping that the file's handles share
// would keep the locks of a handle closed meanwhile. So it is made from a
// descriptor of its own, read-only, which never locks: the same file opened
// again (by its descriptor's /proc name), checked to be the same inode.
void* mapOwnDescriptor(int fd, int64_t length, uint64_t device, uint64_t inode) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return MAP_FAILED;
    struct stat st {};
    void* base = MAP_FAILED;
    if (::fstat(own, &st) == 0 && uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode)
        base = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, own, 0);
    ::close(own);
    return base;
}

void raiseTo(std::atomic<int64_t>& value, int64_t atLeast) {
    int64_t now = value.load(std::memory_order_relaxed);
    while (now < atLeast && !value.compare_exchange_weak(now, atLeast, std::memory_order_release)) {
    }
}

void lowerTo(std::atomic<int64_t>& value, int64_t atMost) {
    int64_t now = value.load(std::memory_order_relaxed);
    while (now > atMost && !value.compare_exchange_weak(now, atMost, std::memory_order_release)) {
    }
}

}  // namespace

struct ReadMapping::View {
    const char* base = nullptr;
    int64_t length = 0;
    ~View() {
        if (base) ::munmap(const_cast<char*>(base), size_t(length));
    }
};

bool copyFromMapping(void* to, const void* from, size_t n) {
    std::call_once(g_busInstalled, installBusHandler);
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        // Where the handler ran with the signal blocked after all (a runtime
        // that wraps handlers), the jump left it blocked: the next fault would
        // end the process. Only here, after a fault, does this cost a call.
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    t_copyJump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_copyJump = nullptr;
    return true;
}

std::shared_ptr<ReadMapping> ReadMapping::of(int fd, uint64_t device, uint64_t inode, bool make) {
    static const bool wanted = mappingWanted();
    if (!wanted) return nullptr;
    Registry& r = registry();
    auto known = [&]() -> std::shared_ptr<ReadMapping> {
        auto it = r.files.find({device, inode});
        return it == r.files.end() ? nullptr : it->second.lock();
    };
    {
        std::lock_guard lk(r.mu);
        if (auto m = known()) return m;
    }
    if (!make) return nullptr;
    // Made outside the registry's lock: a mapping that goes (this one, when it
    // cannot be made, or another's) takes that lock to leave the registry.
    struct stat st {};
    struct statfs fs {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != device ||
        uint64_t(st.st_ino) != inode || ::fstatfs(fd, &fs) != 0 || !localFileSystem(long(fs.f_type)))
        return nullptr;
    std::shared_ptr<ReadMapping> made(new ReadMapping(device, inode, int64_t(st.st_size)));
    if (!made->viewFor(fd, int64_t(st.st_size))) return nullptr;
    std::shared_ptr<ReadMapping> m;
    {
        std::lock_guard lk(r.mu);
        m = known();  // another thread's, made meanwhile
        if (!m) r.files[{device, inode}] = m = made;
    }
    return m;
}

ReadMapping::ReadMapping(uint64_t device, uint64_t inode, int64_t size)
    : device_(device), inode_(inode), knownSize_(size) {}

ReadMapping::~ReadMapping() {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    // Unless a new mapping of the file took the entry meanwhile.
    auto it = r.files.find({device_, inode_});
    if (it != r.files.end() && it->second.expired()) r.files.erase(it);
}

const ReadMapping::View* ReadMapping::viewFor(int fd, int64_t end) {
    std::lock_guard lk(mu_);
    const View* v = view_.load(std::memory_order_acquire);
    if (v && end <= v->length) return v;
    const int64_t length = viewLength(std::max(end, knownSize_.load(std::memory_order_acquire)));
    if (length < end || (v && length <= v->length)) return nullptr;
    void* base = mapOwnDescriptor(fd, length, device_, inode_);
    if (base == MAP_FAILED) return nullptr;
    auto view = std::make_unique<View>();
    view->base = static_cast<const char*>(base);
    view->length = length;
    v = view.get();
    views_.push_back(std::move(view));
    view_.store(v, std::memory_order_release);
    return v;
}

bool ReadMapping::read(int fd, int64_t offset, void* buffer, size_t n) {
    if (n == 0 || offset < 0) return false;
    const int64_t end = offset + int64_t(n);
    if (end > knownSize_.load(std::memory_order_acquire)) return false;
    const View* v = view_.load(std::memory_order_acquire);
    if (!v || end > v->length) v = viewFor(fd, end);
    return v && copyFromMapping(buffer, v->base + offset, n);
}

void ReadMapping::readBy(int64_t offset, size_t asked, size_t got, bool failed) {
    if (failed) return;
    if (got == asked) {
        raiseTo(knownSize_, offset + int64_t(got));
    } else if (got > 0) {
        knownSize_.store(offset + int64_t(got), std::memory_order_release);  // the end of the file, now
    } else {
        lowerTo(knownSize_, offset);  // nothing there: the file ends at the offset or before it
    }
}

void ReadMapping::wroteAt(int64_t offset, size_t n) { raiseTo(knownSize_, offset + int64_t(n)); }

void ReadMapping::sizeSet(int64_t size) { knownSize_.store(size, std::memory_order_release); }

}  // namespace os
