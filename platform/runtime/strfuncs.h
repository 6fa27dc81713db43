// The xBase string functions on Usuals. Strings are byte strings: lengths and
// positions count bytes, positions are 1-based, and Upper / Lower change a-z only.
// A wrong argument kind raises EG_ARG through the error block and the function
// answers the raise's result. Thread-safe; results belong to the caller.
#pragma once
#include <climits>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace rt {

// Longest string the functions build; longer results raise EG_STROVERFLOW.
inline constexpr size_t kMaxStringLength = 0x7FFFFFFF;

Usual AllTrim(const Usual& s);
Usual LTrim(const Usual& s);
Usual RTrim(const Usual& s);
Usual Trim(const Usual& s);  // RTrim
Usual Upper(const Usual& s);
Usual Lower(const Usual& s);
// Upper and Lower of a value the caller gives up: a string that only `s` holds is
// changed in place and moved into the result.
Usual UpperMoved(Usual&& s);
Usual LowerMoved(Usual&& s);

// Start 0 is taken as 1 (stored scrambled texts rely on it); a negative start
// counts from the end; no count takes the rest.
Usual SubStr(const Usual& s, const Usual& start, const Usual& count = Usual());
Usual Left(const Usual& s, const Usual& count);
Usual Right(const Usual& s, const Usual& count);
// Position of the first (last) occurrence of needle in hay; 0 when none or when
// needle is empty.
Usual At(const Usual& needle, const Usual& hay);
Usual RAt(const Usual& needle, const Usual& hay);
// At ignoring the case of a-z.
Usual AtC(const Usual& needle, const Usual& hay);
// Non-overlapping occurrences of needle in hay, counted from the left; 0 for an
// empty needle.
Usual Occurs(const Usual& needle, const Usual& hay);
// Bytes of a string, elements of an array.
Usual Len(const Usual& v);

Usual Replicate(const Usual& s, const Usual& count);
Usual Space(const Usual& count);
// Pad with the first byte of `fill` (blank by default) to `len`, or cut to the
// first `len` bytes. Numbers are padded as trimmed Str text, dates as DToC text,
// logic values as "T" / "F", NIL as "".
Usual PadR(const Usual& v, const Usual& len, const Usual& fill = Usual());
Usual PadL(const Usual& v, const Usual& len, const Usual& fill = Usual());
Usual PadC(const Usual& v, const Usual& len, const Usual& fill = Usual());
// Replaces occurrences of search (from occurrence `start`, at most `count` of them).
Usual StrTran(const Usual& s, const Usual& search, const Usual& replace = Usual(), const Usual& start = Usual(),
              const Usual& count = Usual());
// Deletes `del` bytes at `start` and inserts `insert` there.
Usual Stuff(const Usual& s, const Usual& start, const Usual& del, const Usual& insert);
// The byte of a code (taken modulo 256); the code of a string's first byte (0 for "").
Usual Chr(const Usual& code);
Usual Asc(const Usual& s);

// Typed forms for C++ callers.
// SubStr's rules; count LLONG_MAX takes the rest, a count below 1 gives "".
std::string_view subStrView(std::string_view s, long long start, long long count = LLONG_MAX);
size_t occurrences(std::string_view needle, std::string_view hay);
std::string padText(std::string_view s, size_t len, char fill, char side);  // side 'L', 'R' or 'C'

}  // namespace rt
