// What keeps a code page from being used, for the traces of the conversion and of
// the CSV reader: "no code page N" for a number without a converter, "" for a page
// that converts. UTF-16 text, in either byte order, appended as UTF-8: an unpaired
// surrogate, or a stray last byte, becomes U+FFFD. Plain functions; thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace textserver {

std::string codePageTrouble(uint32_t codePage);
void appendUtf16AsUtf8(std::string& out, std::string_view utf16, bool bigEndian);

}  // namespace textserver
