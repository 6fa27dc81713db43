// FABINIFILEX: the loader's INI file. GetString reads a key with a default,
// writes the key back with the value read (so that after a run the file holds
// every key the run reached, with its effective value), trims trailing blanks
// and converts the value from the OEM to the ANSI code page. GetSecret reads
// the same way without the write-back, for the login's user and password,
// which must never be written into the file; Peek reads a key without the
// write-back for the loader's own checks.
//
// A write-back that fails (a folder that takes no new file) never changes what
// the run reads: the value the key got is kept for the rest of the run, so a
// later read with another default answers the same. The first failure is
// reported once through the callback. One object per thread.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace zorloader {

class FabIniFileX {
public:
    // Receives the reason (may be empty) of the first failed write-back.
    using OnWriteFailure = std::function<void(const std::string& reason)>;

    explicit FabIniFileX(std::string path, OnWriteFailure onWriteFailure = {})
        : path_(std::move(path)), onWriteFailure_(std::move(onWriteFailure)) {}
    const std::string& path() const { return path_; }

    std::string GetString(std::string_view section, std::string_view key, std::string_view def);
    std::string GetSecret(std::string_view section, std::string_view key, std::string_view def);
    std::string Peek(std::string_view section, std::string_view key, std::string_view def);
    bool writeBackFailed() const { return writeFailed_; }

private:
    std::string readRaw(std::string_view section, std::string_view key, std::string_view def);

    std::string path_;
    OnWriteFailure onWriteFailure_;
    bool writeFailed_ = false;
    std::map<std::string, std::string> kept_;  // "SECTION\nKEY" (upper case) -> value, for failed write-backs
};

// The INI path when the loader gets none on its command line.
inline constexpr std::string_view kDefaultIniPath = "c:\\karnex.ini";

}  // namespace zorloader
