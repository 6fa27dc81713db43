// Internal to platform/os: positional reads of a table file served from a
// read-only shared mapping of it, so that a record or a page costs a copy and
// not a system call. A system call costs about a microsecond on a virtual
// machine, and a seek of a remote table reads a dozen records and more.
//
// The mapping sees every write to the file at once, this process's or
// another's: both go through the same page cache. Only on local file systems,
// whose page cache is the file; on a network share another machine's writes
// reach this one through its reads and locks, so reads stay system calls there.
//
// One mapping serves every handle of the process on the same file (the
// engine's sessions on one table share it, and the pages it has touched), made
// once a handle has read often enough to pay for it: a page's first touch
// costs tens of microseconds on a virtual machine, a read one. It goes with the
// file's last handle. It is made from a read-only descriptor of its own, never
// a handle's: a mapping keeps the open file it came from, and with it that
// file's locks, which a closed handle must not leave behind.
//
// A read is copied from the mapping only within the size the file is known to
// have (learned from what reads and writes met); beyond it, and wherever the
// copy faults (another program cut the file short), the read is a pread, which
// tells the new size. One difference is left: a read inside the last page of a
// file another program cut short finds zeros where a pread would stop short.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace os {

class ReadMapping {
public:
    // The mapping of the file (device, inode) that `fd` has open: the one the
    // process has, else a new one when `make`; null where reads must stay
    // system calls (not a regular file, not a local file system, no room).
    static std::shared_ptr<ReadMapping> of(int fd, uint64_t device, uint64_t inode, bool make);
    ~ReadMapping();
    ReadMapping(const ReadMapping&) = delete;
    ReadMapping& operator=(const ReadMapping&) = delete;

    // Copies n bytes at offset from the mapping; false when the read must be
    // a system call instead. `fd` has the file open (a longer view may be
    // mapped from it).
    bool read(int fd, int64_t offset, void* buffer, size_t n);
    // What a system call met: `got` of `asked` bytes at offset (a short read
    // without error: the file ends there), or `wrote` bytes written there.
    void readBy(int64_t offset, size_t asked, size_t got, bool failed);
    void wroteAt(int64_t offset, size_t n);
    // The file's size was set.
    void sizeSet(int64_t size);

private:
    struct View;
    ReadMapping(uint64_t device, uint64_t inode, int64_t size);
    const View* viewFor(int fd, int64_t end);

    uint64_t device_, inode_;
    std::atomic<int64_t> knownSize_;
    std::atomic<const View*> view_{nullptr};
    std::mutex mu_;
    // Every view stays mapped until the file closes: a reader may still copy
    // from an older, shorter one.
    std::vector<std::unique_ptr<View>> views_;
};

// Copies n bytes from memory that may be a mapping of a file another program
// cut short: false, with nothing else happening, where the copy met the end of
// the file. For tests.
bool copyFromMapping(void* to, const void* from, size_t n);

}  // namespace os
