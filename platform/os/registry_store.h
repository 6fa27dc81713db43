// The runtime's registry sections ("ZOR_Socket", "ZORCDX", ...) kept as the
// sections of one INI file. Its path is the environment setting ZOR_REGISTRY, or
// $HOME/.zor/registry.ini ("zor-registry.ini" in the working folder without HOME);
// the folder is created on the first write. Thread-safe (see ini_file.h).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

std::string registryPath();
// Tests and hosts may name the file in code; "" goes back to the setting.
void setRegistryPath(std::string_view path);

std::optional<std::string> registryGetString(std::string_view section, std::string_view key);
std::string registryGetString(std::string_view section, std::string_view key, std::string_view def);
// A missing or non-numeric value answers `def`.
long long registryGetInt(std::string_view section, std::string_view key, long long def);
bool registrySetString(std::string_view section, std::string_view key, std::string_view value);
bool registrySetInt(std::string_view section, std::string_view key, long long value);
bool registryDelete(std::string_view section, std::string_view key);
std::vector<std::string> registryKeys(std::string_view section);

}  // namespace os
