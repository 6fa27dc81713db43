// The runtime's work areas: records 1 to 1023, process-wide, each with a side
// table of the values that need cleanup (result item, filter, relations), the
// area's method table and driver list. Each thread has its own selected area.
//
// Records and side tables are created on first use of a number and live as long
// as the process, so pointers to them stay valid; their contents are reset when
// the area is closed. The table itself is thread-safe; an area is used by one
// thread at a time.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd {

// The runtime-side state of one work-area number.
struct AreaState {
    uint32_t number = 0;             // kept here too: a driver may zero-fill the record
    WorkArea wa{};
    MethodTable methods{};
    DbErrorInfo errorInfo;           // the error information record handed to RDDINIT
    rt::Usual result;                // the area's result item
    rt::Usual filterBlock;
    rt::Usual filterText;
    std::vector<std::unique_ptr<DbRelInfo>> relations;  // relations of which this area is the parent
    std::vector<std::string> drivers;  // the driver chain, root first (without the base driver)
    std::string tablePath;           // the table file as opened, exact case
    std::string memoPath;
    // DBF: the bytes of an empty record as the table's writer expects them
    // (blanks; zeros in binary fields and system columns); empty: all blanks.
    std::string blankRecord;
    std::unique_ptr<DbOrderCondInfo> pendingCondition;  // OrdCondSet for the next OrdCreate
    // DBF, shared: abHeaderOnDisk is the header as on disk, read under the
    // header lock that is still held (no other writer of the header can run).
    bool headerKnown = false;
    // DBF, shared: the hot record as the file holds it (read under its lock,
    // or the blank record Append wrote); empty when not known. A GoCold that
    // finds the buffer still equal to it has nothing to write.
    std::string hotImage;
    uint32_t hotImageRecno = 0;
    // A table is open (the runtime's view). Other threads look at it (the
    // scans for a free area or an alias): it changes through setInUse only,
    // under the table's lock, while the alias is not being written.
    std::atomic<bool> inUse{false};
    // The next Append writes its blank record deleted: a driver's transaction
    // keeps its new rows deleted on disk until commit, from their first write.
    bool appendDeleted = false;
    // Who opened it (area_owner.h), set with inUse: the functions that work on
    // "all areas" work on the calling owner's only, the others being other
    // sessions' of a server, at work on their own threads.
    uint64_t owner = 0;
};

namespace detail {
// The states by number - 1. A state, once made, stays for the life of the
// process: every work-area function finds it with one atomic load.
extern constinit std::array<std::atomic<AreaState*>, kMaxAreas> areaStates;
AreaState* makeAreaState(uint32_t area);
// The calling thread's selected area: constant-initialised, so reading it needs no
// set-up, and in the initial TLS block, so reading it needs no TLS lookup call (the
// library is linked at start, never only loaded later).
extern constinit thread_local uint32_t selectedArea __attribute__((tls_model("initial-exec")));
}  // namespace detail

// The state of an area number (1..1023), created on first use; null outside the range.
inline AreaState* areaState(uint32_t area) {
    if (area - 1u >= kMaxAreas) return nullptr;
    AreaState* st = detail::areaStates[area - 1].load(std::memory_order_acquire);
    return st ? st : detail::makeAreaState(area);
}
// The record of an area number, null outside the range.
WorkArea* areaRecord(uint32_t area);
// The state of an area in use, or null.
inline AreaState* usedArea(uint32_t area) {
    AreaState* st = areaState(area);
    return st && st->inUse ? st : nullptr;
}
// The state of an area in use or whose table is being opened (its files are
// open: a driver's Open may work on it through the work-area functions, and
// key expressions run there while it builds orders), or null.
inline AreaState* workingArea(uint32_t area) {
    AreaState* st = areaState(area);
    return st && (st->inUse || st->wa.fValid) ? st : nullptr;
}

// Clears the record, side table and method table of an area (after Release).
void resetArea(AreaState& st);
// Marks an area in use or free, in step with the scans of other threads.
void setInUse(AreaState& st, bool inUse);
// Gives the area a fresh table generation (at every open).
uint32_t nextGeneration();

// The calling thread's selected area number.
inline uint32_t currentAreaNumber() { return detail::selectedArea < 1 ? 1 : detail::selectedArea; }
// Selects an area number for the calling thread; answers the previous one.
uint32_t setCurrentAreaNumber(uint32_t area);
// The first area number not in use, 0 when all are.
uint32_t firstFreeArea();
// The area in use whose alias is `alias`, 0 when none.
uint32_t areaOfAlias(rt::Symbol alias);
// Numbers of all areas in use, ascending.
std::vector<uint32_t> usedAreas();
// Numbers of the areas in use that `owner` opened (by default the calling
// thread's owner, area_owner.h), ascending.
std::vector<uint32_t> ownedUsedAreas(uint64_t owner);
std::vector<uint32_t> ownedUsedAreas();

// Runs with `area` selected on the calling thread and restores the selection.
class AreaSelection {
public:
    explicit AreaSelection(uint32_t area) : previous_(setCurrentAreaNumber(area)) {}
    ~AreaSelection() { setCurrentAreaNumber(previous_); }
    AreaSelection(const AreaSelection&) = delete;
    AreaSelection& operator=(const AreaSelection&) = delete;

private:
    uint32_t previous_;
};

// Calls a slot of the area's own method table, so that every layer's override
// runs (self-dispatch). FAILURE when the area has no table.
template <Slot S, class... A>
int dispatch(WorkArea* area, A&&... args) {
    if (!area || !area->lpMethods) return FAILURE;
    return callMethod<S>(*area->lpMethods, area, std::forward<A>(args)...);
}

// The record of a working area once its pending relation is forced: what the
// work-area functions act on.
inline WorkArea* settledRecord(AreaState& st) {
    if (st.wa.lpdbPendingRel) dispatch<Slot::ForceRel>(&st.wa);
    return &st.wa;
}

// The area's result item (never null for a record the runtime made).
rt::Usual& resultItem(WorkArea* area);

}  // namespace rdd
