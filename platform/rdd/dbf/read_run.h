// A run of reads of a table opened shared that takes no lock and writes
// nothing: a server's answer to a move, which reads a block of records one
// after another. While the object lives, a record read right after its
// neighbour comes with up to `ahead` more in the same direction from one read
// of the file, instead of a system call each. Each is what the file held at
// that read, as the single reads would have found it had they come at once.
// A write or a lock through the area drops what the run holds, so a record
// locked inside is read again. Exclusive tables have their own block of
// records and take nothing from a run. On the area's thread; runs nest, the
// newest one serving.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd {

class ReadRun {
public:
    ReadRun(const WorkArea* a, uint32_t ahead);
    ~ReadRun();
    ReadRun(const ReadRun&) = delete;
    ReadRun& operator=(const ReadRun&) = delete;

    // For the DBF layer. Loads record `recno` of `a` into its buffer from the
    // thread's run, reading it with the next ones when it continues the run's
    // reads; false when it must be read alone.
    static bool load(WorkArea* a, uint32_t recno);
    // A record read alone: the next one may continue from it.
    static void noteRead(const WorkArea* a, uint32_t recno);
    // The area wrote or locked: what runs on it hold may be old.
    static void forget(const WorkArea* a);

private:
    bool holds(uint32_t recno) const { return held_ && recno >= first_ && recno < first_ + held_; }

    const WorkArea* area_;
    int file_;
    uint32_t ahead_;
    uint32_t lastRead_ = 0;
    uint32_t first_ = 0, held_ = 0;
    std::vector<uint8_t> bytes_;
    ReadRun* older_;
};

}  // namespace rdd
