/*
 * Checks each byte of a listed name and answers false at the first refused byte.
 */
#include "zorloader/listed_names.h"

namespace zorloader {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Bytes above 0x7F pass.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace zorloader
