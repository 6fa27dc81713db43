// FABINIFILEX: the loader's INI file. GetString reads a key with a default,
// writes the key back with the value read (so that after a run the file holds
// every key the run reached, with its effective value), trims trailing blanks
// and converts the value from the OEM to the ANSI code page. GetSecret reads
// the same way without the write-back, for the login's user and password,
// which must never be written into the file. A write-back that fails (a
// read-only file) is ignored. One object per thread.
#pragma once
#include <string>
#include <string_view>

namespace zorloader {

class FabIniFileX {
public:
    explicit FabIniFileX(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    std::string GetString(std::string_view section, std::string_view key, std::string_view def);
    std::string GetSecret(std::string_view section, std::string_view key, std::string_view def);

private:
    std::string path_;
};

// The INI path when the loader gets none on its command line.
inline constexpr std::string_view kDefaultIniPath = "c:\\karnex.ini";

}  // namespace zorloader
