// Row identity: the row-id counter in bytes 16 to 19 of the table header (the
// highest id handed out, unsigned little-endian), the header counter lock that
// every read-modify-write of it takes on a shared table, the ids in the
// __ROW_UID column, the automatic tags and the health check that keeps the
// counter above every id in use.
//
// The counter's reads, writes and lock are retried for at most the time the
// setting LUMCDX_WAIT_MS gives (milliseconds of the platform clock, 30000 by
// default) and then fail with a line in the log. Ids stop at 99,999,999, the
// widest the 8-character column holds. All of it runs on the thread that works
// on the area.
#pragma once
#include <cstdint>

#include "lumcdx/driver/area_state.h"

namespace lumcdx::driver {

inline constexpr uint64_t kCounterOffset = 16;
inline constexpr uint64_t kCounterLength = 4;
inline constexpr uint32_t kEncryptedFlagOffset = 20;  // bit 0: records enciphered
inline constexpr uint32_t kKeyCheckLowOffset = 21;
inline constexpr uint32_t kKeyCheckHighOffset = 22;
inline constexpr uint32_t kMaxRowId = 99999999;

inline constexpr const char* kPrimaryOrder = "LUMUID_KEY";
inline constexpr const char* kUpdateOrder = "LUMROW_UPD";
inline constexpr const char* kInsertOrder = "LUMROW_INS";
inline constexpr const char* kDeletedOrder = "LUMROW_DEL";

// How long the counter's lock, reads and writes are retried, in milliseconds.
uint32_t counterWaitMs();

// The header counter lock of an area: taken on a shared table, counted per
// area so that nested holders of one area share it; released when the object
// goes. Exclusive tables need none.
class CounterLock {
public:
    explicit CounterLock(rdd::WorkArea* area) : area_(area) {}
    ~CounterLock() { release(); }
    CounterLock(const CounterLock&) = delete;
    CounterLock& operator=(const CounterLock&) = delete;
    // FALSE (after a log line) when the lock was not granted in time.
    bool acquire();
    void release();
    bool held() const { return held_; }

private:
    rdd::WorkArea* area_;
    bool held_ = false;
};

// The counter: read from the file on a shared table, from the in-memory header
// otherwise; 0 without a __ROW_UID column. FALSE when the file cannot be read.
bool readRowIdCounter(rdd::WorkArea* area, uint32_t& value);
// Writes the counter to the in-memory header and, on a shared table, to the
// file at once (an exclusive table writes it with its header). Nothing on a
// read-only table or without __ROW_UID. FALSE when the file cannot be written.
bool writeRowIdCounter(rdd::WorkArea* area, uint32_t value);

uint32_t __ReadRecordRowIdVal(rdd::WorkArea* area);
void __WriteRecordRowIdVal(rdd::WorkArea* area, uint32_t value);
// Gives the current (appended) row the next id, in its record (and, inside a
// transaction, in the journal too); the caller holds the counter lock.
// FAILURE when the counter cannot be read or written or is at its end.
int __SetRecordRowId(rdd::WorkArea* area);
// The driver never fills __ROW_GUID.
void __SetRecordRowGUID(rdd::WorkArea* area);
// Writes a value into __ROW_UID of the record buffer while the driver does not
// keep the column itself.
void __SetFieldRowId(rdd::WorkArea* area, const rt::Usual& value);
// Gives the current row an id when it has none, under the counter lock.
int __CheckRecordRowId(rdd::WorkArea* area);
// Builds the automatic tags that are missing, an empty table's too, under the
// counter lock; another process building them meanwhile is waited for and its
// bag taken. An index file without its bag header (a first build that ended
// as it made the file) is replaced.
int __CreatePrimary(rdd::WorkArea* area);
// The health check: the tag of ids complete (every key against every record,
// whatever the caller's filter and scopes), no row id held by two rows (read
// from the file), and the counter above every id.
int __VerifyRowIdHealth(rdd::WorkArea* area);
// The timer callback of the health check: closes a window titled "Assertion failed".
void __DetectAssert();

}  // namespace lumcdx::driver
