// File names of a table and of its companion files (the memo file, the
// production bag). A companion takes the table's own file name, as it exists on
// disk when it does, and the letter case of the table's extension: "lower.dbf"
// goes with "lower.fpt" and "lower.cdx", "CUST.DBF" with "CUST.FPT" and
// "CUST.CDX". Opening a companion finds it in either case through the path
// mapping, so files that older writers named in the other case still open.
// Pure functions over path texts (the companion's name looks at the folder);
// thread-safe; results belong to the caller.
#pragma once
#include <string>
#include <string_view>

namespace rdd {

// The extension a table name without one gets: ".dbf" when the letters of its
// file name are all lower case, ".DBF" otherwise.
std::string defaultTableExtension(std::string_view name);
// The companion of the table at `tablePath` with `extension` (upper case, dot
// included), in the table's folder as the path names it.
std::string companionPath(std::string_view tablePath, std::string_view extension);

}  // namespace rdd
