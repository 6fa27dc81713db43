/*
 * Reads the INI keys through the platform's profile calls. For the rest of the run, a value whose
 * write-back failed is kept in a map, and that map is consulted before the file.
 */
#include "zorloader/ini_settings.h"

#include <cerrno>
#include <cstring>

#include "platform/os/code_page.h"
#include "platform/os/ini_file.h"
#include "platform/runtime/text.h"

namespace zorloader {
namespace {

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string oemToAnsi(const std::string& s) {
    // When the conversion fails, the text is returned as read.
    return os::convertCodePage(s, os::CP_OEMCP, os::CP_ACP).value_or(s);
}

std::string keptName(std::string_view section, std::string_view key) {
    // Section and key are both upper-cased, so "Loader"/"Porta" and "LOADER"/"porta" share one
    // entry.
    return rt::upper(std::string(section)) + "\n" + rt::upper(std::string(key));
}

}  // namespace

std::string FabIniFileX::readRaw(std::string_view section, std::string_view key, std::string_view def) {
    auto kept = kept_.find(keptName(section, key));
    // A kept value takes precedence over both the file and `def`.
    if (kept != kept_.end()) return kept->second;
    return trimRight(os::GetPrivateProfileString(section, key, def, path_));
}

std::string FabIniFileX::GetString(std::string_view section, std::string_view key, std::string_view def) {
    std::string name = keptName(section, key);
    auto kept = kept_.find(name);
    if (kept != kept_.end()) return oemToAnsi(kept->second);
    std::string value = trimRight(os::GetPrivateProfileString(section, key, def, path_));
    // Cleared first, so that a failure that sets no errno reports an empty reason rather than an
    // old one.
    errno = 0;
    if (!os::WritePrivateProfileString(section, key, value, path_)) {
        int err = errno;
        kept_[name] = value;
        // Only the first failure reaches the callback. Every failed key is still kept.
        if (!writeFailed_ && onWriteFailure_) onWriteFailure_(err ? std::strerror(err) : std::string());
        writeFailed_ = true;
    }
    return oemToAnsi(value);
}

std::string FabIniFileX::GetSecret(std::string_view section, std::string_view key, std::string_view def) {
    // There is no kept lookup here, because this value is never written back.
    return oemToAnsi(trimRight(os::GetPrivateProfileString(section, key, def, path_)));
}

std::string FabIniFileX::Peek(std::string_view section, std::string_view key, std::string_view def) {
    return oemToAnsi(readRaw(section, key, def));
}

}  // namespace zorloader
