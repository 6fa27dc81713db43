// The xBase array functions. Positions are 1-based; start and count arguments are
// optional and clipped to the array, so that out-of-range positions do nothing.
// The functions that change an array answer it (ASize, ADel, AIns, ASort, AFill,
// AEval, ACopy the target). A null array reads as empty and cannot be changed:
// changing it, or passing a non-array, raises EG_ARG through the error block.
// Not synchronised: one thread changes an array at a time (see array.h).
#pragma once
#include <cstddef>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"

namespace rt {

// Largest element count the functions create; more raises EG_BOUND.
inline constexpr size_t kMaxArrayLength = size_t(1) << 28;

Usual AAdd(const Usual& a, const Usual& value);  // answers the value
Usual ASize(const Usual& a, const Usual& length);
Usual ATail(const Usual& a);                     // NIL for an empty array
Usual ALen(const Usual& a);                      // elements of an array
// A deep copy: nested arrays are copied too (shared nested arrays and cycles keep
// their shape); objects and codeblocks stay shared. NIL for a non-array.
Usual AClone(const Usual& a);
Usual ACopy(const Usual& src, const Usual& dst, const Usual& start = Usual(), const Usual& count = Usual(),
            const Usual& dstStart = Usual());
// ADel drops the element at pos and puts NIL at the end; AIns shifts the elements
// from pos one place on (the last one falls off) and puts NIL at pos. The length
// stays the same.
Usual ADel(const Usual& a, const Usual& pos);
Usual AIns(const Usual& a, const Usual& pos);
// Position of the first element that equals the value under the "=" rules (SET
// EXACT, mismatched kinds unequal), or for which the codeblock {|x, i| ...}
// answers TRUE; 0 when none.
Usual AScan(const Usual& a, const Usual& target, const Usual& start = Usual(), const Usual& count = Usual());
// Ascending sort, stable: numbers by value, strings byte by byte (a prefix first),
// dates, logic values FALSE first; mixed kinds by kind (NIL, logic, numbers, dates,
// strings, symbols, the rest). With a codeblock {|x, y| ...} TRUE puts x before y;
// any block is safe, a contradictory one gives some order. A BREAK in the block
// leaves the array as it was.
Usual ASort(const Usual& a, const Usual& start = Usual(), const Usual& count = Usual(),
            const Usual& order = Usual());
// Evaluates the block with each element and its position; answers the array.
Usual AEval(const Usual& a, const Usual& block, const Usual& start = Usual(), const Usual& count = Usual());
Usual AFill(const Usual& a, const Usual& value, const Usual& start = Usual(), const Usual& count = Usual());
Usual ArrayCreate(const Usual& length);
// ArrayNew(n1, n2, ...): n1 elements, each an array of n2 elements, and so on.
Usual ArrayNew(Args dims);

// Typed forms for C++ callers.
Array cloneArray(const Array& a);
// Sorts elements [first, first + count) (0-based) in place as ASort does.
void sortArray(Array& a, size_t first, size_t count, const Usual& order = Usual());

}  // namespace rt
