// Internal to the DBF layer: a run of consecutive records of an exclusively
// opened table held in memory. Records read in order (forwards or backwards)
// come from the file a block at a time; appended records collect at the end of
// the run and reach the file in one write when the run is full, before the
// header is written, and before anything else reads or rewrites the file. The
// table's header, which counts them, is deferred on an exclusive open as well,
// so the file never shows an appended record that it would not have shown.
//
// Only exclusive opens have one: on a shared table every record read goes to
// the file and every change is written at once. The block belongs to its area's
// table and goes with it; one thread works on an area at a time.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd::dbf {

class RecordBlock {
public:
    explicit RecordBlock(uint32_t recordSize);

    // Copies record `recno` into `out` when the block holds it.
    bool copyOut(uint32_t recno, uint8_t* out);
    // Whether reading `recno` next continues a run of reads in record order.
    bool continuesRun(uint32_t recno) const;
    // Notes a record read from the file past the block.
    void noteRead(uint32_t recno) { lastRead_ = recno; }
    // Reads the records around `recno` (from it on when moving forwards, up to it
    // when moving backwards) within 1..count; false when the file is short of
    // `recno` itself or the appended records could not be written first.
    bool fill(WorkArea* a, uint32_t recno, uint32_t count);

    // A changed record that the block may hold: its copy follows. Answers
    // whether the record is one of the appended ones still waiting, which then
    // need no write of their own.
    bool update(uint32_t recno, const uint8_t* record);
    // An appended record (the table's last); false when writing the waiting
    // records to make room failed.
    bool append(WorkArea* a, uint32_t recno, const uint8_t* record);
    // Writes the waiting appended records with the end-of-file mark; false
    // when the write failed (they stay waiting).
    bool writePending(WorkArea* a);
    // Forgets every record (after the file was rewritten); waiting appended
    // records must have been written.
    void clear();

private:
    uint32_t end() const { return first_ + held_; }
    uint8_t* at(uint32_t recno) { return bytes_.data() + size_t(recno - first_) * recordSize_; }

    uint32_t recordSize_;
    uint32_t capacity_;        // records the block can hold
    std::vector<uint8_t> bytes_;  // capacity_ records and the end-of-file mark
    uint32_t first_ = 1;       // record number of the first record held
    uint32_t held_ = 0;        // records held
    uint32_t pending_ = 0;     // first appended record not written yet, 0 when none
    uint32_t lastRead_ = 0;    // the last record read into the area's buffer
};

// The block of an exclusively opened table, null for a shared one.
RecordBlock* recordBlockOf(const WorkArea* a);
// Makes the area's block when its table is open exclusively, drops it otherwise.
void attachRecordBlock(const WorkArea* a);
void detachRecordBlock(const WorkArea* a);
// Writes the area's waiting appended records; FAILURE after raising a write error.
int writePendingRecords(WorkArea* a, const char* operation);

}  // namespace rdd::dbf
