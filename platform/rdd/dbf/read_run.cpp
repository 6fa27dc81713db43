/*
 * Keeps a per-thread stack of ReadRun objects linked through older_, with t_newest on top.
 * Constructing a run pushes it and destroying it pops it, so runs must end in the reverse order of
 * their creation. load serves a record from the newest run's bytes, or refills them with one
 * positional read when the record neighbours the last one read. noteRead and forget let the DBF
 * layer's single reads and writes keep that last-read mark and those bytes current.
 */
#include "platform/rdd/dbf/read_run.h"

#include <algorithm>
#include <cstring>

#include "platform/os/file_handles.h"
#include "platform/rdd/dbf/methods.h"

namespace rdd {
namespace {

thread_local ReadRun* t_newest = nullptr;

// A run reads no more than this at once, whatever it is asked for.
constexpr size_t kMaxRunBytes = 64 * 1024;

}  // namespace

ReadRun::ReadRun(const WorkArea* a, uint32_t ahead)
    : area_(a), file_(a ? a->hFile : 0), ahead_(ahead), older_(t_newest) {
    // Caps the look-ahead to what fits in 64 KiB: with 1000-byte records, ahead_ becomes at most
    // 65.
    if (a && a->uiRecSize) ahead_ = uint32_t(std::min<size_t>(ahead_, kMaxRunBytes / a->uiRecSize));
    t_newest = this;
}

ReadRun::~ReadRun() { t_newest = older_; }

bool ReadRun::load(WorkArea* a, uint32_t recno) {
    ReadRun* run = t_newest;
    // Serves only the area and file handle the run was made for, only on shared tables, and never
    // for record 0.
    if (!run || run->area_ != a || run->file_ != a->hFile || !a->fShared || run->ahead_ == 0 || recno == 0) return false;
    const size_t size = a->uiRecSize;
    if (!run->holds(recno)) {
        const uint32_t last = run->lastRead_;
        const bool forwards = last != 0 && recno == last + 1;
        const bool backwards = last != 0 && recno + 1 == last;
        if (!forwards && !backwards) return false;
        // Forwards, the read covers the record and up to ahead_ after it, stopping at the record
        // count: with ahead 10, recno 95 and count 100, n is min(11, 6) = 6.
        uint32_t start = recno, n = std::min(run->ahead_ + 1, a->lRecCount >= recno ? a->lRecCount - recno + 1 : 0);
        if (backwards) {
            // Backwards, the read ends at the record: with ahead 10 and recno 5, start is 1 and n
            // is 5.
            start = recno > run->ahead_ ? recno - run->ahead_ : 1;
            n = recno - start + 1;
        }
        // A single record gains nothing from a run, so it is left to the plain read.
        if (n < 2) return false;
        run->bytes_.resize(size_t(n) * size);
        run->held_ = 0;
        const size_t got = os::FReadAt(a->hFile, dbf::recordOffset(a, start), run->bytes_.data(), run->bytes_.size());
        run->first_ = start;
        run->held_ = uint32_t(got / size);
        // A short file: the record is read alone, which reports it.
        if (!run->holds(recno)) return false;
    }
    std::memcpy(a->lpRecord, run->bytes_.data() + size_t(recno - run->first_) * size, size);
    run->lastRead_ = recno;
    return true;
}

void ReadRun::noteRead(const WorkArea* a, uint32_t recno) {
    if (ReadRun* run = t_newest; run && run->area_ == a) run->lastRead_ = recno;
}

void ReadRun::forget(const WorkArea* a) {
    for (ReadRun* run = t_newest; run; run = run->older_)
        if (run->area_ == a) {
            run->held_ = 0;
            run->lastRead_ = 0;
        }
}

}  // namespace rdd
