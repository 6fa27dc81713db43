/*
 * Wraps the process environment behind one process-wide lock and derives the machine and user
 * identity from it. GetEnv and SetEnv refuse a name that is empty or holds '=' or a NUL before
 * they touch the environment. userName and userDomain read variables through GetEnv, then fall
 * back to the password database or to computerName.
 */
#include "platform/os/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/runtime/text.h"

namespace os {
namespace {

std::mutex& envMutex() {
    // Allocated and never destroyed, so the lock stays usable while static destructors run.
    static std::mutex* m = new std::mutex;
    return *m;
}

bool validName(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> GetEnv(std::string_view name) {
    if (!validName(name)) return std::nullopt;
    std::lock_guard lk(envMutex());
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string GetEnv(std::string_view name, std::string_view def) {
    auto v = GetEnv(name);
    return v ? *v : std::string(def);
}

bool SetEnv(std::string_view name, std::optional<std::string_view> value) {
    if (!validName(name) || (value && value->find('\0') != std::string_view::npos)) return false;
    std::lock_guard lk(envMutex());
    std::string n(name);
    if (!value) return ::unsetenv(n.c_str()) == 0;
    return ::setenv(n.c_str(), std::string(*value).c_str(), 1) == 0;
}

std::string computerName() {
    char buf[256] = {};
    // The buffer starts zeroed and the call may fill only size - 1 bytes, so the last byte stays 0
    // and a truncated name is still terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0) return "LOCALHOST";
    std::string name(buf);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    // For example "db1.corp" keeps "db1" and answers "DB1"; an empty host name answers
    // "LOCALHOST".
    return name.empty() ? "LOCALHOST" : rt::upper(name);
}

std::string userName() {
    for (const char* var : {"USERNAME", "USER", "LOGNAME"}) {
        auto v = GetEnv(var);
        if (v && !v->empty()) return *v;
    }
    struct passwd pw, *found = nullptr;
    char buf[4096];
    // The reentrant lookup fills `found` only when the uid has an account; otherwise the numeric
    // uid is answered, for example "1000".
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return std::to_string(::getuid());
}

std::string userDomain() {
    auto v = GetEnv("USERDOMAIN");
    return (v && !v->empty()) ? *v : computerName();
}

}  // namespace os
