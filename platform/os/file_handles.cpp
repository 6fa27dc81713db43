/*
 * Runs the integer file handles on POSIX descriptors. A process-wide map from handle number to a
 * shared OpenFile is guarded by a shared_mutex. Each call takes its own shared_ptr copy through
 * findOpenFile. FClose only erases the entry, so the descriptor closes in ~OpenFile once the last
 * running call drops its copy. Errors go to a thread-local code through setFError, and nonzero
 * codes also go to SetLastError. Opens pass through mapPath, openPath (the thread's confinement)
 * and the share markers. With FMapReads, positional reads switch to a shared ReadMapping after a
 * count of reads, and writes and size changes report to that mapping.
 */
#include "platform/os/file_handles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <shared_mutex>

#include "platform/os/file_confinement.h"
#include "platform/os/file_error.h"
#include "platform/os/file_table.h"
#include "platform/os/later_drops.h"
#include "platform/os/last_error.h"
#include "platform/os/mapped_reads.h"
#include "platform/os/path_map.h"
#include "platform/os/share_mode.h"

namespace os {
namespace {

// The calling thread's last file error, read by FError and NetErr.
thread_local int t_fileError = 0;

// Every file operation looks its handle up: threads look side by side, and
// only opening and closing take the table for themselves.
struct HandleTable {
    std::shared_mutex mu;
    std::map<int, std::shared_ptr<OpenFile>> open;
    int next = 1;
};

HandleTable& table() {
    // Never destroyed, so lookups and closes still work once static destructors begin.
    static HandleTable* t = new HandleTable;
    return *t;
}

int addHandle(std::shared_ptr<OpenFile> f) {
    HandleTable& t = table();
    std::lock_guard lk(t.mu);
    while (t.open.count(t.next) || t.next <= 0) t.next = t.next <= 0 ? 1 : t.next + 1;
    int h = t.next++;
    t.open.emplace(h, std::move(f));
    return h;
}

// Must run while errno still holds the failing call's value.
int failWithErrno() {
    setFError(fileErrorFromErrno(errno));
    return F_ERROR;
}

// Opens the descriptor for reading and writing where the file allows it, so that
// region locks can be exclusive whatever the access asked for; the access itself
// is enforced by the handle.
int openDescriptor(const std::string& path, int access, int extraFlags, mode_t perms, bool& readable,
                   bool& writable) {
    int base = O_CLOEXEC | O_NOCTTY | extraFlags;
    int fd = openPath(path, base | O_RDWR, perms);
    if (fd >= 0) {
        readable = writable = true;
        return fd;
    }
    // Only permission-like failures retry with narrower access; FO_READWRITE has none, and ENOENT
    // and other errors fail at once. Example: FO_READ on a read-only file fails O_RDWR with
    // EACCES, then opens O_RDONLY with only fdReadable set.
    if (errno != EACCES && errno != EROFS && errno != ETXTBSY && errno != EPERM) return -1;
    if (access == FO_READ) {
        fd = openPath(path, base | O_RDONLY, perms);
        readable = fd >= 0;
    } else if (access == FO_WRITE) {
        fd = openPath(path, base | O_WRONLY, perms);
        writable = fd >= 0;
    }
    return fd;
}

void sizeSet(OpenFile& f, int64_t size);

int openHandle(std::string_view path, int mode, bool create, int attributes) {
    // The low two bits are the access and the rest is the sharing part: 0x22 (FO_READWRITE |
    // FO_DENYWRITE) gives access 2, and 3 names no access.
    int access = mode & 3;
    if (access == 3 || path.empty()) {
        setFError(path.empty() ? FERR_FILE_NOT_FOUND : FERR_INVALID_PARAMETER);
        return F_ERROR;
    }
    auto f = std::make_shared<OpenFile>();
    Absent absent = Absent::Unknown;
    f->path = mapPath(path, absent);
    // When mapPath already knows the name or its folder is missing, a plain open fails here
    // without touching the file system; a create goes on and lets the open decide.
    if (absent != Absent::Unknown && !create) {
        // What the open would have answered: no such file, or no such folder.
        if (absent == Absent::Folder) {
            setFError(FERR_PATH_NOT_FOUND);
            return F_ERROR;
        }
        errno = ENOENT;
        return failWithErrno();
    }
    f->access = access;
    // The permission bits, less the umask, apply only when O_CREAT makes a new file.
    mode_t perms = (attributes & FC_READONLY) ? 0444 : 0666;
    f->fd = openDescriptor(f->path, access, create ? O_CREAT : 0, perms, f->fdReadable, f->fdWritable);
    if (f->fd < 0) {
        int err = errno;
        // A missing folder is "path not found", a missing file "file not found".
        if (err == ENOENT) {
            // The folder is the path up to its last slash: with "/d/x/t.dbf" and no "/d/x", stat
            // fails and the answer is FERR_PATH_NOT_FOUND.
            std::string dir = f->path.substr(0, f->path.find_last_of('/') == std::string::npos
                                                    ? 0
                                                    : f->path.find_last_of('/'));
            struct stat st;
            if (!dir.empty() && ::stat(dir.c_str(), &st) != 0) {
                setFError(FERR_PATH_NOT_FOUND);
                return F_ERROR;
            }
        }
        errno = err;
        return failWithErrno();
    }
    struct stat st;
    // Early returns from here on drop `f`, whose destructor closes the descriptor.
    if (::fstat(f->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        setFError(FERR_ACCESS_DENIED);
        return F_ERROR;
    }
    f->device = uint64_t(st.st_dev);
    f->inode = uint64_t(st.st_ino);
    // Share markers are taken only on a readable descriptor.
    if (f->fdReadable && !acquireShareMarkers(f->fd, shareRequestFromMode(mode))) {
        setFError(FERR_SHARING_VIOLATION);
        return F_ERROR;
    }
    if (create) {
        // O_CREAT alone does not truncate; emptying only after the share check keeps a conflicting
        // create from destroying another opener's data.
        if (::ftruncate(f->fd, 0) != 0) return failWithErrno();
        sizeSet(*f, 0);
    }
    int h = addHandle(std::move(f));
    setFError(0);
    return h;
}

bool canRead(const OpenFile& f) { return f.access == FO_READ || f.access == FO_READWRITE; }
bool canWrite(const OpenFile& f) { return f.access == FO_WRITE || f.access == FO_READWRITE; }

// Collects n bytes across short reads and EINTR, and stops early at end of file. On an error it
// sets FError and answers the bytes so far. With `at` it reads by offset and leaves the file
// position unchanged.
size_t readFully(int fd, void* buffer, size_t n, const int64_t* at) {
    size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = at ? ::pread(fd, p + done, n - done, *at + int64_t(done)) : ::read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            setFError(fileErrorFromErrno(errno));
            return done;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return done;
}

size_t writeFully(int fd, const void* data, size_t n, const int64_t* at) {
    size_t done = 0;
    const char* p = static_cast<const char*>(data);
    while (done < n) {
        ssize_t r = at ? ::pwrite(fd, p + done, n - done, *at + int64_t(done)) : ::write(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            setFError(fileErrorFromErrno(errno));
            return done;
        }
        // A write that moves no bytes is reported as a full disk instead of looping forever.
        if (r == 0) {
            setFError(FERR_DISK_FULL);
            return done;
        }
        done += size_t(r);
    }
    return done;
}

// Reads a handle makes by system calls before it maps its file: pages a
// mapping touches first cost more than a read each, and a table opened for a
// look does not read them again.
constexpr uint32_t kReadsBeforeMapping = 64;

// Takes the process's mapping of the file, or makes one when `make`.
ReadMapping* attachMapping(OpenFile& f, bool make) {
    // Only the first successful lookup is kept. A lookup without `make` that finds nothing can be
    // repeated, while an attempt with `make` is not, even if it produced nothing. The release
    // store publishes the pointer to the lock-free loads in mappingOf, sizeSet and FWriteAt.
    std::lock_guard lk(f.mappingMu);
    if (!f.mappingOwner && !f.mappingMade) {
        f.mappingOwner = ReadMapping::of(f.fd, f.device, f.inode, make);
        f.mappingMade = make;
        f.mapping.store(f.mappingOwner.get(), std::memory_order_release);
    }
    return f.mappingOwner.get();
}

// The file was cut or grown to `size` through this handle: whatever mapping of
// it the process has must not read past that.
void sizeSet(OpenFile& f, int64_t size) {
    // Without a mapping of its own, the handle looks up the process's mapping of the file, without
    // making one, so that it is bounded too.
    if (ReadMapping* m = f.mapping.load(std::memory_order_acquire))
        m->sizeSet(size);
    else if (auto other = ReadMapping::of(f.fd, f.device, f.inode, false))
        other->sizeSet(size);
}

ReadMapping* mappingOf(OpenFile& f) {
    if (!f.mapReads.load(std::memory_order_relaxed)) return nullptr;
    if (ReadMapping* m = f.mapping.load(std::memory_order_acquire)) return m;
    // fetch_add answers 0 to 63 on the first 64 reads, which stay system calls; exactly the one
    // that sees 64 makes the mapping, and calls after that get null unless a mapping was stored.
    if (f.readsBeforeMapping.fetch_add(1, std::memory_order_relaxed) != kReadsBeforeMapping) return nullptr;
    return attachMapping(f, true);
}

}  // namespace

// Runs when the last shared_ptr drops: after FClose and after every call still holding a copy.
OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
    // Closing the descriptor dropped its locks.
    if (!regions.empty()) regionsReleased(device, inode, regions);
    // The mapping of the file holds no lock of its own: unmapping its pages,
    // where this was its last handle, can wait until a server has answered.
    if (mappingOwner) os::dropLater(std::move(mappingOwner));
}

int fileErrorFromErrno(int err) {
    switch (err) {
        case 0: return FERR_NONE;
        case ENOENT: return FERR_FILE_NOT_FOUND;
        case ENOTDIR: return FERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return FERR_TOO_MANY_OPEN_FILES;
        case EBADF: return FERR_INVALID_HANDLE;
        case ENOMEM: return FERR_NOT_ENOUGH_MEMORY;
        case EXDEV: return FERR_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY: return FERR_SHARING_VIOLATION;
        case EAGAIN: return FERR_LOCK_VIOLATION;
        case EEXIST: return FERR_FILE_EXISTS;
        case EINVAL: return FERR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return FERR_DISK_FULL;
        case ENOTEMPTY: return FERR_DIR_NOT_EMPTY;
        // EIO answers FERR_WRITE_FAULT whether the failing call read or wrote.
        case EIO: return FERR_WRITE_FAULT;
        default: return FERR_ACCESS_DENIED;
    }
}

int FError() { return t_fileError; }
bool NetErr() { return t_fileError == FERR_SHARING_VIOLATION || t_fileError == FERR_LOCK_VIOLATION; }
void setFError(int code) {
    t_fileError = code;
    // A zero code clears only FError; GetLastError keeps its earlier value.
    if (code) SetLastError(DWORD(code));
}

std::shared_ptr<OpenFile> findOpenFile(int handle) {
    HandleTable& t = table();
    std::shared_lock lk(t.mu);
    auto it = t.open.find(handle);
    if (it == t.open.end()) {
        setFError(FERR_INVALID_HANDLE);
        return nullptr;
    }
    // The copy keeps the OpenFile and its descriptor alive through the caller's work even if
    // FClose erases the entry meanwhile.
    return it->second;
}

int FOpen(std::string_view path, int mode) { return openHandle(path, mode, false, 0); }

int FCreate(std::string_view path, int attributes) {
    return openHandle(path, FO_READWRITE | FO_DENYNONE, true, attributes);
}

int FCreateNew(std::string_view path) {
    if (path.empty()) {
        setFError(FERR_FILE_NOT_FOUND);
        return F_ERROR;
    }
    auto f = std::make_shared<OpenFile>();
    f->path = path.front() == '/' ? std::string(path) : mapPath(path);
    f->access = FO_READWRITE;
    f->fd = openPath(f->path, O_NOCTTY | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (f->fd < 0) return failWithErrno();
    f->fdReadable = f->fdWritable = true;
    // FO_EXCLUSIVE markers deny every later open of the file, in this process or another using
    // this layer.
    if (!acquireShareMarkers(f->fd, shareRequestFromMode(FO_READWRITE | FO_EXCLUSIVE))) {
        setFError(FERR_SHARING_VIOLATION);
        return F_ERROR;
    }
    int h = addHandle(std::move(f));
    setFError(0);
    return h;
}

bool FClose(int handle) {
    std::shared_ptr<OpenFile> f;
    {
        HandleTable& t = table();
        std::lock_guard lk(t.mu);
        auto it = t.open.find(handle);
        if (it == t.open.end()) {
            setFError(FERR_INVALID_HANDLE);
            return false;
        }
        // The OpenFile dies when `f` leaves scope after the lock is released, so closing the
        // descriptor and releasing regions never block other lookups.
        f = std::move(it->second);
        t.open.erase(it);
    }
    setFError(0);
    return true;
}

size_t FRead(int handle, void* buffer, size_t n) {
    auto f = findOpenFile(handle);
    if (!f) return 0;
    if (!canRead(*f)) {
        setFError(FERR_ACCESS_DENIED);
        return 0;
    }
    // FError is cleared first so that an error readFully sets survives to the caller.
    setFError(0);
    return readFully(f->fd, buffer, n, nullptr);
}

size_t FRead(int handle, std::string& out, size_t n) {
    // Grows with what arrives, so that a huge count costs no huge allocation.
    constexpr size_t kChunk = 64 * 1024;
    out.clear();
    while (out.size() < n) {
        size_t want = std::min(kChunk, n - out.size());
        size_t at = out.size();
        out.resize(at + want);
        size_t got = FRead(handle, out.data() + at, want);
        out.resize(at + got);
        if (got < want) break;
    }
    return out.size();
}

std::string FReadStr(int handle, size_t n) {
    std::string s;
    FRead(handle, s, n);
    size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

size_t FWrite(int handle, std::string_view data) { return FWrite(handle, data, data.size()); }

size_t FWrite(int handle, std::string_view data, size_t n) {
    auto f = findOpenFile(handle);
    if (!f) return 0;
    if (!canWrite(*f)) {
        setFError(FERR_ACCESS_DENIED);
        return 0;
    }
    setFError(0);
    // A count larger than the data is cut to the data's size.
    return writeFully(f->fd, data.data(), n < data.size() ? n : data.size(), nullptr);
}

int64_t FSeek(int handle, int64_t offset, int origin) {
    auto f = findOpenFile(handle);
    if (!f) return -1;
    // Any origin other than FS_RELATIVE or FS_END is treated as FS_SET.
    int whence = origin == FS_RELATIVE ? SEEK_CUR : origin == FS_END ? SEEK_END : SEEK_SET;
    off_t base = whence == SEEK_SET ? 0 : ::lseek(f->fd, 0, whence);
    if (base < 0) {
        setFError(fileErrorFromErrno(errno));
        return -1;
    }
    // At position 10, FSeek(h, -20, FS_RELATIVE) gives base 10 and target -10, so it answers -1
    // with FERR_NEGATIVE_SEEK.
    if (offset < 0 && base + offset < 0) {
        setFError(FERR_NEGATIVE_SEEK);
        return -1;
    }
    off_t pos = ::lseek(f->fd, base + offset, SEEK_SET);
    if (pos < 0) {
        setFError(fileErrorFromErrno(errno));
        return -1;
    }
    setFError(0);
    return pos;
}

// A relative seek by 0 does not move the position, and it sets FError like any seek.
int64_t FTell(int handle) { return FSeek(handle, 0, FS_RELATIVE); }

int64_t FSize(int handle) {
    auto f = findOpenFile(handle);
    if (!f) return -1;
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
        setFError(fileErrorFromErrno(errno));
        return -1;
    }
    setFError(0);
    return st.st_size;
}

uint64_t inodeGeneration(int fd) {
    int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return 0;
    // Going through uint32_t keeps a generation with its high bit set from being sign-extended.
    return uint32_t(generation);
}

bool FStamp(int handle, FileStamp& out) {
    auto f = findOpenFile(handle);
    struct stat st;
    if (!f || ::fstat(f->fd, &st) != 0) return false;
    // A negative value means not read yet; the first call stores the ioctl result, 0 included. For
    // example, ctime 5 s and 7 ns gives changedNs 5000000007.
    int64_t generation = f->generation.load(std::memory_order_relaxed);
    if (generation < 0) {
        generation = int64_t(inodeGeneration(f->fd));
        f->generation.store(generation, std::memory_order_relaxed);
    }
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
           uint64_t(generation)};
    return true;
}

bool handleNamedBy(int handle, std::string_view path) {
    auto f = findOpenFile(handle);
    struct stat held, named;
    if (!f || ::fstat(f->fd, &held) != 0) return false;
    // Relative or empty paths are mapped and absolute ones used as given; the same device and
    // inode means the same file.
    const std::string p = path.empty() || path.front() != '/' ? mapPath(path) : std::string(path);
    if (::stat(p.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool FEof(int handle) {
    int64_t pos = FTell(handle);
    int64_t size = FSize(handle);
    // Any error counts as the end.
    return pos < 0 || size < 0 || pos >= size;
}

std::string FGetS(int handle, size_t nMax) {
    int64_t start = FTell(handle);
    if (start < 0) return {};
    std::string line;
    while (line.size() < nMax) {
        std::string chunk;
        size_t want = std::min<size_t>(4096, nMax - line.size());
        size_t got = FRead(handle, chunk, want);
        // The search starts one byte before the new chunk so that a CR ending the last chunk pairs
        // with an LF starting this one.
        size_t from = line.empty() ? 0 : line.size() - 1;
        line += chunk;
        size_t crlf = line.find("\r\n", from);
        if (crlf != std::string::npos) {
            line.resize(crlf);
            // Reading overshoots the line, so the position is set just past the LF: with
            // "ab\r\ncd" from 0, crlf is 2, the position becomes 4 and the answer is "ab".
            FSeek(handle, start + int64_t(crlf) + 2, FS_SET);
            return line;
        }
        // A short read means end of file: the line is answered without a CR LF, and the position
        // is at the end.
        if (got < want) return line;
    }
    // A CR as the last byte read whose LF follows: the pair still ends the line.
    if (!line.empty() && line.back() == '\r') {
        char next = 0;
        int64_t after = start + int64_t(line.size());
        if (FReadAt(handle, after, &next, 1) == 1 && next == '\n') {
            line.pop_back();
            FSeek(handle, after + 1, FS_SET);
        }
    }
    return line;
}

size_t FPutS(int handle, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return FWrite(handle, line);
}

int64_t FChSize(int handle, int64_t size) {
    auto f = findOpenFile(handle);
    if (!f) return -1;
    if (!canWrite(*f) || size < 0) {
        setFError(size < 0 ? FERR_INVALID_PARAMETER : FERR_ACCESS_DENIED);
        return -1;
    }
    if (::ftruncate(f->fd, size) != 0) {
        setFError(fileErrorFromErrno(errno));
        return -1;
    }
    // Bytes past the new size must not be read through any mapping of the file.
    sizeSet(*f, size);
    setFError(0);
    return size;
}

bool FFlush(int handle) {
    // Only checks the handle, which sets FError when it is unknown.
    if (!findOpenFile(handle)) return false;
    setFError(0);
    return true;
}

bool FCommit(int handle) {
    auto f = findOpenFile(handle);
    if (!f) return false;
    if (::fsync(f->fd) != 0) {
        setFError(fileErrorFromErrno(errno));
        return false;
    }
    setFError(0);
    return true;
}

size_t FReadAt(int handle, int64_t offset, void* buffer, size_t n) {
    auto f = findOpenFile(handle);
    if (!f) return 0;
    // Offsets are checked here because pread takes no negative offset.
    if (!canRead(*f) || offset < 0) {
        setFError(offset < 0 ? FERR_NEGATIVE_SEEK : FERR_ACCESS_DENIED);
        return 0;
    }
    setFError(0);
    ReadMapping* m = mappingOf(*f);
    // A read served whole by the mapping answers n; otherwise pread reads the bytes, and the
    // mapping is told how far the read got and whether it failed.
    if (m && m->read(f->fd, offset, buffer, n)) return n;
    const size_t got = readFully(f->fd, buffer, n, &offset);
    if (m) m->readBy(offset, n, got, t_fileError != 0);
    return got;
}

void FMapReads(int handle) {
    auto f = findOpenFile(handle);
    if (!f) return;
    // From now on mappingOf may map the file; an existing mapping is attached at once, but none is
    // made here.
    f->mapReads.store(true, std::memory_order_relaxed);
    // Another handle of the process has the file mapped: its pages are there.
    attachMapping(*f, false);
}

size_t FWriteAt(int handle, int64_t offset, const void* data, size_t n) {
    auto f = findOpenFile(handle);
    if (!f) return 0;
    if (!canWrite(*f) || offset < 0) {
        setFError(offset < 0 ? FERR_NEGATIVE_SEEK : FERR_ACCESS_DENIED);
        return 0;
    }
    setFError(0);
    const size_t wrote = writeFully(f->fd, data, n, &offset);
    // The written range is reported so that the mapping's view of size and pages follows the
    // write.
    if (ReadMapping* m = f->mapping.load(std::memory_order_acquire)) m->wroteAt(offset, wrote);
    return wrote;
}

std::string handlePath(int handle) {
    auto f = findOpenFile(handle);
    return f ? f->path : std::string();
}

// Unlike findOpenFile, it leaves FError unchanged when the handle is unknown.
bool isValidHandle(int handle) {
    HandleTable& t = table();
    std::shared_lock lk(t.mu);
    return t.open.count(handle) != 0;
}

size_t openHandleCount() {
    HandleTable& t = table();
    std::shared_lock lk(t.mu);
    return t.open.size();
}

}  // namespace os
