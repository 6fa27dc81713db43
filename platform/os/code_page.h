// Code-page conversion in the shapes of MultiByteToWideChar and
// WideCharToMultiByte. Code pages are Windows numbers: 0 (the ANSI page) and
// 1252 are Windows-1252, 1 (the OEM page) is 850, 437 and 850 the DOS pages,
// 65001 UTF-8, 1200 UTF-16 little-endian; the other pages go to iconv under the
// name one table gives them (ISO 8859 parts, ASCII, the Mac, KOI8, UTF-16BE and
// UTF-32, the CJK pages, the 125x, DOS and EBCDIC pages). A number the table
// lacks is refused (nullopt, the last error ERROR_INVALID_PARAMETER).
//   - Decoding: a Windows-1252 byte without a character (0x81, 0x8D, 0x8F, 0x90,
//     0x9D) becomes the C1 control of the same number, as Windows makes it; a bad
//     UTF-8 sequence becomes U+FFFD.
//   - Encoding: a character the page lacks becomes the default character ("?" or
//     the one given) and sets *usedDefault; UTF-8 has every character.
// Plain functions; thread-safe.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace os {

inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_OEMCP = 1;
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned CP_UTF16LE = 1200;

// The name iconv knows a code page by; nullopt when the table has none.
std::optional<std::string_view> iconvCodePageName(unsigned codePage);

// nullopt when the code page is unknown.
std::optional<std::u16string> toWide(unsigned codePage, std::string_view bytes);
std::optional<std::string> fromWide(unsigned codePage, std::u16string_view text, char defaultChar = '?',
                                    bool* usedDefault = nullptr);
// Bytes of one code page into another; nullopt when either page is unknown.
std::optional<std::string> convertCodePage(std::string_view bytes, unsigned from, unsigned to);

// The Windows shapes: a null output (or a room of 0) answers the room needed;
// otherwise the units written, 0 when the room is too small or the page unknown.
// A length of -1 takes a zero-terminated input, the terminator included.
int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst, int dstRoom);
int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* src, int srcLen, char* dst, int dstRoom,
                        const char* defaultChar, bool* usedDefault);

}  // namespace os
