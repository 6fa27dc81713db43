// Local look-ups and seek helpers, on any work area: rows of records built by
// compiled codeblock texts (LocalLookUpTable), one value at a seek (SeekAndGet),
// whether a key range holds a field value (SeekAny), the field getter the
// generated texts call (_Fg), the filter set so that the server may evaluate
// its text (FastDbSetFilter), and the decoders of 4-byte dates, date-and-time
// values and unsigned numbers kept in record data (little-endian, as in a value
// blob). Arrays returned are the caller's. The functions work on the calling
// thread's selected area and leave it selected and positioned as they say;
// a filter or scope they set themselves is put back before they return, also
// when a runtime error leaves them. Runtime errors are not caught here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"
#include "platform/runtime/usual.h"

namespace zorcdx {

// Row texts longer than this are split into several blocks.
inline constexpr size_t kLookUpTextLimit = 240;
inline constexpr uint32_t kLookUpMaximum = 0xFFFFFF;

// The block list of a row (built before the walk): codeblock items as
// they are, and texts "{|| { item, item } }" each at most kLookUpTextLimit long
// unless one item alone is longer. Resolves the items in place on the
// selected area (field positions, prepared expressions); an empty list takes
// the names of all fields first.
rt::Array lookUpRowTexts(rt::Array& specs, uint32_t area);
// An expression item as the row text uses it: trimmed, upper-cased
// outside string literals, "_FIELD->" (any case, outside literals) made the
// area number followed by "->".
std::string prepareLookUpExpression(std::string_view expression, uint32_t area);

// Rows of the area (a number or an alias); an empty array when a generated,
// WHILE or FOR text cannot be compiled (the latter two logged) or the area holds
// no table.
rt::Array LocalLookUpTable(const rt::Usual& area, rt::Array specs, const rt::Usual& maximum, const rt::Usual& seek,
                           const rt::Usual& whileText, const rt::Usual& forText, bool unique,
                           const rt::Usual& start);
// The value found at the key, or blanks (texts) / the empty value of its type;
// NIL when the field does not resolve.
rt::Usual SeekAndGet(const rt::Usual& key, const rt::Usual& area, const rt::Usual& field);
// TRUE when a record in the key range has the field equal (the runtime's "=")
// to the value; FALSE when the field does not resolve.
bool SeekAny(const rt::Usual& value, const rt::Usual& area, const rt::Usual& field, const rt::Usual& key);
rt::Usual _Fg(const rt::Usual& position);
// Sets the filter (block and text; the text may be NIL) on the current area
// through the runtime and answers the runtime's result. A text the server may
// evaluate (no "$", or one using "stringcontains") first has the area learn
// its table's full path (Info 24).
bool FastDbSetFilter(const rt::Usual& block, const rt::Usual& text);
// The target with the source's elements appended (a value that is not an array
// is appended as one element, NIL as none); a new array when the target is empty.
rt::Usual ArrayAppend(const rt::Usual& target, const rt::Usual& source);

rt::Usual FBin2Date(std::string_view bytes);
std::string FBin2DateTime(std::string_view bytes);
uint32_t FBin2DW(std::string_view bytes);

}  // namespace zorcdx
