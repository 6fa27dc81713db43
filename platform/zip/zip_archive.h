// Folder platform/zip: the zip kit, our stand-in for the zip library that the
// remote table driver extracts table snapshots with, over libzip. Uses
// platform/os. Archives are read and written by POSIX path.
//
// Reading lists the entries in archive order; extraction puts every entry
// into a folder that the caller made for it (empty and private) and is
// confined there: a name that is absolute, carries a drive, or climbs with
// ".." (backslashes count as separators) is refused, and so are links, the
// same name twice, more entries than allowed and more bytes than allowed
// (counted as they are written, whatever the archive claims). A refused or
// damaged archive fails as a whole with a text saying why; what was written
// stays for the caller to remove with its folder. Writing makes a new archive
// of files under the names given. Thread-safe: no state is shared.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zipkit {

struct Entry {
    std::string name;     // as the archive holds it
    uint64_t size = 0;    // uncompressed size the archive states
    bool folder = false;  // a name ending in "/"
    bool link = false;    // a symbolic link (Unix attributes)
};

struct Limits {
    uint64_t maxEntries = 0;
    uint64_t maxBytes = 0;  // uncompressed bytes of all entries together
};

// The entries, in archive order; false with `error` when the file is no readable archive.
bool listEntries(const std::string& archive, std::vector<Entry>& entries, std::string& error);
// Why an entry name cannot be extracted; "" when it can.
std::string nameProblem(std::string_view name);
// Extracts every entry into `folder`; `entries` gets the listing. False with `error`.
bool extractAll(const std::string& archive, const std::string& folder, const Limits& limits,
                std::vector<Entry>& entries, std::string& error);
// Writes a new archive (replacing the file) holding each {name in the archive, file}.
bool writeArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                  std::string& error);

}  // namespace zipkit
