/*
 * Reads the deletion marks of a DBF work area in bulk: the record range is clamped to the record
 * count, waiting appended records are written out first, and records are then read in runs of
 * about 256 KB, with each record's first byte tested for the deletion mark. A failed read returns
 * false and cuts `out` back to its size on entry.
 */
#include "platform/rdd/dbf/deletion_marks.h"

#include <algorithm>

#include "platform/os/file_handles.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/dbf/record_block.h"

namespace rdd {
namespace {

// Records per read: a few hundred kilobytes at a time.
constexpr size_t kMarkRunBytes = 256 * 1024;

}  // namespace

bool readDeletedRecords(WorkArea* a, uint32_t first, uint32_t last, std::vector<uint32_t>& out) {
    if (!a || a->hFile <= 0 || a->uiRecSize == 0 || !a->fValid) return false;
    last = std::min(last, a->lRecCount);
    if (first == 0) first = 1;
    if (first > last) return true;
    if (dbf::writePendingRecords(a, "DELETED") != SUCCESS) return false;
    const size_t size = a->uiRecSize;
    // With 100-byte records a run holds 2621 records; a record longer than 256 KB still reads one
    // at a time.
    const uint32_t perRun = uint32_t(std::max<size_t>(kMarkRunBytes / size, 1));
    std::vector<uint8_t> run(size_t(perRun) * size);
    const size_t kept = out.size();
    for (uint32_t from = first; from <= last;) {
        uint32_t n = std::min(perRun, last - from + 1);
        size_t want = size_t(n) * size;
        if (os::FReadAt(a->hFile, dbf::recordOffset(a, from), run.data(), want) != want) {
            out.resize(kept);
            return false;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (run[size_t(i) * size] == dbf::kDeletedMark) out.push_back(from + i);
        from += n;
    }
    return true;
}

}  // namespace rdd
