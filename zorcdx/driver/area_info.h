// The per-work-area record of the remote driver (pAreaInfo): the table's
// server object and connection, its BLOB field map, the current record's BLOB
// block, the two pipes of the skip cache, the cached order descriptions, the
// seek buffer, the skip window and the states of appends and queries. One per
// work-area number, made zero by the first open of that number (_Zor_Create)
// and freed by the release. Owned by the driver-wide table (driver/state.h);
// the area's thread alone uses it.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"
#include "zorcdx/driver/pipes.h"

namespace zorcdx {

inline constexpr uint32_t kMaxOrders = 64;

// One cached order description; the strings are owned copies.
struct OrderDescription {
    std::string cExpression;
    std::string cName;
    bool lInfo45 = false;
    std::string cCondition;
    bool lDescending = false;
    std::string cBagName;
    bool lInfo43 = false;
    std::string cFullPath;
    rt::Usual uScopeTop;
    rt::Usual uScopeBottom;
};

// One seek buffer entry: the seek key and its find-last flag, the record it
// landed on, the tick up to which it may serve (0: expired) and the found flag
// of that seek. A NIL key marks a free entry.
struct SeekEntry {
    rt::Usual key;
    uint64_t keyHash = 0;  // of the key (kind and value) and the find-last flag: its place in the index
    bool last = false;
    uint32_t recno = 0;
    uint32_t expiry = 0;
    bool found = false;
    uint64_t serial = 0;   // which adding filled the entry: an age mark names it, not a later one
};

// The seek buffer: the table of entry slots, grown by 20 when no slot is
// free, and beside it what finds an entry without walking the table (a seek
// per key over a large table buffers thousands of keys within their life):
// the live entries by key hash, the free slots lowest first, and the entries
// in the order they were added, which is the order they expire in.
struct SeekBuffer {
    struct Aged {
        uint32_t slot;
        uint64_t serial;
        uint32_t expiry;
    };
    std::vector<std::unique_ptr<SeekEntry>> slots;
    std::unordered_multimap<uint64_t, uint32_t> byKey;
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> freeSlots;
    std::deque<Aged> byAge;
    uint64_t serials = 0;

    void clear() { *this = SeekBuffer(); }
};

struct AreaInfo {
    int32_t nZorClient = 0;                // the table's #RDDSERVER2 object id; 0: none
    rt::Symbol symAlias;
    std::vector<uint32_t> lpBlobFieldMap;  // per field its ordinal among the M and O fields; empty: none
    uint32_t dwDataAreaCache = 0;
    uint32_t dwCachePos = 0;               // the record number the next cache read loads
    uint32_t lAppendRecno = 0;
    uint32_t nCacheMode = 0;
    uint32_t nBlobFields = 0;
    rdd::WorkArea* lpArea = nullptr;
    uint8_t* hbCurrentBlob = nullptr;      // value blob of the current record's BLOB values (static memory)
    uint32_t dwCurrentBlobLen = 0;
    Pipe* aOrderPointers = nullptr;        // record number -> position
    Pipe* aRecnoPointers = nullptr;        // position -> record number
    // Where the last look-up by position ended in aRecnoPointers: skips and
    // blocks read neighbouring positions (PipeSeekNear).
    mutable uint32_t recnoPipeNear = 0;
    struct {
        std::vector<PipeEntry> byRecno, byPosition;
        PipeMergeScratch merge;
    } pipeScratch;                         // kept between blocks: merging one allocates nothing
    zor40::ConnHandle pConn = nullptr;
    std::array<std::unique_ptr<OrderDescription>, kMaxOrders> lpOrderInfo;  // entry n-1 describes order n
    uint32_t nCurrentOrder = 0;
    uint32_t nOrderCount = 0;
    // Per order (entry n-1) the type letter of its keys as the server told it;
    // 0 until asked. Kept apart from the descriptions, which scopes drop.
    std::array<char, kMaxOrders> cKeyTypes{};
    rt::Symbol symTableInfo;               // Info 24
    uint32_t dwTableInfo = 0;              // Info 39
    bool lTableAnsi = false;               // Info 25
    SeekBuffer lpSeekBuffer;               // dwSeekBufferCount = its table's length
    // How the area's last call through RddRemoteObject_Invoke ended: no answer
    // (the request failed or the server answered an error), and the error it raised.
    bool lastCallFailed = false;
    rt::Usual lastCallError;
    rt::Usual aSkipWindow;                 // {{recno, key}, {recno, key}}, NIL when none
    // The last skip window a reply brought, as its bytes and as read: the next
    // reply's is most often the same, and is then not read again.
    std::string skipWindowBytes;
    rt::Usual skipWindowRead;
    uint32_t dwSkipWindowExpiry = 0;
    std::string cSnapshotFile;
    bool lGoTopReload = false;
    bool lServerAppend = false;
    uint32_t nQryRefreshState = 0;
    uint32_t nAppendState = 0;
    // Per field (by 0-based index): written since the record went hot. Only
    // these travel with the commit; the others stay on the server as they are.
    std::vector<bool> writtenFields;
    // The runtime's SET DELETED when the last reply was applied: what the
    // server showed as visible may differ once it changed.
    bool lDeletedSeen = false;
    // The progress block of the last order condition: the server builds the tag
    // at the next order creation, whose progress events run it (used once).
    rt::Usual uOrderProgress;
    // A filter given as a codeblock alone: the server runs texts only, so the
    // area applies the block as it moves (NIL: none).
    rt::Usual uClientFilter;

    uint32_t dwSeekBufferCount() const { return uint32_t(lpSeekBuffer.slots.size()); }
};

}  // namespace zorcdx
