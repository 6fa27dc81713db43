/*
 * Finds the registry file anew on each call: first a path set in code, then ZOR_REGISTRY, then
 * $HOME/.zor/registry.ini, then zor-registry.ini in the working folder. Reads and writes of its
 * keys go to the INI helpers. The path set in code sits in a process-wide object under its mutex,
 * so a change counts from the next call. Only writes of values create the file's folder first.
 */
#include "platform/os/registry_store.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/os/ini_file.h"
#include "platform/os/path_map.h"

namespace os {
namespace {

struct RegistrySettings {
    std::mutex mu;
    std::string override;
};

RegistrySettings& registrySettings() {
    // Allocated once and never freed, so it stays usable from other static objects' destructors at
    // process exit.
    static RegistrySettings* s = new RegistrySettings;
    return *s;
}

bool prepareFolder() {
    std::filesystem::path p(mapPath(registryPath()));
    // A bare file name needs no folder. create_directories also succeeds when the folder already
    // exists, so only a real failure answers false.
    if (!p.has_parent_path()) return true;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    return !ec;
}

}  // namespace

std::string registryPath() {
    {
        RegistrySettings& s = registrySettings();
        std::lock_guard lk(s.mu);
        if (!s.override.empty()) return s.override;
    }
    const char* v = std::getenv("ZOR_REGISTRY");
    if (v && *v) return v;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.zor/registry.ini";
    return "zor-registry.ini";
}

void setRegistryPath(std::string_view path) {
    RegistrySettings& s = registrySettings();
    std::lock_guard lk(s.mu);
    s.override = std::string(path);
}

std::optional<std::string> registryGetString(std::string_view section, std::string_view key) {
    return iniFind(section, key, registryPath());
}

std::string registryGetString(std::string_view section, std::string_view key, std::string_view def) {
    auto v = registryGetString(section, key);
    return v ? *v : std::string(def);
}

long long registryGetInt(std::string_view section, std::string_view key, long long def) {
    auto v = registryGetString(section, key);
    if (!v || v->empty()) return def;
    char* end = nullptr;
    long long n = std::strtoll(v->c_str(), &end, 10);
    // strtoll takes a leading number: "42x" answers 42, while "x42" answers `def`.
    return end == v->c_str() ? def : n;
}

bool registrySetString(std::string_view section, std::string_view key, std::string_view value) {
    return prepareFolder() && WritePrivateProfileString(section, key, value, registryPath());
}

bool registrySetInt(std::string_view section, std::string_view key, long long value) {
    return registrySetString(section, key, std::to_string(value));
}

bool registryDelete(std::string_view section, std::string_view key) {
    return WritePrivateProfileString(section, key, std::nullopt, registryPath());
}

std::vector<std::string> registryKeys(std::string_view section) { return GetPrivateProfileKeys(section, registryPath()); }

}  // namespace os
