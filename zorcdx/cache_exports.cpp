// By-name exports of the record cache: the dispatchers and both stores' variants.
#include <memory>
#include <vector>

#include "platform/runtime/memory.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/export_helpers.h"

namespace zorcdx::exports {
namespace {

// A record image: a text of the area's record size, or a pointer to one.
const uint8_t* imageArg(rt::Args a, size_t i, const rdd::WorkArea* area) {
    // A pointer argument is taken as it is, unchecked. A string is used only if it holds at least
    // a whole record (uiRecSize bytes); otherwise nullptr makes the caller skip the call.
    const rt::Usual& v = rt::arg(a, i);
    if (v.isPointer()) return static_cast<const uint8_t*>(v.asPointer());
    if (v.isString() && area && v.str().size() >= area->uiRecSize) return reinterpret_cast<const uint8_t*>(v.str().data());
    return nullptr;
}

using StoreRaw = void (*)(rdd::WorkArea*, uint32_t, const uint8_t*, bool, bool, bool);
using BlobRaw = void (*)(rdd::WorkArea*, uint32_t, const uint8_t*, uint32_t);
using AreaOnly = void (*)(rdd::WorkArea*);
using AreaCount = void (*)(rdd::WorkArea*, uint32_t);
using Preview = PreviewRecord* (*)(rdd::WorkArea*, uint32_t);
using Alloc = bool (*)(rdd::WorkArea*, std::string_view, uint32_t);
using Zap = void (*)(uint32_t);

template <class Fn>
void family(const char* base, Fn dispatcher, Fn memory, Fn file, auto make) {
    make(base, dispatcher);
    // The prefixed name is a temporary destroyed at the end of this statement, which is why every
    // make lambda passes its name through keep().
    make((std::string("MEM") + base).c_str(), memory);
    make((std::string("FILE") + base).c_str(), file);
}

// Names outlive registration: kept here for the frames that name them.
const char* keep(const std::string& name) {
    // Each name lives in its own heap string, so its c_str stays put when the vector reallocates;
    // nothing is ever removed, and a name kept twice is stored twice.
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(name));
    return names.back()->c_str();
}

}  // namespace

void registerCacheExports() {
    exportFn("_ZOR_CREATECACHE", rt::Usual(0),
             [](rt::Args a) { return u32Value(_Zor_CreateCache(areaArg(a, 0), symbolArg(a, 1))); });
    family<Alloc>("_ZOR__CACHEALLOC", _Zor__CacheAlloc, mem_Zor__CacheAlloc, file_Zor__CacheAlloc,
                  [](const char* name, Alloc fn) {
                      exportFn(keep(name), rt::Usual(false), [fn](rt::Args a) {
                          return rt::Usual(fn(areaArg(a, 0), textArg(a, 1), u32Arg(a, 2)));
                      });
                  });
    // Unlike the area-only exports, this one and the later single exports hand whatever areaArg
    // returns, null included, to the callee.
    exportFn("__CACHEFIT", rt::Usual(), [](rt::Args a) {
        __CacheFit(areaArg(a, 0), u32Arg(a, 1));
        return rt::Usual();
    });
    auto areaOnly = [](const char* name, AreaOnly fn) {
        exportFn(keep(name), rt::Usual(), [fn](rt::Args a) {
            // A missing area skips the call, and the export answers NIL.
            if (rdd::WorkArea* area = areaArg(a, 0)) fn(area);
            return rt::Usual();
        });
    };
    family<AreaOnly>("_ZOR__CACHESTORE", _Zor__CacheStore, mem_Zor__CacheStore, file_Zor__CacheStore, areaOnly);
    family<AreaOnly>("_ZOR__CACHEREAD", _Zor__CacheRead, mem_Zor__CacheRead, file_Zor__CacheRead, areaOnly);
    family<AreaOnly>("_ZOR__CACHECLOSE", _Zor__CacheClose, mem_Zor__CacheClose, file_Zor__CacheClose, areaOnly);
    family<StoreRaw>("_ZOR__CACHESTORERAW", _Zor__CacheStoreRaw, mem_Zor__CacheStoreRaw, file_Zor__CacheStoreRaw,
                     [](const char* name, StoreRaw fn) {
                         exportFn(keep(name), rt::Usual(), [fn](rt::Args a) {
                             rdd::WorkArea* area = areaArg(a, 0);
                             const uint8_t* image = imageArg(a, 2, area);
                             // Arguments run area, record number, image, then the eof, bof and
                             // deleted flags, matching StoreRaw; nothing is stored unless both the
                             // area and a usable image are present.
                             if (area && image)
                                 fn(area, u32Arg(a, 1), image, rt::arg(a, 3).asLogic(), rt::arg(a, 4).asLogic(),
                                    rt::arg(a, 5).asLogic());
                             return rt::Usual();
                         });
                     });
    family<AreaCount>("_ZOR__BLOBSTORE", _Zor__BLOBStore, mem_Zor__BLOBStore, file_Zor__BLOBStore,
                      [](const char* name, AreaCount fn) {
                          exportFn(keep(name), rt::Usual(), [fn](rt::Args a) {
                              if (rdd::WorkArea* area = areaArg(a, 0)) fn(area, u32Arg(a, 1));
                              return rt::Usual();
                          });
                      });
    family<BlobRaw>("_ZOR__BLOBSTORERAW", _Zor__BLOBStoreRaw, mem_Zor__BLOBStoreRaw, file_Zor__BLOBStoreRaw,
                    [](const char* name, BlobRaw fn) {
                        exportFn(keep(name), rt::Usual(), [fn](rt::Args a) {
                            rdd::WorkArea* area = areaArg(a, 0);
                            const rt::Usual& data = rt::arg(a, 2);
                            uint32_t length = u32Arg(a, 1);
                            // The BLOB data may be a pointer, taken unchecked, or a string of at
                            // least `length` bytes; a shorter string gives nullptr and the call is
                            // skipped. The fourth argument is passed as n.
                            const uint8_t* bytes = data.isPointer() ? static_cast<const uint8_t*>(data.asPointer())
                                                   : data.isString() && data.str().size() >= length
                                                       ? reinterpret_cast<const uint8_t*>(data.str().data())
                                                       : nullptr;
                            if (area && bytes) fn(area, length, bytes, u32Arg(a, 3));
                            return rt::Usual();
                        });
                    });
    family<Preview>("_ZOR__CACHEPREVIEW", _Zor__CachePreview, mem_Zor__CachePreview, file_Zor__CachePreview,
                    [](const char* name, Preview fn) {
                        exportFn(keep(name), rt::Usual::pointer(nullptr), [fn](rt::Args a) {
                            rdd::WorkArea* area = areaArg(a, 0);
                            // The preview comes back as a raw pointer for the caller to free;
                            // without an area the answer is a null pointer.
                            return rt::Usual::pointer(area ? fn(area, u32Arg(a, 1)) : nullptr);
                        });
                    });
    family<Zap>("_ZORZAPCACHE", _ZorZapCache, mem_ZorZapCache, file_ZorZapCache, [](const char* name, Zap fn) {
        exportFn(keep(name), rt::Usual(), [fn](rt::Args a) {
            // Zap works by area number, not by work area, so there is nothing to null-check.
            fn(u32Arg(a, 0));
            return rt::Usual();
        });
    });
    // _ZOR__INCACHE and _ZOR__SEEKCACHE exist only as dispatchers, with no MEM or FILE variants.
    exportFn("_ZOR__INCACHE", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(_Zor__InCache(areaArg(a, 0), u32Arg(a, 1))); });
    exportFn("_ZOR__SEEKCACHE", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(_Zor__SeekCache(areaArg(a, 0), u32Arg(a, 1))); });
    exportFn("__VALIDATEBUFF", rt::Usual(), [](rt::Args a) {
        __ValidateBuff(areaArg(a, 0), rt::arg(a, 1).asLogic());
        return rt::Usual();
    });
    exportFn("__REMOVEFROMCACHE", rt::Usual(), [](rt::Args a) {
        __RemoveFromCache(areaArg(a, 0), u32Arg(a, 1));
        return rt::Usual();
    });
    exportFn("__INVALIDATECACHEDBUFF", rt::Usual(), [](rt::Args a) {
        if (rdd::WorkArea* area = areaArg(a, 0)) __InvalidateCachedBuff(area);
        return rt::Usual();
    });
    exportFn("_ZOR_ZAPSHAREDCACHE", rt::Usual(), [](rt::Args a) {
        // The shared zap is keyed by the table's symbol rather than by an area.
        _Zor_ZapSharedCache(symbolArg(a, 0));
        return rt::Usual();
    });
}

}  // namespace zorcdx::exports
