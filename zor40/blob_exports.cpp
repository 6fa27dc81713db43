/*
 * Registers the exports that turn runtime arrays into binary blobs and back, resize memory from
 * the runtime allocator and dump raw bytes as hex on the trace output. Each lambda decodes its
 * arguments through the export helpers and passes the work to the value_blob functions or the
 * runtime memory calls.
 */
#include <cstring>

#include "platform/runtime/memory.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/diag/trace_out.h"
#include "zor40/wire/value_blob.h"

namespace zor40 {
namespace {

constexpr size_t kByteStreamFlushAbove = 100;

}  // namespace

void registerBlobExports() {
    exportFn("ARRAY2BIN", rt::Usual::pointer(nullptr), [](rt::Args a) {
        uint32_t len = 0;
        uint8_t* blob = array2Bin(rt::arg(a, 0).array(), len);
        // The blob's length goes back through the by-reference second argument as an unsigned
        // 32-bit value; the pointer is the result.
        setRef(a, 1, u32Value(len));
        return rt::Usual::pointer(blob);
    });
    exportFn("ARRAY2BINLEN", rt::Usual(0), [](rt::Args a) { return u32Value(blobLength(rt::arg(a, 0).array())); });
    exportFn("BIN2ARRAY", rt::Usual(), [](rt::Args a) { return bin2Array(ptrArg(a, 0)); });
    exportFn("BIN2ARRAYELEMENT", rt::Usual(),
             [](rt::Args a) { return bin2ArrayElement(ptrArg(a, 0), u32Arg(a, 1)); });
    exportFn("MEMREALLOC", rt::Usual::pointer(nullptr), [](rt::Args a) {
        void* old = ptrArg(a, 0);
        size_t size = size_t(numArg(a, 1));
        // keep is capped at the new size here and at the old block's size in the copy below, so
        // neither block is overrun. Example: size 10, keep 50 and an old block of 20 bytes copy 10
        // bytes.
        size_t keep = std::min(size_t(numArg(a, 2)), size);
        void* fresh = rt::MemAlloc(size);
        // On a failed allocation the old block is neither copied nor freed, and a null pointer is
        // answered.
        if (!fresh) {
            xqOut("MEMREALLOC  MemAlloc Fail " + std::to_string(size));
            return rt::Usual::pointer(nullptr);
        }
        if (old && keep) std::memcpy(fresh, old, std::min(keep, rt::MemSize(old)));
        rt::MemFree(old);
        return rt::Usual::pointer(fresh);
    });
    exportFn("BYTESTREAM", rt::Usual(), [](rt::Args a) {
        auto* p = static_cast<const uint8_t*>(ptrArg(a, 0));
        // A null pointer dumps nothing, whatever count is given.
        size_t n = p ? size_t(numArg(a, 1)) : 0;
        static const char kDigits[] = "0123456789ABCDEF";
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            text += kDigits[p[i] >> 4];
            text += kDigits[p[i] & 15];
            text += ' ';
            // Each byte adds three characters, so the text first passes 100 at the 34th byte (102
            // characters). Each trace line therefore holds 34 bytes, and the remainder is written
            // by the call after the loop.
            if (text.size() > kByteStreamFlushAbove) {
                xqOut(text);
                text.clear();
            }
        }
        if (!text.empty()) xqOut(text);
        return rt::Usual();
    });
}

}  // namespace zor40
