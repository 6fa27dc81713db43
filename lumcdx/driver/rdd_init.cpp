// The driver frame: RDDINIT, the installed methods, SysName and the wrappers of
// the parent slots that the driver calls without installing them.
#include <array>
#include <mutex>
#include <string>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/driver.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/support.h"
#include "platform/rdd/core/driver_registry.h"

namespace lumcdx::driver {
namespace {

// The parent drivers are loaded and initialized in this order, and kParentFailures holds the trace
// line for each one at the same index.
constexpr std::array<const char*, 3> kParentFiles = {"CAVODBF.RDD", "_DBFCDX.RDD", "DBFCDX.RDD"};
constexpr std::array<const char*, 3> kParentFailures = {":: Fail on CAVODBF init ", ":: Fail on _DBFCDX.RDD init ",
                                                        ":: Fail on DBFCDX.RDD init "};

// Builds the slots this driver fills itself. RDDINIT lays this table over the parents' table with
// RddInherit, and ownMethods builds it only once.
rdd::MethodTable makeOwnTable() {
    using rdd::Slot;
    rdd::MethodTable t{};
    t.set<Slot::Skip>(lumSkip);
    t.set<Slot::Append>(lumAppend);
    t.set<Slot::DeleteRecord>(lumDelete);
    t.set<Slot::Deleted>(lumDeleted);
    t.set<Slot::GetRec>(lumGetRec);
    t.set<Slot::GetValue>(lumGetValue);
    t.set<Slot::GoCold>(lumGoCold);
    t.set<Slot::PutRec>(lumPutRec);
    t.set<Slot::PutValue>(lumPutValue);
    t.set<Slot::Recall>(lumRecall);
    t.set<Slot::Reccount>(lumReccount);
    t.set<Slot::Recinfo>(lumRecinfo);
    t.set<Slot::Close>(lumClose);
    t.set<Slot::Create>(lumCreate);
    t.set<Slot::Info>(lumINFO);
    t.set<Slot::Open>(lumOpen);
    t.set<Slot::Release>(lumRelease);
    t.set<Slot::SysName>(lumSysName);
    t.set<Slot::Zap>(lumZap);
    t.set<Slot::Pack>(lumPack);
    t.set<Slot::OrderListAdd>(lumOrderListAdd);
    t.set<Slot::OrderListFocus>(lumOrderListFocus);
    t.set<Slot::Lock>(lumLock);
    t.set<Slot::Unlock>(lumUnlock);
    t.set<Slot::WriteDBHeader>(lumWriteDBHeader);
    return t;
}

// The parents' entry points, looked up once per process (again after a miss).
const std::array<rdd::RddInitFn, 3>* parentInits() {
    // These function statics are guarded by the mutex. loaded turns true only after all three
    // loads succeed, so after a miss the next call tries every file again from the first.
    static std::mutex mu;
    static std::array<rdd::RddInitFn, 3> inits{};
    static bool loaded = false;
    std::lock_guard lk(mu);
    if (!loaded) {
        for (size_t i = 0; i < kParentFiles.size(); ++i) {
            inits[i] = rdd::loadDriver(kParentFiles[i]);
            if (!inits[i]) {
                traceText(std::string(":: LUMCDX parent driver not available ") + kParentFiles[i]);
                // Answers nullptr at the first driver that cannot be loaded. Entries loaded before
                // it stay in inits but are not handed out until a later call loads all three.
                return nullptr;
            }
        }
        loaded = true;
    }
    return &inits;
}

// Runs the parents' init functions in order on the same table and stops at the first one that does
// not answer SUCCESS.
int installParents(void* arg1, rdd::MethodTable* table, void* arg3, uint32_t area, rdd::DbErrorInfo* err) {
    traceText(":: LUMCDX Initialize Super Drivers ");
    const auto* inits = parentInits();
    if (!inits) return rdd::FAILURE;
    for (size_t i = 0; i < inits->size(); ++i) {
        // From the second parent on, the third argument's pointer value is traced before the call.
        if (i > 0) traceWith([&] { return std::to_string(reinterpret_cast<uintptr_t>(arg3)); });
        if ((*inits)[i](arg1, table, arg3, area, err) != rdd::SUCCESS) {
            traceText(kParentFailures[i]);
            return rdd::FAILURE;
        }
    }
    return rdd::SUCCESS;
}

}  // namespace

const rdd::MethodTable& ownMethods() {
    static const rdd::MethodTable own = makeOwnTable();
    return own;
}

int RDDINIT(void* arg1, rdd::MethodTable* table, void* arg3, uint32_t area, rdd::DbErrorInfo* errorInfo) {
    if (!table) return rdd::FAILURE;
    // Work areas are numbered 1 to kMaxAreas; 0 or anything higher is refused before the table is
    // touched.
    if (area < 1 || area > rdd::kMaxAreas) {
        traceText(":: LUMCDX RDDINIT work area out of range " + std::to_string(area));
        return rdd::FAILURE;
    }
    // The parents are installed only while the WhoCares slot is still empty; a table that already
    // has it goes straight on to the capture.
    if (!table->filled(rdd::Slot::WhoCares) && installParents(arg1, table, arg3, area, errorInfo) != rdd::SUCCESS)
        return rdd::FAILURE;
    // The table as the parents left it is kept for this area before RddInherit writes this
    // driver's methods into it.
    if (captureSuperTable(area, *table) != rdd::SUCCESS) return rdd::FAILURE;
    int result = rdd::RddInherit(table, table, &ownMethods(), rdd::kSlotCount);
    // The area's driver state is reset after the inherit, and RddInherit's result is answered
    // either way.
    resetLumArea(area);
    return result;
}

int lumSysName(rdd::WorkArea*, std::string* buffer) {
    // With a null buffer the name goes into the local scratch string and is dropped, and the call
    // still answers SUCCESS.
    std::string scratch;
    (buffer ? *buffer : scratch) = kDriverName;
    return rdd::SUCCESS;
}

// lumGoto is not in the own table; reuseDeletedRow calls it to return to the row it noted.
int lumGoto(rdd::WorkArea* area, uint32_t recno) { return parent<rdd::Slot::GoTo>(area, recno); }

int lumNewArea(rdd::WorkArea* area) { return parent<rdd::Slot::NewArea>(area); }

int lumReadDBHeader(rdd::WorkArea* area) { return parent<rdd::Slot::ReadDBHeader>(area); }

int lumError(rdd::WorkArea* area, rdd::DbErrorInfo* info, int32_t x) { return parent<rdd::Slot::Error>(area, info, x); }

}  // namespace lumcdx::driver
