// TextServer: CSV files and COBOL fixed-record files as data servers, with the
// code-page conversion and line reading they rest on. The library registers, when
// it loads (module "TextServer"), the functions ConvertFromCodePageToCodePage,
// FReadLine0, CToDFormat, XQOut and XShowArray and the classes CsvServer (a
// DataServer), CobolServer and CobolRecordReader, every member of which is also a
// function under its class-qualified name ("CsvServer:FieldGet",
// "CsvServer:Filter:Access", "CsvServer:RecSize:Assign": the object first, then
// the member's arguments). This header gives typed access to the plain functions
// for C++ callers; the classes are reached through the runtime (CreateInstance,
// Send). Results belong to the caller; the functions are thread-safe, a server
// object is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace textserver {

// Makes sure the module's functions and classes are registered (they are when the
// library loads; running it again does nothing).
void registerTextServer();

// The value's text on the trace channel; NIL writes a single blank.
void XQOut(const rt::Usual& value);
// One trace line per element, "name[i] = text (type letter)", nested arrays under
// "name[i]"; the name defaults to "a". Answers the number of elements (0 for a
// value that is not an array).
size_t XShowArray(const rt::Usual& array, const rt::Usual& name = rt::Usual());

// The text from one Windows code page into another (0 and 1252 are Windows-1252,
// 65001 UTF-8). Never fails as a whole: a byte that is invalid in the source, or a
// character the target lacks, becomes the target's default character; the result
// may be longer than the text. An unknown code page gives "".
std::string ConvertFromCodePageToCodePage(std::string_view text, uint32_t from, uint32_t to);

// One line of an open file (the runtime's handle), at most nMax bytes: ends at a CR
// LF pair or, when the text read holds no CR, at the first LF; the position is left
// at the start of the next line. "" at the end of the file.
std::string FReadLine0(int handle, size_t nMax);

// A date from a text laid out by a picture of D, M and Y runs ("DD/MM/YYYY",
// "DDMMYY"; four Y read four digits, otherwise two); the empty date when the
// picture lacks one of the letters or the parts make no date.
int32_t CToDFormat(std::string_view text, std::string_view picture);

}  // namespace textserver
