/*
 * Implements the xBase string functions over Usual values, plus typed helpers that C++ callers can
 * use directly. Each public function checks its argument kinds first and returns argError's result
 * on a mismatch. Otherwise it works on byte views and wraps the new text in a Usual. Where nothing
 * changes, Upper, Lower, Right and StrTran return the argument itself instead of building a copy.
 * Upper and Lower scan and flip case eight bytes at a time. The Moved variants rewrite a string in
 * place when its buffer is held only by the argument being given up.
 */
#include "platform/runtime/strfuncs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/array.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/text.h"

namespace rt {
namespace {

// Same argument reporting as a kind error, but with the EG_STROVERFLOW code, for results longer
// than kMaxStringLength.
Usual strOverflow(std::string_view func, std::initializer_list<Usual> args) {
    return argError(func, args, EG_STROVERFLOW);
}

// Text that the pad functions pad; false for kinds they do not take.
bool padSource(const Usual& v, std::string& out) {
    // NIL gives empty text, so padding NIL yields a string made only of the fill byte.
    switch (v.kind()) {
        case Kind::String: out = v.string(); return true;
        case Kind::Integer:
        case Kind::Float: out = std::string(trimView(strOf(v))); return true;
        case Kind::Date: out = dateText(v.asDate()); return true;
        case Kind::Logic: out.assign(1, v.asLogic() ? 'T' : 'F'); return true;
        case Kind::Nil: out.clear(); return true;
        default: return false;
    }
}

// Shared body of PadR, PadL and PadC. For example, PadL("ab", 5, "*") gives a gap of 3, all placed
// on the left, so "***ab".
Usual pad(std::string_view func, char side, const Usual& v, const Usual& len, const Usual& fill) {
    std::string src;
    long long n = 0;
    std::string_view f = " ";
    // The length must be numeric, not just absent; a missing or empty fill falls back to a blank.
    if (!padSource(v, src) || !len.isNumeric() || !optInt(len, n) || !optString(fill, f))
        return argError(func, {v, len, fill});
    if (n <= 0) return Usual("");
    if (size_t(n) > kMaxStringLength) return strOverflow(func, {v, len, fill});
    return Usual(padText(src, size_t(n), f.empty() ? ' ' : f[0], side));
}

// The one-string functions: check the kind, then transform.
template <class F>
Usual onString(std::string_view func, const Usual& s, F f) {
    // The trim callbacks return views into s, which the Usual constructor turns into the result
    // string.
    if (!s.isString()) return argError(func, {s});
    return Usual(f(s.str()));
}

// 0x20 in each byte of w that lies in First..Last, 0 elsewhere: eight bytes at a time.
// Adding to the low seven bits never carries into the next byte.
template <char First, char Last>
uint64_t caseMask(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t high = ones * 0x80;
    const uint64_t low = w & ~high;
    // The high bit of each byte of fromFirst is set exactly when its low seven bits are at least
    // First; for 'a' (0x61), 0x61 + 0x1F = 0x80.
    const uint64_t fromFirst = low + ones * uint8_t(0x80 - First);
    // Here the high bit is set when the byte is past Last; for 'a' against Last 'z', 0x61 + 0x05 =
    // 0x66 leaves it clear, so 'a' gets 0x20.
    const uint64_t pastLast = low + ones * uint8_t(0x80 - Last - 1);
    // The ~w term drops bytes whose own high bit was set, and the shift moves the 0x80 flag down
    // to 0x20.
    return ((fromFirst & ~pastLast & ~w) & high) >> 2;
}

template <char First, char Last>
uint64_t caseMask(const char* p, size_t n) {
    uint64_t w = 0;
    // Loads fewer than eight bytes into a zeroed word; zero bytes lie outside any letter range, so
    // they add nothing to the mask.
    std::memcpy(&w, p, n);
    return caseMask<First, Last>(w);
}

uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Where the first run of eight bytes with a byte to change starts; n when none
// changes. A text of eight bytes or more ends with a load of its last eight: a
// load of fewer bytes would wait for the bytes to reach memory.
template <char First, char Last>
size_t firstChange(const char* in, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (caseMask<First, Last>(load8(in + i))) return i;
    if (i == n) return n;
    // Reloading the last eight bytes may re-examine bytes already found unchanged, so any hit
    // still lies at i or later.
    uint64_t tail = n >= 8 ? caseMask<First, Last>(load8(in + n - 8)) : caseMask<First, Last>(in + i, n - i);
    // The returned position is always a multiple of 8, which flipCase relies on.
    return tail ? i : n;
}

// Writes the changed bytes from `from` on; `out` may be `in`. Changing a byte twice
// changes it once (a changed byte lies outside First..Last), so the last eight bytes
// may overlap the ones already written; they are read before anything is written,
// as a load over bytes just stored would wait for them to reach memory.
template <char First, char Last>
void flipCase(const char* in, char* out, size_t from, size_t n) {
    // from is a multiple of 8, so this is true when n is at least 8 and not a multiple of 8; for
    // example n = 10 flips bytes 0..7 in the loop, then writes bytes 2..9 from the preloaded tail.
    const bool overlapTail = n >= 8 && (n - from) % 8 != 0;
    uint64_t tail = 0;
    if (overlapTail) {
        tail = load8(in + n - 8);
        tail ^= caseMask<First, Last>(tail);
    }
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = load8(in + i);
        w ^= caseMask<First, Last>(w);
        std::memcpy(out + i, &w, 8);
    }
    if (i == n) return;
    if (overlapTail) {
        std::memcpy(out + n - 8, &tail, 8);
        return;
    }
    // Texts shorter than eight bytes take this path, copying only the n - i bytes that exist.
    uint64_t w = 0;
    std::memcpy(&w, in + i, n - i);
    w ^= caseMask<First, Last>(w);
    std::memcpy(out + i, &w, n - i);
}

// Upper and Lower: the same value when no byte changes, else one new string.
// Both shifts are 0x20, so a byte changes by flipping that bit.
template <char First, char Last>
Usual changeCase(std::string_view func, const Usual& s) {
    // Both ranges must span 26 letters so that a single 0x20 flip maps one range onto the other.
    static_assert(Last - First == 'z' - 'a');
    if (!s.isString()) return argError(func, {s});
    std::string_view v = s.str();
    const size_t n = v.size();
    const size_t i = firstChange<First, Last>(v.data(), n);
    // Returning s shares its buffer and allocates nothing.
    if (i == n) return s;
    char* out;
    Usual r = Usual::stringOfLength(n, out);
    // Bytes before i are known to be unchanged and are copied as they are; flipCase writes from i
    // on.
    std::memcpy(out, v.data(), i);
    flipCase<First, Last>(v.data(), out, i, n);
    return r;
}

// The same for a value the caller gives up: a string it alone holds changes in place.
template <char First, char Last>
Usual changeCaseMoved(std::string_view func, Usual&& s) {
    char* bytes = s.exclusiveBytes();
    // Non-strings, empty buffers and shared strings take the copying path, which also raises the
    // kind error.
    if (!bytes) return changeCase<First, Last>(func, s);
    const size_t n = s.str().size();
    const size_t i = firstChange<First, Last>(bytes, n);
    if (i < n) flipCase<First, Last>(bytes, bytes, i, n);
    return std::move(s);
}

}  // namespace

std::string_view subStrView(std::string_view s, long long start, long long count) {
    long long len = (long long)s.size();
    // Example with "hello": start 2 gives pos 1, start 0 gives pos 0, and start -3 gives pos 2, so
    // the result is "llo".
    long long pos = start > 0 ? start - 1 : start == 0 ? 0 : len + start;
    // A negative start past the beginning, such as -10 on a 5-byte text, is clamped to the first
    // byte.
    if (pos < 0) pos = 0;
    if (pos >= len || count <= 0) return {};
    // count is capped at the bytes left after pos, so LLONG_MAX takes the rest without overflow.
    return s.substr(size_t(pos), size_t(std::min(count, len - pos)));
}

std::string padText(std::string_view s, size_t len, char fill, char side) {
    // Text at or beyond len is cut from the right and never padded.
    if (s.size() >= len) return std::string(s.substr(0, len));
    size_t gap = len - s.size();
    // PadC puts the smaller half on the left: a gap of 3 gives 1 fill byte before and 2 after.
    size_t left = side == 'L' ? gap : side == 'C' ? gap / 2 : 0;
    std::string out(left, fill);
    out.append(s);
    out.append(gap - left, fill);
    return out;
}

Usual AllTrim(const Usual& s) { return onString("ALLTRIM", s, trimView); }
Usual LTrim(const Usual& s) { return onString("LTRIM", s, ltrimView); }
Usual RTrim(const Usual& s) { return onString("RTRIM", s, rtrimView); }
Usual Trim(const Usual& s) { return onString("TRIM", s, rtrimView); }
Usual Upper(const Usual& s) { return changeCase<'a', 'z'>("UPPER", s); }
Usual Lower(const Usual& s) { return changeCase<'A', 'Z'>("LOWER", s); }
Usual UpperMoved(Usual&& s) { return changeCaseMoved<'a', 'z'>("UPPER", std::move(s)); }
Usual LowerMoved(Usual&& s) { return changeCaseMoved<'A', 'Z'>("LOWER", std::move(s)); }

Usual SubStr(const Usual& s, const Usual& start, const Usual& count) {
    long long n = LLONG_MAX;
    if (!s.isString() || !start.isNumeric() || !optInt(count, n)) return argError("SUBSTR", {s, start, count});
    return Usual(subStrView(s.str(), start.toInt64(), n));
}

Usual Left(const Usual& s, const Usual& count) {
    if (!s.isString() || !count.isNumeric()) return argError("LEFT", {s, count});
    // Left is SubStr from position 1, so a count of 0 or less gives "".
    return Usual(subStrView(s.str(), 1, count.toInt64()));
}

Usual Right(const Usual& s, const Usual& count) {
    if (!s.isString() || !count.isNumeric()) return argError("RIGHT", {s, count});
    std::string_view v = s.str();
    long long n = count.toInt64();
    if (n <= 0) return Usual("");
    // A count covering the whole text returns s itself.
    if (size_t(n) >= v.size()) return s;
    return Usual(v.substr(v.size() - size_t(n)));
}

Usual At(const Usual& needle, const Usual& hay) {
    if (!needle.isString() || !hay.isString()) return argError("AT", {needle, hay});
    if (needle.str().empty()) return Usual(0);
    size_t p = hay.str().find(needle.str());
    return Usual(p == std::string_view::npos ? 0 : int32_t(p + 1));
}

Usual RAt(const Usual& needle, const Usual& hay) {
    if (!needle.isString() || !hay.isString()) return argError("RAT", {needle, hay});
    if (needle.str().empty()) return Usual(0);
    size_t p = hay.str().rfind(needle.str());
    return Usual(p == std::string_view::npos ? 0 : int32_t(p + 1));
}

Usual AtC(const Usual& needle, const Usual& hay) {
    if (!needle.isString() || !hay.isString()) return argError("ATC", {needle, hay});
    if (needle.str().empty()) return Usual(0);
    // Both texts are upper-cased copies, so positions in them match the original byte positions.
    size_t p = upper(hay.str()).find(upper(needle.str()));
    return Usual(p == std::string::npos ? 0 : int32_t(p + 1));
}

size_t occurrences(std::string_view needle, std::string_view hay) {
    if (needle.empty()) return 0;
    size_t n = 0;
    // Each search resumes after the whole match, so "aa" occurs twice in "aaaa", not three times.
    for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

Usual Occurs(const Usual& needle, const Usual& hay) {
    if (!needle.isString() || !hay.isString()) return argError("OCCURS", {needle, hay});
    return Usual(int32_t(occurrences(needle.str(), hay.str())));
}

Usual Len(const Usual& v) {
    if (v.isString()) return Usual(int32_t(v.str().size()));
    if (v.isArray()) return Usual(int32_t(v.array().size()));
    return argError("LEN", {v});
}

Usual Replicate(const Usual& s, const Usual& count) {
    if (!s.isString() || !count.isNumeric()) return argError("REPLICATE", {s, count});
    long long n = count.toInt64();
    std::string_view unit = s.str();
    if (n <= 0 || unit.empty()) return Usual("");
    // Dividing the limit instead of multiplying count by the unit size avoids overflowing the
    // product.
    if (size_t(n) > kMaxStringLength / unit.size()) return strOverflow("REPLICATE", {s, count});
    std::string out;
    out.reserve(unit.size() * size_t(n));
    for (long long i = 0; i < n; ++i) out.append(unit);
    return Usual(out);
}

Usual Space(const Usual& count) {
    if (!count.isNumeric()) return argError("SPACE", {count});
    long long n = count.toInt64();
    if (n <= 0) return Usual("");
    if (size_t(n) > kMaxStringLength) return strOverflow("SPACE", {count});
    return Usual(std::string(size_t(n), ' '));
}

Usual PadR(const Usual& v, const Usual& len, const Usual& fill) { return pad("PADR", 'R', v, len, fill); }
Usual PadL(const Usual& v, const Usual& len, const Usual& fill) { return pad("PADL", 'L', v, len, fill); }
Usual PadC(const Usual& v, const Usual& len, const Usual& fill) { return pad("PADC", 'C', v, len, fill); }

Usual StrTran(const Usual& s, const Usual& search, const Usual& replace, const Usual& start, const Usual& count) {
    std::string_view with;
    long long first = 1, most = LLONG_MAX;
    if (!s.isString() || !search.isString() || !optString(replace, with) || !optInt(start, first) ||
        !optInt(count, most))
        return argError("STRTRAN", {s, search, replace, start, count});
    std::string_view src = s.str(), what = search.str();
    if (what.empty() || most <= 0) return s;
    std::string out;
    long long seen = 0, done = 0;
    size_t pos = 0;
    // seen counts every match, while done counts only replacements; the loop ends after most
    // replacements, and the remaining text is copied unchanged.
    while (done < most) {
        size_t hit = src.find(what, pos);
        if (hit == std::string_view::npos) break;
        ++seen;
        out.append(src.substr(pos, hit - pos));
        // Example: StrTran("a-b-c-d", "-", "+", 2, 1) keeps the first "-", replaces the second,
        // then stops, giving "a-b+c-d".
        if (seen >= first) {
            if (out.size() + with.size() > kMaxStringLength)
                return strOverflow("STRTRAN", {s, search, replace, start, count});
            out.append(with);
            ++done;
        } else {
            out.append(what);
        }
        pos = hit + what.size();
    }
    out.append(src.substr(pos));
    return Usual(out);
}

Usual Stuff(const Usual& s, const Usual& start, const Usual& del, const Usual& insert) {
    std::string_view ins;
    long long at = 1, n = 0;
    if (!s.isString() || !optInt(start, at) || !optInt(del, n) || !optString(insert, ins))
        return argError("STUFF", {s, start, del, insert});
    std::string_view src = s.str();
    // pos is clamped to 0..size, so a start past the end appends insert, and a start of 0 or less
    // inserts at the front.
    size_t pos = size_t(clampInt(at - 1, 0, (long long)src.size()));
    // cut never reaches past the end; Stuff("abcdef", 3, 2, "XY") gives pos 2 and cut 2, so
    // "abXYef".
    size_t cut = size_t(clampInt(n, 0, (long long)(src.size() - pos)));
    if (src.size() - cut + ins.size() > kMaxStringLength) return strOverflow("STUFF", {s, start, del, insert});
    std::string out(src.substr(0, pos));
    out.append(ins);
    out.append(src.substr(pos + cut));
    return Usual(out);
}

Usual Chr(const Usual& code) {
    if (!code.isNumeric()) return argError("CHR", {code});
    // Only the low eight bits count: 321 gives 65, and -1 gives 255.
    return Usual(std::string(1, char(uint8_t(code.toInt64() & 0xFF))));
}

Usual Asc(const Usual& s) {
    if (!s.isString()) return argError("ASC", {s});
    std::string_view v = s.str();
    // The unsigned cast makes bytes from 0x80 on give 128..255 rather than negative codes.
    return Usual(v.empty() ? 0 : int32_t(static_cast<unsigned char>(v[0])));
}

}  // namespace rt
