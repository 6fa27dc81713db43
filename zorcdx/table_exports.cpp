// By-name exports of the frame, the reading of records, the order
// descriptions, the table methods and the remote table information.
#include "zor40/wire/table_format.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/export_helpers.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/replies/record_reader.h"
#include "zorcdx/startup.h"
#include "zorcdx/table/info.h"
#include "zorcdx/table/methods.h"

namespace zorcdx::exports {
namespace {

namespace tf = zor40::table;

// A description as the server's array of it.
rt::Usual descriptionValue(const OrderDescription* d, uint32_t n, uint32_t count) {
    // A null description gives an empty rt::Usual instead of an array. Otherwise each slot is
    // filled at its index constant: n becomes the order number and count the area's order count.
    if (!d) return rt::Usual();
    rt::Array a(tf::kOrderLength);
    a[tf::kOrderNumber] = rt::Usual(int32_t(n));
    a[tf::kOrderExpression] = rt::Usual(d->cExpression);
    a[tf::kOrderName] = rt::Usual(d->cName);
    a[tf::kOrderIsCond] = rt::Usual(d->lInfo45);
    a[tf::kOrderCount] = rt::Usual(int32_t(count));
    a[tf::kOrderCondition] = rt::Usual(d->cCondition);
    a[tf::kOrderBag] = rt::Usual(d->cBagName);
    a[tf::kOrderDescending] = rt::Usual(d->lDescending);
    a[tf::kOrderCustom] = rt::Usual(d->lInfo43);
    a[tf::kOrderFullPath] = rt::Usual(d->cFullPath);
    a[tf::kOrderScopeTop] = d->uScopeTop;
    a[tf::kOrderScopeBottom] = d->uScopeBottom;
    return rt::Usual(a);
}

}  // namespace

void registerTableExports() {
    exportFn("_ZOR_READRECORDDATA", rt::Usual(), [](rt::Args a) {
        if (rdd::WorkArea* area = areaArg(a, 0)) _Zor_ReadRecordData(area);
        return rt::Usual();
    });
    exportFn("_ZORREADFIELDSEX2", rt::Usual(0), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // Without an area the call is skipped and rdd::SUCCESS is returned, so a missing area
        // reads as success.
        return rt::Usual(int32_t(area ? _zorReadFieldsEx2(area, rt::arg(a, 1).asLogic()) : rdd::SUCCESS));
    });
    exportFn("EMPTYARRAYSTREAM", rt::Usual::pointer(nullptr), [](rt::Args a) {
        uint32_t length = 0;
        // EmptyArrayStream reports the stream's length through `length`. setRef writes that length
        // back into argument 1, and the pointer itself is the result.
        uint8_t* p = EmptyArrayStream(u32Arg(a, 0), length);
        setRef(a, 1, u32Value(length));
        return rt::Usual::pointer(p);
    });
    exportFn("__READPTRVALUE", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        return area ? __ReadPtrValue(area, u32Arg(a, 1)) : rt::Usual();
    });
    exportFn("_ZOR_GETORDERINFO", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        AreaInfo* info = areaInfo(area);
        // The order lookup runs only for an area that has area information; without it the result
        // is an empty rt::Usual.
        if (!info) return rt::Usual();
        OrderDescription* d = _Zor_GetOrderInfo(area, u32Arg(a, 1), rt::arg(a, 2), rt::arg(a, 3));
        // Argument 1 serves both as the order looked up and as the number stored in the array.
        return descriptionValue(d, u32Arg(a, 1), info->nOrderCount);
    });
    exportFn("_ZOR_GETORDERINFOALL", rt::Usual(), [](rt::Args a) {
        if (rdd::WorkArea* area = areaArg(a, 0)) _Zor_GetOrderInfoAll(area, rt::arg(a, 1));
        return rt::Usual();
    });
    exportFn("__ZAPORDERINFOS", rt::Usual(), [](rt::Args a) {
        __ZapOrderInfos(areaArg(a, 0));
        return rt::Usual();
    });
    exportFn("_ZOR_CREATE", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // The area number must lie between 1 and kMaxAreas. Outside that range, or without an
        // area, nothing is created and an empty rt::Usual is returned.
        if (area && area->uiArea >= 1 && area->uiArea <= kMaxAreas) _Zor_Create(area, symbolArg(a, 1));
        return rt::Usual();
    });
    // The error code comes from argument 1, narrowed to int32.
    areaMethod("__DOERROR", [](rdd::WorkArea* area, rt::Args a) { return __DoError(area, int32_t(numArg(a, 1))); });
    areaMethod("__SETRDDERROR", [](rdd::WorkArea* area, rt::Args a) { return __SetRddError(area, rt::arg(a, 1)); });
    exportBare("RDDERRORBLOCK", [](rt::Args a) -> rt::Usual { RddErrorBlock(rt::arg(a, 0)); });
    exportFn("__RDDDISPLAYERROR", rt::Usual(), [](rt::Args a) { return __RddDisplayError(rt::arg(a, 0)); });
    exportFn("__EVAL", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        return area ? __Eval(area, rt::arg(a, 1)) : rt::Usual();
    });
    exportFn("GETINTERNALPROG", rt::Usual(0), [](rt::Args) { return rt::Usual(GetInternalProg()); });
    exportFn("LOADFUNCSPTR", rt::Usual(), [](rt::Args) {
        LoadFuncsPtr();
        return rt::Usual();
    });

    // The remote part of the table information (a new value as third argument).
    exportFn("_ZOR_INFO", rt::Usual(), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        // The remote information is read only for an area that has area information. Argument 1
        // selects the item and argument 2 carries the new value.
        return areaInfo(area) ? _Zor_Info(area, u32Arg(a, 1), rt::arg(a, 2)) : rt::Usual();
    });
    areaMethod("ZOROPENTABLE", [](rdd::WorkArea* area, rt::Args a) {
        // Argument 1 is taken as a raw pointer to the open information, so the caller must pass a
        // DbOpenInfo.
        return zorOpenTable(area, static_cast<rdd::DbOpenInfo*>(ptrArg(a, 1)));
    });
    areaMethod("ZORCREATETABLE", [](rdd::WorkArea* area, rt::Args a) {
        return zorCreateTable(area, static_cast<rdd::DbOpenInfo*>(ptrArg(a, 1)));
    });
    areaMethod("ZORCLOSE", [](rdd::WorkArea* area, rt::Args) { return zorClose(area); });
    areaMethod("ZORRELEASE", [](rdd::WorkArea* area, rt::Args) { return zorRelease(area); });
    areaMethod("ZORNEWAREA", [](rdd::WorkArea* area, rt::Args) { return zorNewArea(area); });
    exportFn("ZORFCOUNT", rt::Usual(0), [](rt::Args a) {
        uint32_t count = 0;
        // The count stays 0 when no area is given.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorFCount(area, &count);
        return u32Value(count);
    });
    exportFn("ZORFIELDINFO", rt::Usual(), [](rt::Args a) {
        rt::Usual item;
        // Arguments 1 and 2 are passed as unsigned numbers. Without an area the result is a
        // default rt::Usual.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorFieldInfo(area, u32Arg(a, 1), u32Arg(a, 2), &item);
        return item;
    });
    // One loop registers both exports. The captured flag, found by comparing the name's text,
    // picks which of the two calls the shared body makes.
    for (const char* name : {"ZORSYSNAME", "ZORALIAS"}) {
        bool sys = std::string_view(name) == "ZORSYSNAME";
        exportFn(name, rt::Usual(""), [sys](rt::Args a) {
            std::string out;
            if (rdd::WorkArea* area = areaArg(a, 0)) sys ? zorSysName(area, &out) : zorAlias(area, &out);
            return rt::Usual(out);
        });
    }
    exportFn("ZORFIELDNAME", rt::Usual(""), [](rt::Args a) {
        std::string out;
        if (rdd::WorkArea* area = areaArg(a, 0)) zorFieldName(area, u32Arg(a, 1), &out);
        return rt::Usual(out);
    });
    exportFn("ZORSTRUCTSIZE", rt::Usual(0), [](rt::Args a) {
        uint32_t size = 0;
        // The size stays 0 when no area is given.
        if (rdd::WorkArea* area = areaArg(a, 0)) zorStructSize(area, &size);
        return u32Value(size);
    });
}

}  // namespace zorcdx::exports
