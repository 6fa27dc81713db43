// By-name exports of navigation, seeks and the seek shortcuts.
#include "zorcdx/cache/skip_cache.h"
#include "zorcdx/export_helpers.h"
#include "zorcdx/navigation/navigation.h"
#include "zorcdx/navigation/seek.h"
#include "zorcdx/navigation/seek_buffer.h"
#include "zorcdx/records/field_values.h"

namespace zorcdx::exports {
namespace {

using Flag = int (*)(rdd::WorkArea*, bool*);

// Wraps a method that reports a flag through a bool pointer. The method's return code is
// discarded, and the flag stays false when argument 0 names no area.
void flagMethod(const char* name, Flag method) {
    exportFn(name, rt::Usual(false), [method](rt::Args a) {
        bool flag = false;
        if (rdd::WorkArea* area = areaArg(a, 0)) method(area, &flag);
        return rt::Usual(flag);
    });
}

}  // namespace

void registerNavigationExports() {
    // The skip count is argument 1, narrowed to int32_t. Arguments after the area start at index 1
    // in every areaMethod here.
    areaMethod("ZORSKIP", [](rdd::WorkArea* area, rt::Args a) { return zorSkip(area, int32_t(numArg(a, 1, 1))); });
    areaMethod("ZORGOTOP", [](rdd::WorkArea* area, rt::Args) { return zorGoTop(area); });
    areaMethod("ZORGOBOTTOM", [](rdd::WorkArea* area, rt::Args) { return zorGoBottom(area); });
    areaMethod("ZORGOTO", [](rdd::WorkArea* area, rt::Args a) { return zorGoTo(area, u32Arg(a, 1)); });
    areaMethod("ZORGOTOID", [](rdd::WorkArea* area, rt::Args a) { return zorGoToId(area, rt::arg(a, 1)); });
    areaMethod("_GOTOPHANTOM", [](rdd::WorkArea* area, rt::Args) { return _GotoPhantom(area); });
    flagMethod("ZORBOF", zorBof);
    flagMethod("ZOREOF", zorEof);
    flagMethod("ZORFOUND", zorFound);
    // Without an area, the record number stays 0; otherwise zorRecno fills it in place.
    exportFn("ZORRECNO", rt::Usual(0), [](rt::Args a) {
        rt::Usual recno(0);
        if (rdd::WorkArea* area = areaArg(a, 0)) zorRecno(area, &recno);
        return recno;
    });
    // The count is converted with u32Value, so it returns as the runtime's numeric form of an
    // unsigned 32-bit value.
    exportFn("ZORRECCOUNT", rt::Usual(0), [](rt::Args a) {
        uint32_t count = 0;
        if (rdd::WorkArea* area = areaArg(a, 0)) zorReccount(area, &count);
        return u32Value(count);
    });
    exportFn("ZORRECINFO", rt::Usual(), [](rt::Args a) {
        rt::Usual value;
        if (rdd::WorkArea* area = areaArg(a, 0)) zorRecinfo(area, rt::arg(a, 1), u32Arg(a, 2), &value);
        return value;
    });
    exportFn("_ZOR_GOTO", rt::Usual(false), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // Because of the short-circuit, _Zor_Goto is never called without an area, and false is
        // returned.
        return rt::Usual(area && _Zor_Goto(area, u32Arg(a, 1)));
    });
    exportFn("_ZOR_RECORDINFO", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // Argument 1 is the info code handled by _Zor_RecordInfo (1 deleted through 6). NIL is
        // returned without an area.
        return area ? _Zor_RecordInfo(area, u32Arg(a, 1)) : rt::Usual();
    });

    areaMethod("ZORSEEKUSUAL", [](rdd::WorkArea* area, rt::Args a) {
        // The arguments after the area are the key, the soft flag and the find-last flag, in that
        // order.
        return zorSeekUsual(area, rt::arg(a, 1), rt::arg(a, 2).asLogic(), rt::arg(a, 3).asLogic());
    });
    exportFn("VALUESEEK", rt::Usual(0), [](rt::Args a) {
        // No work area is involved: argument 0 is the array to search and the result is a
        // position.
        return u32Value(ValueSeek(rt::arg(a, 0).array(), rt::arg(a, 1), rt::arg(a, 2).asLogic(), rt::arg(a, 3).asLogic()));
    });
    exportFn("__RECSEEKBUFFER", rt::Usual(false), [](rt::Args a) {
        bool found = false;
        rdd::WorkArea* area = areaArg(a, 0);
        // Without an area, the buffer is not consulted and both results stay false.
        bool served = area && __RecSeekBuffer(area, rt::arg(a, 1), rt::arg(a, 2).asLogic(), rt::arg(a, 3).asLogic(), found);
        // By-reference argument 4 is always written, and gets false whenever the seek was not
        // served from the buffer.
        setRef(a, 4, rt::Usual(found));
        return rt::Usual(served);
    });
    exportFn("__RECSEEKBUFFERADD", rt::Usual(true), [](rt::Args a) {
        // No find-last flag is passed, so the entry is stored under the default false. The add's
        // own result is ignored.
        if (rdd::WorkArea* area = areaArg(a, 0)) __RecSeekBufferAdd(area, rt::arg(a, 1), rt::arg(a, 2).asLogic());
        // TRUE is returned whether or not an entry was taken.
        return rt::Usual(true);
    });
    exportFn("__RECSEEKBUFFERINVALIDATE", rt::Usual(), [](rt::Args a) {
        // Argument 1 is the record number whose buffered entries all expire.
        if (rdd::WorkArea* area = areaArg(a, 0)) __RecSeekBufferInvalidate(area, u32Arg(a, 1));
        return rt::Usual();
    });
    exportFn("__RECSEEK", rt::Usual(false), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // Argument 1 is the key, 2 the soft flag and 3 the find-last flag. Without an area, the
        // result is false and no search runs.
        return rt::Usual(area && __RecSeek(area, rt::arg(a, 1), rt::arg(a, 2).asLogic(), rt::arg(a, 3).asLogic()));
    });
    exportFn("__FINDFIRSTREC", rt::Usual(0), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // 0 stands for no record when argument 0 names no area.
        return u32Value(area ? __FindFirstRec(area) : 0);
    });
    exportFn("__FINDLASTREC", rt::Usual(0), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        return u32Value(area ? __FindLastRec(area) : 0);
    });
}

}  // namespace zorcdx::exports
