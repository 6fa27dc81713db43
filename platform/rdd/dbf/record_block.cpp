/*
 * Holds at most one RecordBlock per work area number in a process-wide table indexed by uiArea -
 * 1, and attachRecordBlock fills a slot only for exclusive opens. A block serves runs of reads
 * through copyOut and fill. It collects appended records from pending_ up to end(), and
 * writePending writes them in one positional write followed by the end-of-file byte. fill refuses
 * while records wait, so callers write them first.
 */
#include "platform/rdd/dbf/record_block.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/os/file_handles.h"
#include "platform/rdd/dbf/format.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"

namespace rdd::dbf {
namespace {

// Large enough that a scan costs one read per few hundred records, small
// enough that a stray read in order costs little.
constexpr size_t kBlockBytes = 64 * 1024;

std::array<std::unique_ptr<RecordBlock>, kMaxAreas>& blocks() {
    // The table is allocated once and never deleted, so it stays usable during static destruction.
    static auto* table = new std::array<std::unique_ptr<RecordBlock>, kMaxAreas>;
    return *table;
}

bool validArea(const WorkArea* a) { return a && a->uiArea >= 1 && a->uiArea <= kMaxAreas; }

}  // namespace

RecordBlock::RecordBlock(uint32_t recordSize)
    : recordSize_(std::max<uint32_t>(recordSize, 1)),
      capacity_(uint32_t(std::max<size_t>(kBlockBytes / recordSize_, 1))),
      bytes_(size_t(capacity_) * recordSize_ + 1) {}

bool RecordBlock::copyOut(uint32_t recno, uint8_t* out) {
    if (recno < first_ || recno >= end()) return false;
    std::memcpy(out, at(recno), recordSize_);
    lastRead_ = recno;
    return true;
}

bool RecordBlock::continuesRun(uint32_t recno) const {
    return lastRead_ != 0 && (recno == lastRead_ + 1 || recno + 1 == lastRead_);
}

bool RecordBlock::fill(WorkArea* a, uint32_t recno, uint32_t count) {
    if (pending_ || recno == 0 || recno > count) return false;
    // Reads backwards only when recno sits just before the last record read: with capacity 218 and
    // recno 100, start is 1 and n is 100.
    const bool backwards = recno + 1 == lastRead_;
    uint32_t start = recno, n = std::min(capacity_, count - recno + 1);
    if (backwards) {
        start = recno >= capacity_ ? recno - capacity_ + 1 : 1;
        n = recno - start + 1;
    }
    held_ = 0;
    size_t got = os::FReadAt(a->hFile, recordOffset(a, start), bytes_.data(), size_t(n) * recordSize_);
    first_ = start;
    // Only whole records count as held, so a short file leaves fewer, and the result tells whether
    // recno itself arrived.
    held_ = uint32_t(got / recordSize_);
    return recno < end();
}

bool RecordBlock::update(uint32_t recno, const uint8_t* record) {
    if (recno < first_ || recno >= end()) return false;
    std::memcpy(at(recno), record, recordSize_);
    // True only for a record among the waiting appended ones, whose copy in the block is then all
    // the write it needs.
    return pending_ != 0 && recno >= pending_;
}

bool RecordBlock::append(WorkArea* a, uint32_t recno, const uint8_t* record) {
    if (recno >= first_ && recno < end()) {
        // Written again after a failed write: it waits with the others.
        std::memcpy(at(recno), record, recordSize_);
        if (!pending_ || recno < pending_) pending_ = recno;
        return true;
    }
    // A new run starts when the block is empty, the record does not follow the held ones, or the
    // block is full; the waiting records go out first, and on failure the block is left as it was.
    if (held_ == 0 || recno != end() || held_ == capacity_) {
        if (!writePending(a)) return false;
        first_ = recno;
        held_ = 0;
    }
    std::memcpy(at(recno), record, recordSize_);
    ++held_;
    if (!pending_) pending_ = recno;
    return true;
}

bool RecordBlock::writePending(WorkArea* a) {
    if (!pending_) return true;
    // The waiting records are the table's last ones: the mark goes behind them.
    uint8_t* from = at(pending_);
    // With pending_ 5, end() 8 and 100-byte records, 300 bytes plus the mark are written at record
    // 5's offset.
    size_t length = size_t(end() - pending_) * recordSize_;
    from[length] = kEndOfFile;
    if (os::FWriteAt(a->hFile, recordOffset(a, pending_), from, length + 1) != length + 1) return false;
    pending_ = 0;
    return true;
}

void RecordBlock::clear() {
    held_ = 0;
    pending_ = 0;
    lastRead_ = 0;
}

RecordBlock* recordBlockOf(const WorkArea* a) { return validArea(a) ? blocks()[a->uiArea - 1].get() : nullptr; }

void attachRecordBlock(const WorkArea* a) {
    if (!validArea(a)) return;
    auto& slot = blocks()[a->uiArea - 1];
    if (a->fShared)
        slot.reset();
    else
        slot = std::make_unique<RecordBlock>(a->uiRecSize);
}

void detachRecordBlock(const WorkArea* a) {
    if (validArea(a)) blocks()[a->uiArea - 1].reset();
}

int writePendingRecords(WorkArea* a, const char* operation) {
    RecordBlock* block = recordBlockOf(a);
    // An area without a block (shared, or out of range) has nothing waiting.
    if (!block || block->writePending(a)) return SUCCESS;
    return fileError(a, rt::EG_WRITE, EDB_WRITE, "Write error: append", operation);
}

}  // namespace rdd::dbf
