/*
 * Page reads and writes of HandlePageFile go through the runtime's positioned file calls on its
 * handle, moving whole pages at a byte offset. Every failure throws cdx::CdxError rather than
 * returning a code. A short read is told apart: an OS error reports the failed read, while a clean
 * short read means the pages run past the end of the file and is reported as damage.
 */
#include "platform/rdd/cdxdriver/handle_page_file.h"

#include <string>

#include "platform/os/file_handles.h"
#include "platform/rdd/cdx/cdx_error.h"
#include "platform/rdd/cdx/cdx_format.h"

namespace rdd {
namespace {

[[noreturn]] void ioFailed(const char* what, uint64_t offset) {
    throw cdx::CdxError(std::string("index file ") + what + " failed at offset " + std::to_string(offset) +
                        " (error " + std::to_string(os::FError()) + ")");
}

}  // namespace

void HandlePageFile::readPages(uint64_t offset, uint8_t* pages, size_t count) {
    const size_t total = count * cdx::layout::kPageSize;
    size_t n = os::FReadAt(handle_, int64_t(offset), pages, total);
    if (n == total) return;
    if (os::FError() != 0) ioFailed("read", offset);
    // No OS error, so the file ended early. The damaged offset is the first page not fully read: a
    // read that got two and a half pages reports offset plus two pages.
    cdx::throwDamaged(offset + n / cdx::layout::kPageSize * cdx::layout::kPageSize, "page past the end of the file");
}

void HandlePageFile::writePages(uint64_t offset, const uint8_t* pages, size_t count) {
    const size_t total = count * cdx::layout::kPageSize;
    if (os::FWriteAt(handle_, int64_t(offset), pages, total) != total)
        ioFailed("write", offset);
}

bool HandlePageFile::identity(cdx::FileIdentity& out) {
    os::FileStamp st;
    if (!os::FStamp(handle_, st)) return false;
    out = {st.device, st.inode, st.changedNs, st.generation};
    return true;
}

uint64_t HandlePageFile::size() {
    int64_t n = os::FSize(handle_);
    // A negative size is the OS call's failure; the reported offset is then 0.
    if (n < 0) ioFailed("size", 0);
    return uint64_t(n);
}

void HandlePageFile::truncate(uint64_t size) {
    if (os::FChSize(handle_, int64_t(size)) < 0) ioFailed("truncate", size);
}

void HandlePageFile::flush() {
    if (!os::FCommit(handle_)) ioFailed("flush", 0);
}

}  // namespace rdd
