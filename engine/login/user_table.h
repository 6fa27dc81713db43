// The users the engine server accepts, from its users file: one user per line,
// "name type hash" separated by blanks, where type is the number #USERTYPE
// answers and hash a password hash (password_hash.h); blank lines and lines
// starting with '#' are ignored. Names match without regard to the case of
// a-z. There is no built-in account. A password change rewrites the user's
// line in the file (a new file beside it, renamed over it). Thread-safe.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class UserTable {
public:
    // The users of a file; null with `error` (naming the line) when it cannot be read.
    static std::shared_ptr<UserTable> load(const std::filesystem::path& file, std::string& error);
    // The users of a text, kept in memory only.
    static std::shared_ptr<UserTable> parse(std::string_view text, std::string& error);
    UserTable() = default;

    // Adds or replaces a user in memory (tests and tools).
    void add(std::string_view name, int32_t type, std::string_view password, unsigned iterations = 1000);
    // The user's type when the name and password match.
    std::optional<int32_t> check(std::string_view name, std::string_view password) const;
    std::optional<int32_t> typeOf(std::string_view name) const;
    // A new password for a known user; also written to the file the table came from.
    bool setPassword(std::string_view name, std::string_view password, std::string& error);
    size_t size() const;

private:
    struct Entry {
        std::string name;
        int32_t type = 0;
        std::string hash;
    };
    static bool parseInto(std::string_view text, std::map<std::string, Entry>& out, std::string& error);
    bool rewriteLine(const Entry& e, std::string& error) const;

    mutable std::mutex mu_;
    std::map<std::string, Entry> users_;  // by upper-case name
    std::filesystem::path file_;
};

}  // namespace engine
