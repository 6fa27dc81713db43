/*
 * Converts text between Windows code pages and UTF-16 in two tiers: Windows-1252, UTF-8 and
 * UTF-16LE are converted by loops written here, and every other page found in a sorted
 * number-to-name table goes through iconv, with UTF-16LE as the other side of the conversion.
 * toWide and fromWide pick the tier after normalise maps the ANSI and OEM numbers, and they refuse
 * a number the table lacks before any iconv descriptor is opened. convertCodePage chains the two
 * through UTF-16, and the Windows-shaped entry points wrap them with the size query and room
 * checks of their Windows namesakes. Each iconv conversion opens its own descriptor, and the table
 * is constant.
 */
#include "platform/os/code_page.h"

#include "platform/os/last_error.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

namespace os {
namespace {

// Windows-1252 0x80..0x9F; the five holes keep their own number, as Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// CP_ACP and CP_OEMCP stand for the pages this system fixes: 0 becomes 1252 and 1 becomes 850;
// every other number passes through, so callers can compare the result with plain page numbers.
unsigned normalise(unsigned cp) {
    if (cp == CP_ACP) return 1252;
    if (cp == CP_OEMCP) return 850;
    return cp;
}

// One code unit per byte: bytes below 0x80 and from 0xA0 up are the same number in UTF-16, and
// only 0x80..0x9F need the table, so the output has exactly as many units as the input has bytes.
std::u16string decode1252(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (unsigned char c : s) out += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
    return out;
}

// Inverse of decode1252 for one unit: the identity ranges first, then a linear search of the 32
// table entries; -1 when the unit has no byte in this page.
int encode1252Unit(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u) return 0x80 + i;
    return -1;
}

// Decodes one sequence per step: the lead byte fixes the length and its payload bits, and each
// continuation byte must be 10xxxxxx and adds six bits. On any failure it emits a single U+FFFD
// and moves on by one byte only, so the bytes after a bad lead are read again as possible leads: a
// truncated E2 82 at the end gives two U+FFFD.
std::u16string decodeUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        // ok starts false when the sequence would run past the end, and the loop stops at the
        // first byte that is not a continuation.
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and numbers past U+10FFFF are not characters.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        // Characters above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
        // top ten bits 0x3D give 0xD83D and bottom ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return out;
}

// A high surrogate followed by a low one is joined into one code point and both units are
// consumed; any other surrogate is written as U+FFFD. Reserving s.size() bytes is only a lower
// bound, since units above 0x7F take two or three bytes.
std::string encodeUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Owns one iconv descriptor and closes it on destruction; ok() is false when iconv_open refused
// the pair of names, and then nothing may be converted.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) ::iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts as much as it can; answers the error that stopped it (0 at the end).
    int step(const char*& in, size_t& inLeft, std::string& out) {
        // Each call fills at most this 256-byte buffer and appends it, so long input takes several
        // calls; iconv advances in and inLeft past what it consumed.
        char buf[256];
        char* src = const_cast<char*>(in);
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = ::iconv(cd_, &src, &inLeft, &dst, &room);
        // errno is read at once, before the append below may allocate and change it.
        int err = r == size_t(-1) ? errno : 0;
        out.append(buf, size_t(dst - buf));
        in = src;
        // E2BIG only means the buffer filled, so -1 tells the caller to call again; EILSEQ or
        // EINVAL are passed up with in left at the offending input.
        return err == E2BIG ? -1 : err;
    }
    // The bytes that return a stateful encoding (ISO-2022) to its initial state.
    void finish(std::string& out) {
        // With a null input, iconv writes the shift sequence that returns the output to its
        // initial state; stateless pages write nothing.
        char buf[64];
        char* dst = buf;
        size_t room = sizeof buf;
        ::iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, size_t(dst - buf));
    }

private:
    iconv_t cd_;
};

// Windows code page numbers and the names iconv knows them by, in number order.
// Pages 28600 to 28606 follow the numbering of the ISO 8859 parts.
struct NamedCodePage {
    unsigned number;
    const char* name;
};
// lower_bound in iconvCodePageName needs this table sorted by number; an entry out of order would
// make lookups of later numbers fail. Two numbers may share one name, as 28598 and 38598 do.
constexpr NamedCodePage kCodePageNames[] = {
    {37, "IBM037"},          {437, "IBM437"},         {500, "IBM500"},          {708, "ASMO-708"},
    {737, "CP737"},          {775, "IBM775"},         {850, "IBM850"},          {852, "IBM852"},
    {855, "IBM855"},         {857, "IBM857"},         {858, "IBM858"},          {860, "IBM860"},
    {861, "IBM861"},         {862, "IBM862"},         {863, "IBM863"},          {864, "IBM864"},
    {865, "IBM865"},         {866, "IBM866"},         {869, "IBM869"},          {870, "IBM870"},
    {874, "WINDOWS-874"},    {875, "IBM875"},         {932, "CP932"},           {936, "CP936"},
    {949, "CP949"},          {950, "CP950"},          {1026, "IBM1026"},        {1047, "IBM1047"},
    {1140, "IBM1140"},       {1141, "IBM1141"},       {1142, "IBM1142"},        {1143, "IBM1143"},
    {1144, "IBM1144"},       {1145, "IBM1145"},       {1146, "IBM1146"},        {1147, "IBM1147"},
    {1148, "IBM1148"},       {1149, "IBM1149"},       {1200, "UTF-16LE"},       {1201, "UTF-16BE"},
    {1250, "WINDOWS-1250"},  {1251, "WINDOWS-1251"},  {1252, "WINDOWS-1252"},   {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"},  {1255, "WINDOWS-1255"},  {1256, "WINDOWS-1256"},   {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"},  {1361, "JOHAB"},         {10000, "MACINTOSH"},     {10007, "MAC-CYRILLIC"},
    {10017, "MACUKRAINIAN"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},   {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},     {20127, "US-ASCII"},     {20273, "IBM273"},        {20277, "IBM277"},
    {20278, "IBM278"},       {20280, "IBM280"},       {20284, "IBM284"},        {20285, "IBM285"},
    {20290, "IBM290"},       {20297, "IBM297"},       {20420, "IBM420"},        {20423, "IBM423"},
    {20424, "IBM424"},       {20866, "KOI8-R"},       {20871, "IBM871"},        {20880, "IBM880"},
    {20905, "IBM905"},       {20932, "EUC-JP"},       {20936, "GB2312"},        {21025, "IBM1025"},
    {21866, "KOI8-U"},       {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},   {28600, "ISO-8859-10"},   {28601, "ISO-8859-11"},
    {28603, "ISO-8859-13"},  {28604, "ISO-8859-14"},  {28605, "ISO-8859-15"},   {28606, "ISO-8859-16"},
    {38598, "ISO-8859-8"},   {50220, "ISO-2022-JP"},  {50225, "ISO-2022-KR"},   {50227, "ISO-2022-CN"},
    {51932, "EUC-JP"},       {51936, "EUC-CN"},       {51949, "EUC-KR"},        {54936, "GB18030"},
    {65000, "UTF-7"},        {65001, "UTF-8"},
};

// Empty when the table has no entry; both callers are reached only after iconvCodePageName found
// the page, so iconv_open never sees that empty name.
std::string iconvName(unsigned cp) { return std::string(iconvCodePageName(cp).value_or("")); }

// No table entry: refused as Windows refuses an invalid code page.
std::nullopt_t unknownPage() {
    // Sets the Windows error, then returns std::nullopt, whose type converts to any optional, so
    // toWide and fromWide share this helper.
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
}

// Collects iconv's output as UTF-16LE bytes and pairs them into units at the end; nullopt when
// iconv has no converter for the name.
std::optional<std::u16string> decodeIconv(unsigned cp, std::string_view s) {
    Iconv cv("UTF-16LE", iconvName(cp));
    if (!cv.ok()) return std::nullopt;
    std::string utf16;
    const char* in = s.data();
    size_t left = s.size();
    while (left > 0) {
        int err = cv.step(in, left, utf16);
        // -1 (buffer full) and 0 (done) just continue; the loop ends once iconv has consumed all
        // input.
        if (err == -1 || err == 0) continue;
        // For an invalid or incomplete sequence one byte is skipped and U+FFFD, written low byte
        // first, stands for it; the next step restarts at the following byte.
        utf16 += "\xFD\xFF";  // U+FFFD for the byte that has no character
        ++in;
        --left;
    }
    std::u16string out;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        out += char16_t(uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8);
    return out;
}

// Feeds iconv the text as UTF-16LE bytes, low byte first, and replaces each character the page
// cannot hold with def.
std::optional<std::string> encodeIconv(unsigned cp, std::u16string_view s, char def, bool* usedDefault) {
    Iconv cv(iconvName(cp), "UTF-16LE");
    if (!cv.ok()) return std::nullopt;
    std::string bytes;
    for (char16_t u : s) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    std::string out;
    const char* in = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        int err = cv.step(in, left, out);
        if (err == -1 || err == 0) continue;
        out += def;
        if (usedDefault) *usedDefault = true;
        // in counts consumed bytes of the UTF-16LE copy, so halving it gives the index of the unit
        // that failed; a high surrogate with at least four bytes left is skipped as a whole pair,
        // so one default character stands for one character, and the skip is clamped to what is
        // left.
        size_t unit = size_t(in - bytes.data()) / 2;
        size_t skip = (left >= 4 && s[unit] >= 0xD800 && s[unit] <= 0xDBFF) ? 4 : 2;
        skip = skip > left ? left : skip;
        in += skip;
        left -= skip;
    }
    // Stateful pages such as ISO-2022 need their closing shift bytes after the last character.
    cv.finish(out);
    return out;
}

}  // namespace

// Binary search after normalise: 0 finds the entry of 1252, "WINDOWS-1252", and 1 finds that of
// 850, "IBM850".
std::optional<std::string_view> iconvCodePageName(unsigned codePage) {
    unsigned cp = normalise(codePage);
    const NamedCodePage* end = std::end(kCodePageNames);
    const NamedCodePage* at = std::lower_bound(std::begin(kCodePageNames), end, cp,
                                               [](const NamedCodePage& e, unsigned n) { return e.number < n; });
    if (at == end || at->number != cp) return std::nullopt;
    return std::string_view(at->name);
}

// 1252, UTF-8 and UTF-16LE are converted here without iconv and without a table check; only other
// pages reach the check, which sets ERROR_INVALID_PARAMETER for an unknown number.
std::optional<std::u16string> toWide(unsigned codePage, std::string_view bytes) {
    unsigned cp = normalise(codePage);
    if (cp == 1252) return decode1252(bytes);
    if (cp == CP_UTF8) return decodeUtf8(bytes);
    if (cp == CP_UTF16LE) {
        std::u16string out;
        // Units are built low byte first; an odd last byte has no partner and is dropped.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return out;
    }
    if (!iconvCodePageName(cp)) return unknownPage();
    return decodeIconv(cp, bytes);
}

std::optional<std::string> fromWide(unsigned codePage, std::u16string_view text, char defaultChar, bool* usedDefault) {
    // Cleared first so that *usedDefault reports only this call.
    if (usedDefault) *usedDefault = false;
    unsigned cp = normalise(codePage);
    if (cp == CP_UTF8) return encodeUtf8(text);
    if (cp == CP_UTF16LE) {
        std::string out;
        for (char16_t u : text) {
            out += char(u & 0xFF);
            out += char(u >> 8);
        }
        return out;
    }
    if (cp == 1252) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            int b = encode1252Unit(text[i]);
            if (b < 0) {
                out += defaultChar;
                if (usedDefault) *usedDefault = true;
                // A surrogate pair is one character and takes one default character.
                if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ++i;
            } else {
                out += char(b);
            }
        }
        return out;
    }
    if (!iconvCodePageName(cp)) return unknownPage();
    return encodeIconv(cp, text, defaultChar, usedDefault);
}

// Goes through UTF-16 with the default '?' and no usedDefault report, so a character the target
// page lacks becomes '?' without notice.
std::optional<std::string> convertCodePage(std::string_view bytes, unsigned from, unsigned to) {
    auto wide = toWide(from, bytes);
    if (!wide) return std::nullopt;
    return fromWide(to, *wide);
}

// flags are ignored. A length of -1 counts the terminator, so the terminator is converted and
// counted too; a null source, 0 or a length below -1 answers 0.
int MultiByteToWideChar(unsigned codePage, unsigned, const char* src, int srcLen, char16_t* dst, int dstRoom) {
    if (!src || srcLen == 0 || srcLen < -1) return 0;
    size_t n = srcLen == -1 ? std::char_traits<char>::length(src) + 1 : size_t(srcLen);
    auto wide = toWide(codePage, std::string_view(src, n));
    if (!wide) return 0;
    // Size query: returns the units needed without writing.
    if (!dst || dstRoom == 0) return int(wide->size());
    // Too small a room answers 0 and leaves dst untouched; a partial result is never written.
    if (wide->size() > size_t(dstRoom)) return 0;
    std::copy(wide->begin(), wide->end(), dst);
    return int(wide->size());
}

int WideCharToMultiByte(unsigned codePage, unsigned, const char16_t* src, int srcLen, char* dst, int dstRoom,
                        const char* defaultChar, bool* usedDefault) {
    if (!src || srcLen == 0 || srcLen < -1) return 0;
    size_t n = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : size_t(srcLen);
    // A null defaultChar means '?'.
    auto bytes = fromWide(codePage, std::u16string_view(src, n), defaultChar ? *defaultChar : '?', usedDefault);
    if (!bytes) return 0;
    if (!dst || dstRoom == 0) return int(bytes->size());
    if (bytes->size() > size_t(dstRoom)) return 0;
    std::copy(bytes->begin(), bytes->end(), dst);
    return int(bytes->size());
}

}  // namespace os
