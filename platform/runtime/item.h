// The item API: what driver code uses to read and write a runtime item, the
// value slot (a Usual) that the runtime hands a driver method for a result or an
// argument. Every ItemPut answers the item it was given, or null when the item is
// null (nothing is written then); every ItemGet of a null item or of a value of
// another kind answers the kind's empty value. The item belongs to the caller;
// strings are copied into it. Not synchronised: one thread writes an item at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// The item's type code: the Kind number (0 NIL, 1 LONG, 2 DATE, 3 FLOAT, 5 ARRAY,
// 6 OBJECT, 7 STRING, 8 LOGIC, 9 CODEBLOCK, 10 SYMBOL, 18 PTR); 0 for a null item.
uint32_t ItemType(const Usual* item);
// Bytes of a string, elements of an array, 0 for anything else.
size_t ItemLen(const Usual* item);

Usual* ItemPutNil(Usual* item);
Usual* ItemPutNL(Usual* item, int32_t n);
// A float without display width, shown with SET DECIMALS.
Usual* ItemPutND(Usual* item, double d);
Usual* ItemPutL(Usual* item, bool b);
// A date from its Julian day number (0: the empty date).
Usual* ItemPutDL(Usual* item, int32_t julian);
Usual* ItemPutC(Usual* item, std::string_view s);
// `len` bytes from `p` (binary-safe); a null `p` or a length of 0 gives "".
Usual* ItemPutCL(Usual* item, const void* p, size_t len);
Usual* ItemPutSym(Usual* item, Symbol s);
Usual* ItemPutPtr(Usual* item, void* p);

// A whole number of a numeric item (truncated, clamped to 32 bits); 0 otherwise.
int32_t ItemGetNL(const Usual* item);
double ItemGetND(const Usual* item);
bool ItemGetL(const Usual* item);
int32_t ItemGetDL(const Usual* item);
// The bytes of a string item, valid while the item holds that string; "" otherwise.
std::string_view ItemGetC(const Usual* item);
Symbol ItemGetSym(const Usual* item);
void* ItemGetPtr(const Usual* item);

// Stores a dynamic value into an item by its kind: nothing when both are NIL; a
// string, long, float (keeping its display width and decimals), date, logic or
// NIL through the ItemPut of its kind; an array as a shared reference. Answers
// the item, or null when the item is null or the value's kind is none of these
// (objects, codeblocks, symbols, pointers), which the item does not take.
Usual* ItemCopyUsual(Usual* item, const Usual& value);

}  // namespace rt
