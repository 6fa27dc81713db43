// The pending-byte functions by name: IPtr_AddData, IPtr_Read, IPtr_Get,
// IPtr_Move, IPtr_Pack, IPtr_Clear, over the pending-byte buffer of a connection
// (a connection or socket handle; NIL: the current connection), the one the
// frame readers keep. A returned pointer points into that buffer and stays valid
// until the buffer next changes: a caller that reads through it holds ThB
// (ThBGetLockThread) meanwhile. A connection that cannot be resolved answers the
// failure result and changes nothing.
#include <algorithm>

#include "zor40/connection/connection_table.h"
#include "zor40/connection/pending_bytes.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"

namespace zor40 {
namespace {

uint32_t slotArg(rt::Args a) {
    auto h = static_cast<ConnHandle>(ptrArg(a, 0));
    ConnectionPtr owner;
    resolveSocket(h ? h : currentConnection(), owner);
    return owner ? owner->iStackIndex : 0;
}

rt::Usual pointerValue(const uint8_t* p) { return rt::Usual::pointer(const_cast<uint8_t*>(p)); }

// Runs `op` on the buffer of argument 1's connection; `none` when there is none.
template <class Op>
rt::Usual onBuffer(rt::Args a, rt::Usual none, Op op) {
    rt::Usual result = none;
    withPendingBuffer(slotArg(a), [&](PendingBuffer& b) { result = op(b); });
    return result;
}

}  // namespace

void registerPendingByteExports() {
    const rt::Usual noPointer = rt::Usual::pointer(nullptr);
    // (connection, bytes as a pointer with a count or as a string) -> the unread count.
    exportFn("IPTR_ADDDATA", rt::Usual(0), [](rt::Args a) {
        return onBuffer(a, rt::Usual(0), [&a](PendingBuffer& b) {
            const rt::Usual& bytes = rt::arg(a, 1);
            if (bytes.isString())
                ipAddData(b, reinterpret_cast<const uint8_t*>(bytes.str().data()),
                          std::min<size_t>(bytes.str().size(), size_t(numArg(a, 2, int64_t(bytes.str().size())))));
            else
                ipAddData(b, static_cast<const uint8_t*>(ptrArg(a, 1)), size_t(std::max<long long>(numArg(a, 2), 0)));
            return rt::Usual(int32_t(ipUnread(b)));
        });
    });
    exportFn("IPTR_READ", noPointer, [noPointer](rt::Args a) {
        return onBuffer(a, noPointer, [&a](PendingBuffer& b) { return pointerValue(ipRead(b, u32Arg(a, 1))); });
    });
    exportFn("IPTR_GET", noPointer, [noPointer](rt::Args a) {
        return onBuffer(a, noPointer, [](PendingBuffer& b) { return pointerValue(ipGet(b)); });
    });
    exportFn("IPTR_MOVE", noPointer, [noPointer](rt::Args a) {
        return onBuffer(a, noPointer, [&a](PendingBuffer& b) { return pointerValue(ipMove(b, u32Arg(a, 1))); });
    });
    exportFn("IPTR_PACK", noPointer, [noPointer](rt::Args a) {
        return onBuffer(a, noPointer, [](PendingBuffer& b) {
            ipPack(b);
            return pointerValue(ipGet(b));
        });
    });
    exportFn("IPTR_CLEAR", rt::Usual(), [](rt::Args a) {
        return onBuffer(a, rt::Usual(), [](PendingBuffer& b) {
            ipClear(b);
            return rt::Usual();
        });
    });
}

}  // namespace zor40
