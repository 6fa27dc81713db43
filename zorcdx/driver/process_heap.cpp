// Blocks of the process heap, with the log and trace lines of their failures.
#include <algorithm>
#include <cstring>

#include "platform/os/heap.h"
#include "platform/os/last_error.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/item.h"
#include "zor40/diag/value_text.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// The heap handle is fetched once, on first use, and then reused.
os::HANDLE processHeap() {
    static const os::HANDLE heap = os::GetProcessHeap();
    return heap;
}

std::string pointerText(const void* p) { return zor40::valueText(rt::Usual::pointer(const_cast<void*>(p))); }

}  // namespace

// New blocks are zero-filled.
void* hp_MemAlloc(size_t size) { return os::HeapAlloc(processHeap(), os::HEAP_ZERO_MEMORY, size); }

// Null does nothing. When HeapFree fails, the failure is traced and the pointer is answered, so a
// non-null result means the block is still allocated.
void* hp_MemFree(void* p) {
    if (!p) return nullptr;
    if (os::HeapFree(processHeap(), 0, p)) return nullptr;
    XQOut("HeapFree " + pointerText(p) + " Error : " + std::to_string(os::GetLastError()) + " " + rt::ProcName(0) + " " +
          std::to_string(rt::ProcLine(0)));
    return p;
}

// A newSize of 0 answers null and leaves p as it is. A null p takes a fresh block and logs the
// call. On failure the heap is compacted and the resize retried. If that also fails, a new block
// is allocated, the contents copied and the old block freed. When every step fails, p itself is
// answered, so the caller keeps its old block.
void* hp_MemRealloc(void* p, size_t newSize, size_t oldSize) {
    if (newSize == 0) return nullptr;
    os::HANDLE heap = processHeap();
    if (!p) {
        AddLog(rt::Usual("HP_MEMREALLOC null old pointer"));
        return os::HeapAlloc(heap, os::HEAP_ZERO_MEMORY, newSize);
    }
    if (void* moved = os::HeapReAlloc(heap, os::HEAP_ZERO_MEMORY, p, newSize)) return moved;
    // Each attempt is appended to this text, and the whole story is written as one log line.
    std::string text = "HP_MEMREALLOC fail new=" + std::to_string(newSize) + " old=" + std::to_string(oldSize);
    size_t compact = os::HeapCompact(heap, 0);
    text += "...HeapCompact=" + std::to_string(compact);
    if (compact == 0) text += "...Error=" + std::to_string(os::GetLastError());
    void* retry = os::HeapReAlloc(heap, os::HEAP_ZERO_MEMORY, p, newSize);
    text += "...Retry=" + pointerText(retry);
    if (retry) {
        AddLog(rt::Usual(text));
        return retry;
    }
    text += "...Error=" + std::to_string(os::GetLastError());
    bool valid = os::HeapValidate(heap, 0, p);
    text += "...HeapValidate=" + std::string(valid ? ".T." : ".F.");
    void* fresh = os::HeapAlloc(heap, os::HEAP_ZERO_MEMORY, newSize);
    if (!fresh) {
        AddLog(rt::Usual(text + "...hNew = null"));
        return p;
    }
    AddLog(rt::Usual(text + "...Newly allocated=" + pointerText(fresh)));
    XQOut(" lValid=" + std::string(valid ? ".T." : ".F.") + " " + pointerText(p) + " old=" + std::to_string(oldSize));
    // A smaller block takes only what fits of the old contents.
    std::memcpy(fresh, p, std::min(oldSize, newSize));
    XQOut(std::string_view(" free"));
    // A failed free is only traced, and the new block is answered anyway.
    if (hp_MemFree(p)) XQOut(std::string_view("...old free KO! "));
    return fresh;
}

// A length of 0 passes null instead of the text pointer.
rt::Usual* MyItemPutCL(rt::Usual* item, const char* text, size_t length) {
    return rt::ItemPutCL(item, length > 0 ? text : nullptr, length);
}

// A null item answers null. Two NILs leave the item untouched. A kind not listed is traced by its
// number and answers null.
rt::Usual* ItemCopyUsual(rt::Usual* item, const rt::Usual& value) {
    if (!item) return nullptr;
    if (item->isNil() && value.isNil()) return item;
    switch (value.kind()) {
        case rt::Kind::String: return MyItemPutCL(item, value.str().data(), value.str().size());
        case rt::Kind::Integer: return rt::ItemPutNL(item, value.asInt());
        case rt::Kind::Float: return rt::ItemPutND(item, value.asDouble());
        case rt::Kind::Date: return rt::ItemPutDL(item, value.asDate());
        case rt::Kind::Logic: return rt::ItemPutL(item, value.asLogic());
        case rt::Kind::Nil: return rt::ItemPutNil(item);
        case rt::Kind::Array: *item = value; return item;
        default: XQOut(std::to_string(int(value.kind()))); return nullptr;
    }
}

}  // namespace zorcdx
