// What keeps a code page from being used, for the traces of the conversion and of
// the CSV reader: "no code page N" for a number without a converter, "" for a page
// that converts. Plain function; thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace textserver {

std::string codePageTrouble(uint32_t codePage);

}  // namespace textserver
