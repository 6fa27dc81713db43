// ReportExt: the functions that report expressions call by name (54 of them, the
// designer's signature list among them), registered in the runtime's registry
// (module "ReportExt") when the library loads, and their typed forms for C++
// callers. Arguments and results are the runtime's values with the xBase rules:
// a missing argument is NIL, defaults are the ones named here. The library reads
// the host application object (GetAppObject) for the user and temporary folders,
// the company data, signatures, enumerations, the last report run and, when it
// has one, its own table look-up.
//
// Module state (caches, the temporary image folder, the page counter) lives as
// long as the process and assumes one caller at a time; every function runs on
// its caller's thread and work areas. Results belong to the caller.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace reportext {

inline constexpr std::string_view kModule = "ReportExt";

// Registers every export; running it again changes nothing.
void registerReportExt();

using rt::Usual;

// ---- the library, the designer and the host
Usual rpFunctionList();                 // a new array of the 44 signature texts
bool CAPaintIsLoaded();                 // TRUE
bool RpGoTop(const Usual& section);     // FALSE
void RpStampaHtml();                    // nothing
Usual DatiAzienda();                    // the host's DATIAZIENDA
Usual RpGetEnumItemName(const Usual& group, const Usual& item, const Usual& defaultValue);

// ---- the remote driver's helpers that the look-ups use
// Appends a copy of the source's elements to the target (a new array when the
// target has none); answers that array.
Usual ArrayAppend(const Usual& target, const Usual& source);
// Field n (default 1) of the selected area; a bad number raises the runtime's error.
Usual _Fg(const Usual& n);

// ---- table look-ups and files
Usual LookUpTable(const Usual& nArea, const Usual& aFields, const Usual& nMax, const Usual& xSeek,
                  const Usual& cWhile, const Usual& lUnique, const Usual& nStartRec);
Usual DBREADFROM(const Usual& cTable, const Usual& aFields, const Usual& nMax, const Usual& xSeek,
                 const Usual& cWhile, const Usual& lUnique);
Usual RpDbGet(const Usual& cTable, const Usual& aFields, const Usual& cFor);
Usual RpDbArea(const Usual& xAlias);
Usual rpFieldGetAlias(const Usual& xAlias, const Usual& xField);
// A whole file as a text; "" when it cannot be opened.
std::string File2Stream(const Usual& cFile);
Usual RpReadFile(const Usual& cFile);
Usual BlobFromFile(const Usual& cFile);

// ---- images and signatures
Usual BlobSave(const Usual& x, const Usual& uFormat, const Usual& nColor);
Usual BlobSaveCache(const Usual& x, const Usual& isjpg, const Usual& xAlias);
Usual BlobClearCache(const Usual& x);
Usual Firma2Bitmap(const Usual& x, const Usual& y);
Usual Firma2BitmapCache(const Usual& x, const Usual& xAlias);
Usual FirmaClearCache(const Usual& x);
Usual AttributoFirma(const Usual& firma, const Usual& nome);
Usual Azienda_Logo();
bool IsHtmlValid(const Usual& c);
// Creates an empty file of a unique name in the system's temporary folder; TRUE
// with its full name in `name`, FALSE (name unchanged) when it cannot.
bool FabGetTempFile(Usual& name, const Usual& prefix);

// ---- bar codes
Usual ConvertiEAN(const Usual& x);
std::string NumtoBinary8(std::string_view c);
std::string NumtoBinary13(std::string_view c);
Usual GeneraQR(const Usual& cData, const Usual& nSize, const Usual& nType);

// ---- numbers, times and texts
Usual Valuta(const Usual& n, const Usual& lun, const Usual& dec);
Usual ValutaFlex(const Usual& n, const Usual& lun, const Usual& minDec);
Usual NumeroLettere(const Usual& n, const Usual& iseuro);
Usual AggiungiIVA(const Usual& importo, const Usual& aliquota);
Usual ScorporaIVA(const Usual& importo, const Usual& aliquota);
Usual AlfaCifre(const Usual& n, const Usual& pairs);
Usual RpLog10(const Usual& x);
Usual FormatValue(const Usual& value, const Usual& picture);
Usual Secs2String(const Usual& n);
Usual Secs2Time(const Usual& n);
Usual String2Secs(const Usual& c);
std::string CRLF();
Usual CompatList(const Usual& array);
Usual MaxLines(const Usual& c, const Usual& n);
Usual EmptyRows(const Usual& x, const Usual& width);
Usual ListArrayElements(const Usual& x, const Usual& column, const Usual& prefix);
Usual Tabify(const Usual& items, const Usual& align, const Usual& border, const Usual& style);
Usual GetArrayElement(const Usual& table, const Usual& item, const Usual& defaultValue);
Usual GetArrayElemenN(const Usual& table, const Usual& item, const Usual& defaultValue);
Usual GetArrayElemenL(const Usual& table, const Usual& item, const Usual& defaultValue);
Usual ArrayLen(const Usual& a);
Usual ArraySum(const Usual& a, const Usual& column);
Usual ArrayGetMatrix(const Usual& a, const Usual& i1, const Usual& i2, const Usual& i3);
Usual AGet(const Usual& a, const Usual& i1, const Usual& i2, const Usual& i3);
Usual GroupPgNo(const Usual& group, const Usual& page);

}  // namespace reportext
