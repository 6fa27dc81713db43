/*
 * Derives table file names: a default extension from the letter case of the name, and a companion
 * path that keeps the table's folder as written, takes the name as mapped on disk, and matches the
 * case of its extension.
 */
#include "platform/rdd/core/table_names.h"

#include "platform/os/path_map.h"
#include "platform/runtime/text.h"

namespace rdd {
namespace {

size_t nameStart(std::string_view path) {
    // The name starts after the last backslash, slash or colon: C:\data\cust.dbf gives 8.
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool hasLowerLetter(std::string_view text) { return rt::upper(text) != text; }
bool hasUpperLetter(std::string_view text) { return rt::lower(text) != text; }

}  // namespace

std::string defaultTableExtension(std::string_view name) {
    std::string_view file = name.substr(nameStart(name));
    return hasLowerLetter(file) && !hasUpperLetter(file) ? ".dbf" : ".DBF";
}

std::string companionPath(std::string_view tablePath, std::string_view extension) {
    std::string_view folder = tablePath.substr(0, nameStart(tablePath));
    // The table's name as it exists, whatever case the caller wrote it in.
    std::string mapped = os::mapPath(tablePath);
    std::string name = mapped.substr(nameStart(mapped));
    if (name.empty()) name = std::string(tablePath.substr(folder.size()));
    size_t dot = name.rfind('.');
    std::string_view stem = std::string_view(name).substr(0, dot);
    // With an extension, any lower-case letter in it picks lower case, so "Cust.dbf" with ".FPT"
    // gives "Cust.fpt"; without one, the stem must be all lower case.
    bool lower = dot != std::string::npos ? hasLowerLetter(std::string_view(name).substr(dot))
                                          : hasLowerLetter(stem) && !hasUpperLetter(stem);
    return std::string(folder) + std::string(stem) + (lower ? rt::lower(extension) : std::string(extension));
}

}  // namespace rdd
