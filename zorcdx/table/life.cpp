// zorCreateTable, zorClose, zorRelease and the small pass-through methods.
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_invoke.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/records/writes.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/remote/server_connection.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/table/methods.h"

namespace zorcdx {
namespace {

// The runtime's work area is at least this large; the release clears it.
constexpr size_t kClearedAreaBytes = 968;

}  // namespace

// A name without a backslash gets the default path in front, with a backslash added when the path
// lacks one. For example, "C:\DATA" and "CUST" become "C:\DATA\CUST".
int zorCreateTable(rdd::WorkArea* a, rdd::DbOpenInfo* oi) {
    rt::CallFrame frame("ZORCREATETABLE");
    if (!a || !oi) return rdd::FAILURE;
    zor40::ConnHandle conn = __GetConnection(nullptr);
    std::string name(oi->abName);
    if (name.find('\\') == std::string::npos) {
        std::string path(rt::trimView(rt::setDefaultPath()));
        if (!path.empty()) name = (path.back() == '\\' ? path : path + '\\') + name;
    }
    rt::Array structure;
    // The structure sent is one row per field already described in the area: name, one-character
    // type, length, decimals.
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        const rdd::FieldDesc& f = a->lpFields[i];
        structure.push_back(rt::Usual(rt::Array{rt::Usual(f.symName.name()), rt::Usual(std::string_view(f.cType, 1)),
                                                rt::Usual(int32_t(f.uiLen)), rt::Usual(int32_t(f.uiDec))}));
    }
    rt::Array reply;
    rt::Array command{rt::Usual(rt::Symbol("DBCREATE")), rt::Usual(name), rt::Usual(structure),
                      rt::Usual(driver().cDefaultRdd), rt::Usual()};
    guarded([&] { reply = zor40::remoteObjectInvoke(conn, __GetRddSpace(), command, kCallWaits); });
    // An empty reply, or one whose first element is not TRUE, means the server did not create the
    // table.
    if (reply.empty() || !reply.at(0).asLogic()) return rdd::FAILURE;
    // The area still holds its field descriptions here, so zorOpenTable requires the server's
    // field list to have the same count and overwrites the descriptions instead of adding fields.
    if (zorOpenTable(a, oi) != rdd::SUCCESS) return rdd::FAILURE;
    // The parent's Create runs only after the server table is open.
    return callParent<rdd::Slot::Create>(a, oi) == rdd::SUCCESS ? rdd::SUCCESS : rdd::FAILURE;
}

int zorClose(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORCLOSE");
    AreaInfo* info = areaInfo(a);
    // An area without driver info holds nothing remote, and closing it succeeds.
    if (!info) return rdd::SUCCESS;
    if (tracing()) {
        XQOut(std::string_view("aOrderPointers"));
        DumpPipe(info->aOrderPointers);
        XQOut(std::string_view("aRecnoPointers"));
        DumpPipe(info->aRecnoPointers);
    }
    // An area that never opened has nothing to write or close.
    if (!a->fValid) return rdd::SUCCESS;
    int result = rdd::SUCCESS;
    // A change the server refuses goes with the area, and the failure is answered.
    if (rdd::dispatch<rdd::Slot::GoCold>(a) != rdd::SUCCESS) {
        dropPendingChange(a);
        result = rdd::FAILURE;
    }
    // Each step runs even if an earlier one failed; any failure makes the whole close answer
    // FAILURE.
    if (callParent<rdd::Slot::ClearRel>(a) != rdd::SUCCESS) result = rdd::FAILURE;
    if (callParent<rdd::Slot::Close>(a) != rdd::SUCCESS) result = rdd::FAILURE;
    // The server table closes whatever failed here: its locks must not outlive
    // the area (the object's release waits for the next request).
    if (info->nZorClient != 0 && zor40::isConnected(info->pConn))
        RddRemoteObject_Invoke(info->pConn, a, rt::Array{rt::Usual(rt::Symbol("CLOSE"))}, kCallWaits);
    return result;
}

int zorRelease(rdd::WorkArea* a) {
    rt::CallFrame frame("ZORRELEASE");
    if (!a) return rdd::FAILURE;
    const uint32_t area = a->uiArea;
    AreaInfo* info = areaInfo(area);
    // An area without driver info is released by the parent alone.
    if (!info) {
        int result = callParent<rdd::Slot::Release>(a);
        dropParentMethods(area);
        return result == rdd::SUCCESS ? rdd::SUCCESS : result;
    }
    if (!lastReply(area).empty()) lastReply(area) = rt::Array();
    // The object's release is queued with its client number rather than sent now.
    if (info->nZorClient != 0) zor40::addAxitItem(info->pConn, info->nZorClient);
    int result = callParent<rdd::Slot::Release>(a);
    // The area's buffers, caches, lock list, order infos and seek buffer are freed only when the
    // parent's release succeeded; otherwise the area keeps everything.
    if (result == rdd::SUCCESS) {
        guarded([&] {
            _Zor__CacheClose(a);
            freeSkipWindow(*info);
            rt::MemFree(a->lpRecord);
            a->lpRecord = nullptr;
            rdd::clearLockList(a);
            __ZapOrderInfos(a);
            __RecSeekBufferFree(a);
        });
        // The pipes, the BLOB block and the record itself.
        freeAreaInfo(area);
        // The area info is freed first, then the start of the work area, kClearedAreaBytes long,
        // is zeroed.
        std::memset(static_cast<void*>(a), 0, kClearedAreaBytes);
    }
    // The parent's methods for this area are dropped whether or not the release succeeded.
    dropParentMethods(area);
    return result;
}

int zorFCount(rdd::WorkArea* a, uint32_t* count) {
    if (count) *count = a->uiFieldCount;
    return rdd::SUCCESS;
}

int zorFieldInfo(rdd::WorkArea* a, uint32_t field, uint32_t code, rt::Usual* item) {
    return callParent<rdd::Slot::FieldInfo>(a, field, code, item);
}

int zorSysName(rdd::WorkArea*, std::string* out) {
    if (out) *out = kSysName;
    return rdd::SUCCESS;
}

int zorAlias(rdd::WorkArea* a, std::string* out) { return callParent<rdd::Slot::Alias>(a, out); }

int zorFieldName(rdd::WorkArea* a, uint32_t field, std::string* out) {
    return callParent<rdd::Slot::FieldName>(a, field, out);
}

int zorNewArea(rdd::WorkArea* a) {
    int result = callParent<rdd::Slot::NewArea>(a);
    // A new area has a record size of 1 until an open builds its fields.
    if (result == rdd::SUCCESS) a->uiRecSize = 1;
    return result;
}

int zorStructSize(rdd::WorkArea* a, uint32_t* size) { return callParent<rdd::Slot::StructSize>(a, size); }

}  // namespace zorcdx
