// The local driver's state. Per work area (1 to 1023): `_LUM_AREA`, the record
// of what the driver knows about the area's table, and the area's super table,
// the copy of the parent's method table through which every method calls its
// parent. Module-wide: the table key and the encrypted and lock-tracking flags
// as the last Open or Create left them (per owner, area_owner.h), and the
// verified-table list (per process).
//
// The state belongs to the module; callers get pointers into it, valid until
// the area is released. One thread works on an area at a time; the list of each
// owner's areas and the verified-table list are locked, as owners open and
// close areas on threads of their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rdd/core/method_table.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

// _LUM_AREA. The members keep their names; each holds what its
// comment says and is set by Create and Open unless noted.
struct LumArea {
    uint32_t UIFLDINS = 0;           // 1-based column of __ROW_INS, 0 when absent
    uint32_t UIFLDUPD = 0;           // column of __ROW_UPD
    uint32_t UIFLDUID = 0;           // column of __ROW_UID
    uint32_t UIFLDLOCK = 0;          // column of __ROW_LOCK (Open only)
    bool LAUTOUPDATEFIELDS = false;  // the driver keeps the hidden columns itself
    bool LCHECKROWIDCOUNTER = false; // the row-id health check passed in this area
    bool LSUSPENDCOLD = false;       // reset by Create and Open; nothing reads it
    uint32_t UIFLDGUID = 0;          // column of __ROW_GUID
    rt::Usual ABTRIGGEREDIT;         // compiled trigger scripts (RAVURIRI objects) or NIL
    rt::Usual ABTRIGGERDELETE;
    rt::Usual ABTRIGGERNEW;
    rt::Usual ABTRIGGERAFTEREDIT;
    rt::Usual ABTRIGGERAFTERDELETE;
    rt::Usual ABTRIGGERAFTERNEW;
    int32_t LRECYCLEDELETED = 0;     // deleted-row recycling: 0, 1 or 2
    bool LTRACKRECLOCKS = false;     // declared only: lock tracking follows the module flag
    uint32_t LDECRYPTEDREC = 0;      // record number of the deciphered copy, 0 when none
    std::vector<uint8_t> LPDECRYPTEDREC;  // the deciphered copy of the record buffer
    std::string LPENCKEY;            // the table key in use
    bool LISENCRYPTED = false;       // the table's records are enciphered
    bool LINAPPEND = false;          // the parent's Append is running
    bool LDELETEFILES = false;       // Release deletes the table's files
    std::string CTABLEEXT;           // the table extension handed to Create or Open
    int32_t LLASTREADREC = 0;        // declared only

    // Beyond the record: what keeps the deciphered copy honest and the locks counted.
    uint64_t decryptedLoads = 0;     // the area's record-load count when the copy was made
    uint32_t decryptedGeneration = 0;
    uint32_t counterLocks = 0;       // depth of the header counter lock this area holds
    std::string redirectFolder;      // folder of the ".VTB" file the table was opened through
    std::string keystreamKey;        // the key and length the cached table-key stream is for
    std::vector<uint8_t> keystream;
    uint64_t owner = 0;              // who opened the area (area_owner.h): 0 the process

    bool hasCopy() const { return LDECRYPTEDREC != 0 && !LPDECRYPTEDREC.empty(); }
    void dropCopy() {
        LDECRYPTEDREC = 0;
        LPDECRYPTEDREC.clear();
    }
};

// The state of an area, null when the driver has none for it.
LumArea* lumArea(const rdd::WorkArea* area);
LumArea* lumArea(uint32_t area);
// A fresh state for the area (replacing any earlier one), owned by the calling
// thread's owner; null outside 1..1023.
LumArea* resetLumArea(uint32_t area);
void dropLumArea(uint32_t area);
// The areas with a state of the calling thread's owner, lowest first. Another
// owner's areas are another thread's: they are never listed here.
std::vector<uint32_t> ownedAreas();

// The parent's methods of an area, captured by RDDINIT.
int captureSuperTable(uint32_t area, const rdd::MethodTable& handed);
const rdd::MethodTable* superTable(uint32_t area);
void dropSuperTable(uint32_t area);

// The parent's method of slot S for the area; FAILURE when there is none.
template <rdd::Slot S, class... A>
int parent(rdd::WorkArea* area, A&&... args) {
    const rdd::MethodTable* t = area ? superTable(area->uiArea) : nullptr;
    return t ? rdd::callMethod<S>(*t, area, std::forward<A>(args)...) : rdd::FAILURE;
}

// Module-wide values, as the last Open or Create left them: the process's in a
// client program, each owner's own in a host of several (area_owner.h).
struct ModuleState {
    std::string key;          // "LUMCDX_ENCRYPTKEY" as last read by Create or Open
    bool encrypted = false;   // the module key was not empty then (SetEncrypted)
    bool trackLocks = false;  // TrackRecordLocks=1 in the settings file of the last Open
};
ModuleState& moduleState();

// Reads "LUMCDX_ENCRYPTKEY" into the module key and flag.
void readModuleKey();
// The verified-table list: table file names (as the work-area record holds
// them) whose health check passed, with the number of areas that have them
// open; process-wide and locked. The open count of a table, 0 when absent.
int32_t verifiedOpenCount(std::string_view table);
// Counts one area more when the table is listed; false when it is not.
bool addVerifiedIfListed(std::string_view table);
void addVerified(std::string_view table);
// Counts one area less; the entry goes at 0.
void releaseVerified(std::string_view table);
void removeVerified(std::string_view table);

}  // namespace lumcdx::driver
