// Environment variables and the identity of the machine and the user: the
// computer name, USERNAME and USERDOMAIN as Windows programs read them.
// Thread-safe among these functions (one lock around the process environment).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace os {

std::optional<std::string> GetEnv(std::string_view name);
std::string GetEnv(std::string_view name, std::string_view def);
// Sets the variable (an empty value is a value); nullopt removes it.
bool SetEnv(std::string_view name, std::optional<std::string_view> value);

// The host name up to its first dot, in upper case (a NetBIOS-style name).
std::string computerName();
// USERNAME when set, else USER, LOGNAME, then the account's name.
std::string userName();
// USERDOMAIN when set, else the computer name (a local account's domain).
std::string userDomain();

}  // namespace os
