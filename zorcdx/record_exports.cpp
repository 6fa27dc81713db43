// By-name exports of field values, record writes, relations, the local lock
// list, the deferred memo switch and the file streams.
#include "zorcdx/driver/streams.h"
#include "zorcdx/export_helpers.h"
#include "zorcdx/records/field_values.h"
#include "zorcdx/records/local_locks.h"
#include "zorcdx/records/relations.h"
#include "zorcdx/records/writes.h"

namespace zorcdx::exports {

void registerRecordExports() {
    exportFn("ZORGETVALUE", rt::Usual(), [](rt::Args a) {
        rt::Usual value;
        // Argument 1 is the zero-based field index. Without an area, or on failure, NIL is
        // returned.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorGetValue(area, u32Arg(a, 1), &value);
        return value;
    });
    areaMethod("ZORPUTVALUE", [](rdd::WorkArea* area, rt::Args a) { return zorPutValue(area, u32Arg(a, 1), rt::arg(a, 2)); });
    exportFn("ZORGETREC", rt::Usual::pointer(nullptr), [](rt::Args a) {
        uint8_t* buffer = nullptr;
        // Gives out the area's live record buffer as a pointer, or null without an area.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorGetRec(area, &buffer);
        return rt::Usual::pointer(buffer);
    });
    areaMethod("ZORPUTREC", [](rdd::WorkArea* area, rt::Args a) {
        const rt::Usual& image = rt::arg(a, 1);
        // A pointer image is passed on unchecked, and zorPutRec copies uiRecSize bytes from it.
        if (image.isPointer()) return zorPutRec(area, static_cast<const uint8_t*>(image.asPointer()));
        // A string shorter than the record size fails; for a longer one, only its first uiRecSize
        // bytes are copied.
        if (!image.isString() || image.str().size() < area->uiRecSize) return int(rdd::FAILURE);
        return zorPutRec(area, reinterpret_cast<const uint8_t*>(image.str().data()));
    });
    // Argument 1 is the zero-based field index and argument 2 the file name. The field value is
    // written to that file.
    areaMethod("ZORGETVALUEFILE", [](rdd::WorkArea* area, rt::Args a) { return zorGetValueFile(area, u32Arg(a, 1), textArg(a, 2)); });
    // This is the reverse of ZORGETVALUEFILE: the whole file's bytes become the field's new value.
    areaMethod("ZORPUTVALUEFILE", [](rdd::WorkArea* area, rt::Args a) { return zorPutValueFile(area, u32Arg(a, 1), textArg(a, 2)); });
    exportFn("USUALCOPYITEM", rt::Usual(), [](rt::Args a) { return UsualCopyItem(rt::arg(a, 0)); });
    areaMethod("ZORGOHOT", [](rdd::WorkArea* area, rt::Args) { return zorGoHot(area); });
    areaMethod("ZORGOCOLD", [](rdd::WorkArea* area, rt::Args) { return zorGoCold(area); });
    areaMethod("ZORFLUSH", [](rdd::WorkArea* area, rt::Args) { return zorFlush(area); });
    areaMethod("ZORAPPEND", [](rdd::WorkArea* area, rt::Args a) { return zorAppend(area, rt::arg(a, 1).asLogic()); });
    exportFn("__CANCELAPPEND", rt::Usual(), [](rt::Args a) {
        // Drops a locally pending append without any server call.
        if (rdd::WorkArea* area = areaArg(a, 0)) __CANCELAPPEND(area);
        return rt::Usual();
    });
    areaMethod("ZORDELETE", [](rdd::WorkArea* area, rt::Args) { return zorDelete(area); });
    areaMethod("ZORRECALL", [](rdd::WorkArea* area, rt::Args) { return zorRecall(area); });
    exportFn("ZORDELETED", rt::Usual(false), [](rt::Args a) {
        bool deleted = false;
        // Without an area, false is returned; otherwise zorDeleted reports the flag.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorDeleted(area, &deleted);
        return rt::Usual(deleted);
    });
    areaMethod("ZORSYNCCHILDREN", [](rdd::WorkArea* area, rt::Args) { return zorSyncChildren(area); });
    areaMethod("ZORFORCEREL", [](rdd::WorkArea* area, rt::Args) { return zorForceRel(area); });
    exportFn("LOCALRECLOCK", rt::Usual(), [](rt::Args a) {
        // Argument 1 is the flag and argument 2 the record number passed to LocalRecLock.
        if (rdd::WorkArea* area = areaArg(a, 0)) LocalRecLock(area, rt::arg(a, 1).asLogic(), numArg(a, 2));
        return rt::Usual();
    });
    exportFn("ZORDEFERBLOBGET", rt::Usual(false), [](rt::Args a) {
        DriverState& d = driver();
        // The old setting is returned, so a caller can restore it later.
        bool previous = d.deferBlobGet;
        // Only a logical argument changes the setting; anything else just reads it. When the
        // setting is on, memo reads fetch each value from the server.
        if (rt::arg(a, 0).isLogic()) d.deferBlobGet = rt::arg(a, 0).asLogic();
        return rt::Usual(previous);
    });
    exportFn("STREAM2FILE", rt::Usual(false), [](rt::Args a) {
        const rt::Usual& data = rt::arg(a, 0);
        // Data that is not a string writes an empty view to the file.
        return rt::Usual(stream2File(data.isString() ? data.str() : std::string_view(), textArg(a, 1)));
    });
    // The file's bytes come back as a string value.
    exportFn("FILE2STREAM", rt::Usual(""), [](rt::Args a) { return rt::Usual(File2Stream(textArg(a, 0))); });
}

}  // namespace zorcdx::exports
