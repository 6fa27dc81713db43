// The designer's signature list and the library's trivial exports.
#include <array>
#include <string_view>

#include "platform/runtime/array.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// The report designer's expression help, in its order. Four entries name functions
// that live elsewhere (ArrotondaEuro, GetRpVar, N2Time, SetRpVar); "Aget" is AGet.
constexpr std::array<std::string_view, 44> kSignatures{
    "AlfaCifre(n,x)",
    "Aget(a,i1,i2,i3)",
    "ArrayLen(a)",
    "ArraySum(a,iCol)",
    "ArrayGetMatrix(a,i1,i2,i3)",
    "ArrotondaEuro(v)",
    "AttributoFirma(firma, nome)",
    "Azienda_Logo()",
    "BlobSave(x, [isjpg])",
    "BlobFromFile(cFile)",
    "DatiAzienda()",
    "CompatList( Array )",
    "ConvertiEAN(x)",
    "CRLF()",
    "EmptyRows(x)",
    "Firma2Bitmap(x)",
    "FormatValue(uValue, cPicture)",
    "GeneraQR( cData, nSize, nType )",
    "GetArrayElement( aFuncs, sItem, uDefault )",
    "GetArrayElemenN( aFuncs, sItem, uDefault )",
    "GetArrayElemenL( aFuncs, sItem, uDefault )",
    "GetRpVar( cVarId, nSection)",
    "GroupPgNo( uGroup )",
    "IsHtmlValid(c)",
    "ListArrayElements( x, iColumn, cChar )",
    "RpLog10(x)",
    "MaxLines(c,n)",
    "N2Time(n)",
    "NumeroLettere(n,iseuro)",
    "RpDbArea( xAlias )",
    "RpGetEnumItemName(cGroup, cItem, uDefault)",
    "RpReadFile( cFile )",
    "RpDbGet(cTable, aFields, cFor)",
    "rpFieldGetAlias(xAlias, xField)",
    "RpGoTop( xSection )",
    "Secs2String(n)",
    "Secs2Time(n)",
    "SetRpVar(cVarId, nSection, uValue)",
    "String2Secs(c)",
    "Tabify(items,align)",
    "Valuta( n, Lun, Dec )",
    "ValutaFlex( n, Lun, MinDec )",
    "ScorporaIVA(importo, aliquota)",
    "AggiungiIVA(importo, aliquota)",
};

}  // namespace

// Writes the function name and an empty array assignment to the debugger channel, calls
// CAPaintIsLoaded and ignores its result, then builds a fresh array of the 44 texts in kSignatures
// order. Each call returns a new array.
Usual rpFunctionList() {
    XQOut(Usual("RPFUNCTIONLIST"));
    CAPaintIsLoaded();
    XQOut(Usual("aFuncs :=\t{}"));
    rt::Array list;
    // Reserving the full count keeps the 44 appends from reallocating.
    list.reserve(kSignatures.size());
    for (std::string_view s : kSignatures) list.push_back(Usual(s));
    return Usual(list);
}

// Answers TRUE unconditionally; rpFunctionList calls it without using the answer.
bool CAPaintIsLoaded() { return true; }

// The section argument is ignored; the answer is always FALSE.
bool RpGoTop(const Usual&) { return false; }

void RpStampaHtml() {}

}  // namespace reportext
