/*
 * Reads the users file into a map keyed by upper-case name and answers logins and password changes
 * from it. Both load and parse go through parseInto, which rejects the whole text at its first bad
 * line; only load records the path, and only then does setPassword write back through rewriteLine.
 * rewriteLine rereads the file and hands the new text to replaceFilePrivately. Once a table
 * exists, every use of users_ goes under mu_, while the hashing in add, check and setPassword runs
 * outside the lock.
 */
#include "engine/login/user_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <vector>

#include "engine/login/password_hash.h"
#include "engine/login/private_file.h"

namespace engine {
namespace {

// Counted in bytes of the name word; one longer name fails the whole file.
constexpr size_t kMaxNameLength = 64;

// Folds only ASCII a-z, so bytes of other scripts are compared exactly as written.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Blanks are spaces and tabs only, and runs of them give no empty words: "  bob 3\tX " gives
// "bob", "3", "X".
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Drops any run of trailing CR and LF, so files with "\r\n" endings parse like "\n" ones.
std::string_view stripEol(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// Only the first word is checked, so "bob 1 hash # note" is five words and fails, not a comment.
// Words are never empty, so w[0][0] exists.
bool isComment(const std::vector<std::string_view>& w) { return w.empty() || w[0][0] == '#'; }

// A server without its users would refuse everyone silently: a file that is
// not a regular file, or that fails in the middle, is an error.
bool readWholeFile(const std::filesystem::path& file, std::string& text, std::string& error) {
    // The message names the file and the errno text.
    auto fail = [&](int err) {
        error = "cannot read users file " + file.string() + ": " + std::strerror(err);
        return false;
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat leaves st zeroed and reports EINVAL, as a FIFO or device does; only a
        // directory gives EISDIR.
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return fail(err);
    }
    char buf[16384];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried, not taken as the end.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Each piece keeps its '\n', and a last line without one is kept too: "a\nb" gives "a\n" and "b";
// empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

// Line numbers count from 1 over every line, comments included. On failure `out` may already hold
// the users of earlier lines.
bool UserTable::parseInto(std::string_view text, std::map<std::string, Entry>& out, std::string& error) {
    int lineNo = 0;
    for (const std::string& raw : splitLines(text)) {
        ++lineNo;
        std::vector<std::string_view> w = words(stripEol(raw));
        if (isComment(w)) continue;
        std::string where = "line " + std::to_string(lineNo) + ": ";
        if (w.size() != 3) {
            error = where + "expected \"name type hash\"";
            return false;
        }
        if (w[0].size() > kMaxNameLength) {
            error = where + "user name longer than " + std::to_string(kMaxNameLength);
            return false;
        }
        Entry e;
        e.name = std::string(w[0]);
        // Accepts digits with an optional '-', but no '+' or spaces. "12x" fails the end check,
        // and a value past int32 range fails ec.
        auto r = std::from_chars(w[1].data(), w[1].data() + w[1].size(), e.type);
        if (r.ec != std::errc() || r.ptr != w[1].data() + w[1].size()) {
            error = where + "the user type is not a whole number";
            return false;
        }
        if (!isPasswordHash(w[2])) {
            error = where + "the password is not a hash (make one with zor-engine --hash-password)";
            return false;
        }
        e.hash = std::string(w[2]);
        // Keys are upper-cased, so "Bob" and "BOB" collide as a duplicate. The stored name keeps
        // its case for rewriteLine.
        if (!out.emplace(upper(e.name), std::move(e)).second) {
            error = where + "user " + std::string(w[0]) + " is listed twice";
            return false;
        }
    }
    return true;
}

std::shared_ptr<UserTable> UserTable::load(const std::filesystem::path& file, std::string& error) {
    std::string text;
    if (!readWholeFile(file, text, error)) return nullptr;
    auto table = std::make_shared<UserTable>();
    if (!parseInto(text, table->users_, error)) {
        error = file.string() + ", " + error;
        return nullptr;
    }
    // Set only on success, so a table from parse keeps an empty path and never writes a file.
    table->file_ = file;
    return table;
}

std::shared_ptr<UserTable> UserTable::parse(std::string_view text, std::string& error) {
    auto table = std::make_shared<UserTable>();
    if (!parseInto(text, table->users_, error)) return nullptr;
    return table;
}

// Unlike parseInto, an existing user is replaced without an error.
void UserTable::add(std::string_view name, int32_t type, std::string_view password, unsigned iterations) {
    Entry e{std::string(name), type, hashPassword(password, iterations)};
    std::lock_guard lk(mu_);
    users_[upper(name)] = std::move(e);
}

std::optional<int32_t> UserTable::check(std::string_view name, std::string_view password) const {
    Entry e;
    {
        std::lock_guard lk(mu_);
        auto it = users_.find(upper(name));
        if (it == users_.end()) return std::nullopt;
        // The entry is copied so the password check below runs after the lock is released and
        // holds no other caller.
        e = it->second;
    }
    if (!checkPassword(password, e.hash)) return std::nullopt;
    return e.type;
}

std::optional<int32_t> UserTable::typeOf(std::string_view name) const {
    std::lock_guard lk(mu_);
    auto it = users_.find(upper(name));
    if (it == users_.end()) return std::nullopt;
    return it->second.type;
}

bool UserTable::setPassword(std::string_view name, std::string_view password, std::string& error) {
    // Hashed before the lock is taken; an empty result means hashing failed.
    std::string hash = hashPassword(password);
    if (hash.empty()) {
        error = "cannot hash the password";
        return false;
    }
    std::lock_guard lk(mu_);
    auto it = users_.find(upper(name));
    if (it == users_.end()) {
        error = "unknown user";
        return false;
    }
    // The file is rewritten first and memory changes only if that succeeds, so a failed write
    // leaves both with the old hash.
    Entry changed = it->second;
    changed.hash = hash;
    if (!file_.empty() && !rewriteLine(changed, error)) return false;
    it->second = std::move(changed);
    return true;
}

size_t UserTable::size() const {
    std::lock_guard lk(mu_);
    return users_.size();
}

// Works from the file as it is now, not from memory, so comments and other users' lines come back
// byte for byte. Every non-comment line whose first word matches the name without regard to case
// is replaced.
bool UserTable::rewriteLine(const Entry& e, std::string& error) const {
    std::string old;
    if (!readWholeFile(file_, old, error)) return false;
    std::string text;
    for (const std::string& raw : splitLines(old)) {
        std::vector<std::string_view> w = words(stripEol(raw));
        if (!isComment(w) && upper(w[0]) == upper(e.name))
            text += e.name + " " + std::to_string(e.type) + " " + e.hash + "\n";
        else
            text += raw;
    }
    return replaceFilePrivately(file_, text, error);
}

}  // namespace engine
