#include "zorloader/ini_settings.h"

#include "platform/os/code_page.h"
#include "platform/os/ini_file.h"

namespace zorloader {
namespace {

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string oemToAnsi(const std::string& s) {
    return os::convertCodePage(s, os::CP_OEMCP, os::CP_ACP).value_or(s);
}

}  // namespace

std::string FabIniFileX::GetString(std::string_view section, std::string_view key, std::string_view def) {
    std::string value = trimRight(os::GetPrivateProfileString(section, key, def, path_));
    os::WritePrivateProfileString(section, key, value, path_);
    return oemToAnsi(value);
}

std::string FabIniFileX::GetSecret(std::string_view section, std::string_view key, std::string_view def) {
    return oemToAnsi(trimRight(os::GetPrivateProfileString(section, key, def, path_)));
}

}  // namespace zorloader
