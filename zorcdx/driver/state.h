// The driver-wide state of ZORCDX: the per-area tables (area info records,
// record caches, copies of the parent's method table, the last reply of each
// area), the driver's own method table and the runtime's error information,
// the server connection state, the private folder of the cache stores, the
// switches, and what snapshots, local opens and the extension functions keep
// (block size, keys, decoded server folders, the one-shot modify value). One
// instance per process, made on first use; like the driver it is not synchronised: the
// runtime calls the driver for an area on one thread at a time, and the
// driver-wide tables are not otherwise protected.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/win_types.h"
#include "platform/rdd/core/method_table.h"
#include "platform/runtime/array.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

inline constexpr uint32_t kMaxAreas = rdd::kMaxAreas;  // DB_MAXAREAS
inline constexpr const char* kModule = "ZORCDX";
inline constexpr const char* kDriverName = "ZORCDX";

struct CacheDescriptor;

// One entry of the connection list: a connection the driver set up.
struct ConnectionEntry {
    zor40::ConnHandle conn = nullptr;
    int32_t spaceId = 0;        // its #RDDSPACE object
    uint32_t stackIndex = 0;
};

// A table key registered for a folder on a connection (ZORCDX_SetEncryptionKey).
struct KeyEntry {
    zor40::ConnHandle conn = nullptr;
    std::string folder;
    std::string key;
};

// A server folder decoded by the server (__GetServerPath).
struct ServerPathEntry {
    zor40::ConnHandle conn = nullptr;
    std::string folder;    // as sent, upper case, with its trailing backslash
    std::string decoded;
};

struct DriverState {
    DriverState();
    ~DriverState();

    std::array<std::unique_ptr<AreaInfo>, kMaxAreas> areaInfo;
    std::array<std::unique_ptr<rdd::MethodTable>, kMaxAreas> parents;  // the parent method copy per area
    std::unique_ptr<rdd::MethodTable> driverMethods; // built by the first RDDINIT
    rdd::DbErrorInfo* runtimeErrorInfo = nullptr;
    std::array<std::unique_ptr<CacheDescriptor>, kMaxAreas> caches;
    // No area above this one has ever had a cache: the walks over every
    // area's cache (a commit asks at each one) stop here.
    uint32_t highestCacheArea = 0;
    // Element n: area n's last reply. Null (an empty array) until a call
    // keeps one: a process makes no thousand empty arrays at its start.
    std::vector<rt::Array> lastReply = std::vector<rt::Array>(kMaxAreas + 2, rt::Array::null());

    // Server connection (server_connection.h).
    bool listCreated = false;
    std::vector<ConnectionEntry> connections;
    int32_t currentSpace = 0;
    uint32_t currentConnIndex = 0;
    bool autoConnect = false;
    bool traceOn = false;
    uint32_t lastInvokeArea = 0;

    std::string tempPath;          // the private folder of the cache stores, with a trailing slash
    os::HWND serviceWindow = 0;
    std::string cDefaultRdd = "DBFCDX";
    int32_t internalProg = 0;
    std::string queryParams;       // collected for the next query open
    bool inMemoryCache = false;
    bool deferBlobGet = false;
    // The entries a skip cache's pipes hold before a record block starts
    // them again (skip_cache.cpp): room for a browse back over several
    // thousand records, small enough that a block's insertion stays cheap.
    uint32_t skipCacheEntries = 4096;
    bool started = false;          // LoadFuncsPtr ran
    uint32_t profilerStart = 0;

    // Snapshots (snapshots.h): GetFile0's block size (0 until the first read),
    // the snapshot-complete flag, and the ping result of snapshot requests (NIL
    // until the first).
    int32_t blockSize = 0;
    bool snapComplete = false;
    rt::Usual pingResult;
    // Local opens (local_opens.h): the key list and the path cache.
    std::vector<KeyEntry> keys;
    std::vector<ServerPathEntry> serverPaths;
    // The one-shot value of the next #DBMODIFY (ZORCDX_ModifyEncrypted).
    rt::Usual modifyValue;
};

DriverState& driver();
// The area info record of an area, null when it has none or the number is out of range.
AreaInfo* areaInfo(uint32_t area);
inline AreaInfo* areaInfo(const rdd::WorkArea* a) { return a ? areaInfo(a->uiArea) : nullptr; }
// The selected area when it is open and served by this driver, else null.
rdd::WorkArea* currentRemoteArea();
// The record cache of an area, null when it has none.
CacheDescriptor* cacheOf(uint32_t area);
inline CacheDescriptor* cacheOf(const rdd::WorkArea* a) { return a ? cacheOf(a->uiArea) : nullptr; }
// The area's entry of the last reply table (an empty array when none was kept).
rt::Array& lastReply(uint32_t area);
// The trace switch.
inline bool tracing() { return driver().traceOn; }
// The service window, null until the start-up made it (startup.h).
inline os::HWND serviceWindow() { return driver().serviceWindow; }

}  // namespace zorcdx
