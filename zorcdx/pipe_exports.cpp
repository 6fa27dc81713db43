// By-name exports of the pipes and the skip cache.
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/export_helpers.h"

namespace zorcdx::exports {
namespace {

// The pointer argument is cast to Pipe* as it stands; nothing checks it.
Pipe* pipeArg(rt::Args a, size_t i) { return static_cast<Pipe*>(ptrArg(a, i)); }

}  // namespace

void registerPipeExports() {
    // Argument 0 goes to PipeAlloc, and the new pipe comes back as a pointer value.
    exportFn("PIPEALLOC", rt::Usual::pointer(nullptr), [](rt::Args a) { return rt::Usual::pointer(PipeAlloc(u32Arg(a, 0))); });
    exportFn("PIPESET", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // Arguments 1 to 4 go to PipeSet unchanged, and its pointer result is returned.
        return rt::Usual::pointer(PipeSet(pipeArg(a, 0), u32Arg(a, 1), u32Arg(a, 2), u32Arg(a, 3), u32Arg(a, 4)));
    });
    exportFn("PIPEGET", rt::Usual(0), [](rt::Args a) { return u32Value(PipeGet(pipeArg(a, 0), u32Arg(a, 1))); });
    exportFn("PIPESEEK", rt::Usual::pointer(nullptr), [](rt::Args a) {
        bool found = false;
        // Argument 1 is the value sought in the pipe; the entry pointer is returned.
        PipeEntry* e = PipeSeek(pipeArg(a, 0), u32Arg(a, 1), found);
        // The found flag goes back through by-reference argument 2.
        setRef(a, 2, rt::Usual(found));
        return rt::Usual::pointer(e);
    });
    exportFn("PIPEDEL", rt::Usual(false), [](rt::Args a) { return rt::Usual(PipeDel(pipeArg(a, 0), u32Arg(a, 1))); });
    exportFn("PIPEFREE", rt::Usual::pointer(nullptr), [](rt::Args a) { return rt::Usual::pointer(PipeFree(pipeArg(a, 0))); });
    exportFn("DUMPPIPE", rt::Usual::pointer(nullptr), [](rt::Args a) { return rt::Usual::pointer(DumpPipe(pipeArg(a, 0))); });
    exportFn("AREAPIPESET", rt::Usual::pointer(nullptr), [](rt::Args a) {
        // Without area info, a null pointer is returned and nothing is set.
        AreaInfo* info = areaInfo(areaArg(a, 0));
        if (!info) return rt::Usual::pointer(nullptr);
        AreaPipeSet(*info, u32Arg(a, 1), u32Arg(a, 2), u32Arg(a, 3), u32Arg(a, 4));
        // Instead of a status, the area's record-number pointer table is returned once it has been
        // set.
        return rt::Usual::pointer(info->aRecnoPointers);
    });
    exportFn("AREAPIPEGETRECNOPOS", rt::Usual(0), [](rt::Args a) {
        AreaInfo* info = areaInfo(areaArg(a, 0));
        // 0 is returned when argument 0 names no area with info.
        return info ? u32Value(AreaPipeGetRecnoPos(*info, u32Arg(a, 1))) : rt::Usual(0);
    });
    exportFn("AREAPIPEGETPOSRECNO", rt::Usual(0), [](rt::Args a) {
        AreaInfo* info = areaInfo(areaArg(a, 0));
        // This is the reverse lookup of the one above: a position in, a record number out, and 0
        // without area info.
        return info ? u32Value(AreaPipeGetPosRecno(*info, u32Arg(a, 1))) : rt::Usual(0);
    });
    exportFn("_ZORDISCARDSKIPCACHE", rt::Usual(), [](rt::Args a) {
        // The area and record number are passed straight through, even when areaArg finds no area.
        _ZorDiscardSkipCache(areaArg(a, 0), u32Arg(a, 1));
        return rt::Usual();
    });
    exportFn("__CHECKFORCACHE", rt::Usual(false), [](rt::Args a) {
        // The area is argument 1, not 0; argument 0 is not read here.
        rdd::WorkArea* area = areaArg(a, 1);
        AreaInfo* info = areaInfo(area);
        // Without area info, the answer is false and the cache is not checked.
        return rt::Usual(info ? __CheckForCache(*info, area, u32Arg(a, 2)) : false);
    });
    exportFn("__RECSEEKBUFFERFREE", rt::Usual(), [](rt::Args a) {
        // Frees the area's seek buffer. The seek buffer and the skip cache are freed together.
        __RecSeekBufferFree(areaArg(a, 0));
        return rt::Usual();
    });
}

}  // namespace zorcdx::exports
