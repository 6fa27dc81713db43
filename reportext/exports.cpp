// The 54 exports by name (module "ReportExt"), registered when the library loads.
// XQOut is the library's own trace and is not among them.
#include <mutex>

#include "platform/res/resource_library.h"
#include "platform/runtime/exported_function.h"
#include "reportext/report_ext.h"

namespace reportext {
namespace {

using rt::Args;
using rt::arg;

// Hands each name and lambda to rt::registerExported under kModule; every lambda takes the call's
// Args and answers a Usual, so plain C++ results are wrapped below.
template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerExported(kModule, name, fn);
}

// Called only through registerReportExt's call_once, so the resource library, the module and the
// exports below are registered once per process, in that order.
void registerAll() {
    res::registerResourceLibrary();
    rt::registerModule(kModule, 1, 0);
    // The library, the designer and the host.
    exportFunction("rpFunctionList", [](Args) { return rpFunctionList(); });
    // CAPaintIsLoaded, RpGoTop, IsHtmlValid and CRLF answer plain C++ values, which are wrapped in
    // Usual here.
    exportFunction("CAPaintIsLoaded", [](Args) { return Usual(CAPaintIsLoaded()); });
    exportFunction("RpGoTop", [](Args a) { return Usual(RpGoTop(arg(a, 0))); });
    // RpStampaHtml answers nothing, so the export answers NIL.
    exportFunction("RpStampaHtml", [](Args) { RpStampaHtml(); return Usual(); });
    exportFunction("DatiAzienda", [](Args) { return DatiAzienda(); });
    exportFunction("RpGetEnumItemName", [](Args a) { return RpGetEnumItemName(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("ArrayAppend", [](Args a) { return ArrayAppend(arg(a, 0), arg(a, 1)); });
    // _Fg must be callable by name because LookUpTable compiles column texts such as "{|| {
    // _Fg(1), _Fg(2)} }", with one _Fg call per field column.
    exportFunction("_Fg", [](Args a) { return _Fg(arg(a, 0)); });
    // Table look-ups and files.
    exportFunction("LookUpTable", [](Args a) {
        // The seven arguments, in order: area, column list, row limit, seek key or "=" filter,
        // while condition, unique flag and start record.
        return LookUpTable(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
    });
    exportFunction("DBREADFROM", [](Args a) {
        return DBREADFROM(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5));
    });
    // RpDbGet's third argument reaches DBREADFROM as lUnique, where readLocal compiles a non-empty
    // text into a filter and reads as not unique.
    exportFunction("RpDbGet", [](Args a) { return RpDbGet(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("RpDbArea", [](Args a) { return RpDbArea(arg(a, 0)); });
    exportFunction("rpFieldGetAlias", [](Args a) { return rpFieldGetAlias(arg(a, 0), arg(a, 1)); });
    exportFunction("RpReadFile", [](Args a) { return RpReadFile(arg(a, 0)); });
    exportFunction("BlobFromFile", [](Args a) { return BlobFromFile(arg(a, 0)); });
    // Images and signatures.
    exportFunction("BlobSave", [](Args a) { return BlobSave(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("BlobSaveCache", [](Args a) { return BlobSaveCache(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("BlobClearCache", [](Args a) { return BlobClearCache(arg(a, 0)); });
    exportFunction("Firma2Bitmap", [](Args a) { return Firma2Bitmap(arg(a, 0), arg(a, 1)); });
    exportFunction("Firma2BitmapCache", [](Args a) { return Firma2BitmapCache(arg(a, 0), arg(a, 1)); });
    exportFunction("FirmaClearCache", [](Args a) { return FirmaClearCache(arg(a, 0)); });
    exportFunction("AttributoFirma", [](Args a) { return AttributoFirma(arg(a, 0), arg(a, 1)); });
    exportFunction("Azienda_Logo", [](Args) { return Azienda_Logo(); });
    exportFunction("IsHtmlValid", [](Args a) { return Usual(IsHtmlValid(arg(a, 0))); });
    exportFunction("FabGetTempFile", [](Args a) {
        // cName comes back by reference.
        Usual name = arg(a, 0);
        bool made = FabGetTempFile(name, arg(a, 1));
        // The possibly changed name goes back into the caller's first argument only when the file
        // was made, and a call with no arguments writes nothing back.
        if (made && !a.empty()) a[0] = name;
        return Usual(made);
    });
    // Bar codes.
    exportFunction("ConvertiEAN", [](Args a) { return ConvertiEAN(arg(a, 0)); });
    // Unlike ConvertiEAN, these two take the argument's text untrimmed and with no length check;
    // NumtoBinary8 cuts it at 255 characters, and NumtoBinary13 reads positions 0 to 12, counting
    // non-digits and missing characters as 0.
    exportFunction("NumtoBinary8", [](Args a) { return Usual(NumtoBinary8(arg(a, 0).str())); });
    exportFunction("NumtoBinary13", [](Args a) { return Usual(NumtoBinary13(arg(a, 0).str())); });
    exportFunction("GeneraQR", [](Args a) { return GeneraQR(arg(a, 0), arg(a, 1), arg(a, 2)); });
    // Numbers, times and texts.
    exportFunction("Valuta", [](Args a) { return Valuta(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("ValutaFlex", [](Args a) { return ValutaFlex(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("NumeroLettere", [](Args a) { return NumeroLettere(arg(a, 0), arg(a, 1)); });
    exportFunction("AggiungiIVA", [](Args a) { return AggiungiIVA(arg(a, 0), arg(a, 1)); });
    exportFunction("ScorporaIVA", [](Args a) { return ScorporaIVA(arg(a, 0), arg(a, 1)); });
    exportFunction("AlfaCifre", [](Args a) { return AlfaCifre(arg(a, 0), arg(a, 1)); });
    exportFunction("RpLog10", [](Args a) { return RpLog10(arg(a, 0)); });
    exportFunction("FormatValue", [](Args a) { return FormatValue(arg(a, 0), arg(a, 1)); });
    exportFunction("Secs2String", [](Args a) { return Secs2String(arg(a, 0)); });
    exportFunction("Secs2Time", [](Args a) { return Secs2Time(arg(a, 0)); });
    exportFunction("String2Secs", [](Args a) { return String2Secs(arg(a, 0)); });
    exportFunction("CRLF", [](Args) { return Usual(CRLF()); });
    exportFunction("CompatList", [](Args a) { return CompatList(arg(a, 0)); });
    exportFunction("MaxLines", [](Args a) { return MaxLines(arg(a, 0), arg(a, 1)); });
    exportFunction("EmptyRows", [](Args a) { return EmptyRows(arg(a, 0), arg(a, 1)); });
    exportFunction("ListArrayElements", [](Args a) { return ListArrayElements(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("Tabify", [](Args a) { return Tabify(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); });
    exportFunction("GetArrayElement", [](Args a) { return GetArrayElement(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("GetArrayElemenN", [](Args a) { return GetArrayElemenN(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("GetArrayElemenL", [](Args a) { return GetArrayElemenL(arg(a, 0), arg(a, 1), arg(a, 2)); });
    exportFunction("ArrayLen", [](Args a) { return ArrayLen(arg(a, 0)); });
    exportFunction("ArraySum", [](Args a) { return ArraySum(arg(a, 0), arg(a, 1)); });
    exportFunction("ArrayGetMatrix", [](Args a) { return ArrayGetMatrix(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); });
    exportFunction("AGet", [](Args a) { return AGet(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); });
    exportFunction("GroupPgNo", [](Args a) { return GroupPgNo(arg(a, 0), arg(a, 1)); });
}

// This is a namespace-scope initializer, so registration runs while the library's static objects
// are initialised on load; the comma expression yields a bool to hold the result.
const bool registeredOnLoad = (registerReportExt(), true);

}  // namespace

void registerReportExt() {
    static std::once_flag once;
    // call_once makes the load-time call and any later explicit call register only once; a second
    // caller arriving meanwhile waits until registration finishes, and an exception from
    // registerAll leaves the flag unset, so a later call tries again.
    std::call_once(once, registerAll);
}

}  // namespace reportext
