// The pages of an index bag read and written through a runtime file handle, so
// that the table driver's bags share the handle table, the share modes and the
// region locks of every other file of the runtime. The handle belongs to the
// caller, who closes it after the bag is gone. Failures throw cdx::CdxError.
// Not thread-safe: one bag uses it at a time.
#pragma once
#include "platform/os/file_handles.h"
#include "platform/rdd/cdx/page_file.h"

namespace rdd {

class HandlePageFile final : public cdx::PageFile {
public:
    // A bag is read a page at a time: from a mapping of the file where it can.
    explicit HandlePageFile(int handle) : handle_(handle) { os::FMapReads(handle); }

    void readPage(uint64_t offset, uint8_t* page) override { readPages(offset, page, 1); }
    void readPages(uint64_t offset, uint8_t* pages, size_t count) override;
    void writePage(uint64_t offset, const uint8_t* page) override { writePages(offset, page, 1); }
    void writePages(uint64_t offset, const uint8_t* pages, size_t count) override;
    uint64_t size() override;
    void truncate(uint64_t size) override;
    void flush() override;
    bool identity(cdx::FileIdentity& out) override;
    int handle() const { return handle_; }

private:
    int handle_;
};

}  // namespace rdd
