/*
 * Registers exports that transform runtime memory blocks (compression, uncompression and the
 * pgcrypt byte scramble), plus a wait-time setter, a ping test on a frame header and a text
 * scramble. COMPRESS and UNCOMPRESS go through consumeAndReturn, which frees the input block and
 * returns a new block with its size written to the out-parameter at index 1. PGCRYPTBA leaves its
 * input alone and returns a fresh block, or the input itself when both lengths are below 2.
 */
#include <cstring>

#include "platform/runtime/memory.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/wire/blob_format.h"
#include "zor40/wire/frame_codec.h"
#include "zor40/wire/frame_format.h"
#include "zor40/session/frame_io.h"
#include "zor40/wire/pg_crypt.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

// For an empty result MemAlloc(0) is still called and the copy is skipped; whatever pointer it
// answers is returned.
uint8_t* toStaticBlock(const Bytes& b) {
    auto* p = static_cast<uint8_t*>(rt::MemAlloc(b.size()));
    if (p && !b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
}

// Both layers consume their input block: only the returned block stays valid.
rt::Usual consumeAndReturn(rt::Args a, void* input, const Bytes& out, bool ok) {
    rt::MemFree(input);
    uint8_t* p = ok ? toStaticBlock(out) : nullptr;
    // The size at index 1 is 0 whenever the returned pointer is null, including when allocation
    // fails after a successful transform.
    setRef(a, 1, u32Value(p ? uint32_t(out.size()) : 0));
    return rt::Usual::pointer(p);
}

}  // namespace

void registerFrameLayerExports() {
    exportFn("COMPRESS", rt::Usual::pointer(nullptr), [](rt::Args a) {
        auto* in = static_cast<uint8_t*>(ptrArg(a, 0));
        Bytes out;
        // A null input skips the transform, so ok stays false and the result is null with size 0.
        bool ok = in && compressFrame({in, u32Arg(a, 1)}, out);
        return consumeAndReturn(a, in, out, ok);
    });
    exportFn("UNCOMPRESS", rt::Usual::pointer(nullptr), [](rt::Args a) {
        auto* in = static_cast<uint8_t*>(ptrArg(a, 0));
        Bytes out;
        bool ok = in && uncompressFrame({in, u32Arg(a, 1)}, out);
        return consumeAndReturn(a, in, out, ok);
    });
    exportFn("PGCRYPTBA", rt::Usual::pointer(nullptr), [](rt::Args a) {
        auto* data = static_cast<uint8_t*>(ptrArg(a, 0));
        uint32_t n = u32Arg(a, 1);
        auto* key = static_cast<const char*>(ptrArg(a, 2));
        size_t m = key ? std::strlen(key) : 0;
        // When both the data length and the key length are below 2, the trace lines are written
        // and the input pointer itself is returned, not a copy.
        if (n < 2 && m < 2) {
            xqOut(std::string_view("PGCRYPTBA"));
            xqOut("nKLen " + std::to_string(m));
            xqOut("nSLen " + std::to_string(n));
            return rt::Usual::pointer(data);
        }
        // From here on the result is a new block of n bytes; with null data it is returned without
        // being filled.
        auto* out = static_cast<uint8_t*>(rt::MemAlloc(n));
        if (!out) return rt::Usual::pointer(nullptr);
        if (!data) return rt::Usual::pointer(out);
        if (pgcrypt::leavesAlone(n, m))
            std::memcpy(out, data, n);  // an empty key scrambles nothing
        else
            pgcrypt::apply(data, n, reinterpret_cast<const uint8_t*>(key), m, out);
        return rt::Usual::pointer(out);
    });
    exportFn("__SOCKETWAITTIME", rt::Usual(0),
             [](rt::Args a) { return u32Value(setSocketWaitTime(u32Arg(a, 0))); });
    exportFn("__ISDATAPING", rt::Usual(false), [](rt::Args a) {
        auto* p = static_cast<const uint8_t*>(ptrArg(a, 0));
        // A frame counts as a ping when its leading 32-bit value, read through blob::getU32, is
        // below frame::kPingBelow.
        return rt::Usual(p != nullptr && blob::getU32(p) < frame::kPingBelow);
    });
    exportFn("PGCRYPT", rt::Usual(""), [](rt::Args a) {
        std::string_view text = rt::arg(a, 0).str();
        std::string key = textArg(a, 1);
        // The key is read as a zero-terminated text.
        key.resize(std::strlen(key.c_str()));
        return rt::Usual(pgcrypt::scramble(text, key));
    });
}

}  // namespace zor40
