// The page I/O an index bag goes through: read and write one 512-byte page at
// an offset, the file size, truncate, flush. The driver hands its own file
// handle in through this interface; FdPageFile serves a plain file descriptor.
// Failures throw CdxError. Not thread-safe: one bag uses it at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace rdd::cdx {

// Which file a page file is, and when its data or status last changed.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changedNs = 0;
    uint64_t generation = 0;  // of the inode, where the file system keeps one
    bool operator==(const FileIdentity&) const = default;
};

class PageFile {
public:
    virtual ~PageFile() = default;
    // The file's identity; false when the file cannot tell it (then nothing
    // learnt of the file outlives the bag).
    virtual bool identity(FileIdentity&) { return false; }
    // Reads the page at `offset` into `page` (512 bytes). A page that lies
    // partly or wholly past the end of the file is an error.
    virtual void readPage(uint64_t offset, uint8_t* page) = 0;
    // `count` consecutive pages from `offset` in one go (by default one page
    // at a time); the same errors as readPage.
    virtual void readPages(uint64_t offset, uint8_t* pages, size_t count);
    virtual void writePage(uint64_t offset, const uint8_t* page) = 0;
    // `count` consecutive pages from `offset` in one go (by default one page
    // at a time); the same errors as the single-page calls.
    virtual void writePages(uint64_t offset, const uint8_t* pages, size_t count);
    virtual uint64_t size() = 0;
    virtual void truncate(uint64_t size) = 0;
    virtual void flush() = 0;
};

// Pages of an open file descriptor; closes it on destruction when it owns it.
class FdPageFile : public PageFile {
public:
    FdPageFile(int fd, bool owns) : fd_(fd), owns_(owns) {}
    ~FdPageFile() override;
    FdPageFile(const FdPageFile&) = delete;
    FdPageFile& operator=(const FdPageFile&) = delete;

    enum class Mode { ReadOnly, ReadWrite, Create };
    // Opens a file; Create makes it or empties it, read-write.
    static FdPageFile open(const std::string& path, Mode mode);

    FdPageFile(FdPageFile&& other) noexcept : fd_(other.fd_), owns_(other.owns_) { other.fd_ = -1; }

    void readPage(uint64_t offset, uint8_t* page) override { readPages(offset, page, 1); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override;
    void writePage(uint64_t offset, const uint8_t* page) override { writePages(offset, page, 1); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override;
    uint64_t size() override;
    void truncate(uint64_t size) override;
    void flush() override;
    bool identity(FileIdentity& out) override;
    int fd() const { return fd_; }

private:
    int fd_;
    bool owns_;
};

}  // namespace rdd::cdx
