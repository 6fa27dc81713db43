/*
 * Reads and writes INI files through IniDocument, which keeps a file's lines, its line-end style
 * and whether the last line ended. The readers load through loadMapped and pick the first section
 * and first key of each name, ignoring case. WritePrivateProfileString holds a process-wide mutex
 * while it loads the file, edits only the affected lines and saves. Saving writes a temporary file
 * in the same folder and renames it over the target.
 */
#include "platform/os/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/os/file_confinement.h"
#include "platform/os/path_map.h"
#include "platform/runtime/text.h"

namespace os {
namespace {

std::mutex& writeMutex() {
    // The mutex is never destroyed, so writers running during exit can still lock it.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A whole file, opened as the thread's confinement allows (file_confinement.h).
bool readWhole(const std::string& path, std::string& text) {
    int fd = openPath(path, O_RDONLY | O_NOCTTY);
    if (fd < 0) return false;
    char buf[16384];
    ssize_t n;
    // EINTR is retried; any other error leaves n negative, so the read reports failure.
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return n == 0;
}

// The lines of one file, kept as they are so that writing changes only what it must.
struct IniDocument {
    std::vector<std::string> lines;  // without line ends
    // CR LF is the default for a new or unreadable file.
    std::string eol = "\r\n";
    bool finalEol = true;

    static IniDocument load(const std::string& path) {
        IniDocument d;
        std::string text;
        // An unreadable file gives an empty document, so a later write creates a new file with CR
        // LF line ends.
        if (!readWhole(path, text)) return d;
        size_t lf = text.find('\n');
        // Only the first LF decides the style: "a\nb\r\n" uses "\n".
        if (lf != std::string::npos && (lf == 0 || text[lf - 1] != '\r')) d.eol = "\n";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                d.lines.push_back(text.substr(start));
                // finalEol records whether the file ended with a line end, so that save reproduces
                // either case.
                d.finalEol = false;
                break;
            }
            size_t len = end - start;
            // Only a CR directly before the LF is dropped; a CR anywhere else in the line stays.
            if (len > 0 && text[end - 1] == '\r') --len;
            d.lines.push_back(text.substr(start, len));
            start = end + 1;
        }
        return d;
    }

    // The section name of a header line.
    static std::optional<std::string_view> header(std::string_view line) {
        std::string_view t = trimBlanks(line);
        if (t.empty() || t[0] != '[') return std::nullopt;
        size_t close = t.find(']');
        // Without a ']', the rest of the line is the name. For example, "[ Main ]x" names "Main".
        return trimBlanks(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }

    // Key and raw value of a key line (nullopt for comments and other lines).
    static std::optional<std::pair<std::string_view, std::string_view>> keyLine(std::string_view line) {
        std::string_view t = trimBlanks(line);
        // Comment lines, headers, lines without '=' and lines with an empty key are not key lines.
        if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = trimBlanks(t.substr(0, eq));
        if (key.empty()) return std::nullopt;
        // The split is at the first '=': "Key = a=b" gives the key "Key" and the value "a=b".
        return std::make_pair(key, trimBlanks(t.substr(eq + 1)));
    }

    // [first line after the header, end) of the first section of the name; npos when none.
    std::pair<size_t, size_t> section(std::string_view name) const {
        // The range starts after the header and stops at the next header or the end of the file.
        // Any later section with the same name is ignored.
        for (size_t i = 0; i < lines.size(); ++i) {
            auto h = header(lines[i]);
            if (!h || !rt::equalsIgnoreCase(*h, name)) continue;
            size_t end = i + 1;
            while (end < lines.size() && !header(lines[end])) ++end;
            return {i + 1, end};
        }
        return {std::string::npos, std::string::npos};
    }

    size_t findKey(std::pair<size_t, size_t> sec, std::string_view key) const {
        for (size_t i = sec.first; i < sec.second; ++i) {
            auto kv = keyLine(lines[i]);
            if (kv && rt::equalsIgnoreCase(kv->first, key)) return i;
        }
        return std::string::npos;
    }

    bool save(const std::string& path) const {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            // Every line gets a line end except the last one when finalEol is false.
            if (i + 1 < lines.size() || finalEol) text += eol;
        }
        size_t slash = path.find_last_of('/');
        // Examples: "a.ini" gives ".", "/a.ini" gives "/", and "/x/a.ini" gives "/x".
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        std::string tmp = dir + "/.ini-XXXXXX";
        // When folderReachable refuses the temporary path, the save fails before any file is
        // created.
        if (!folderReachable(tmp)) return false;
        int fd = ::mkstemp(tmp.data());
        if (fd < 0) return false;
        struct stat st;
        mode_t mode = 0644;
        // An existing file's permission bits carry over; a new file gets 0644, which fchmod sets
        // without applying the umask.
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
        bool ok = ::fchmod(fd, mode) == 0;
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += size_t(w);
        }
        // The close result is checked too, because a write error can surface only at close.
        ok = ::close(fd) == 0 && ok;
        // rename swaps the file in one step, so readers see either the whole old file or the whole
        // new one.
        if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
        // On any failure the temporary file is removed and the original is left as it was.
        if (!ok) ::unlink(tmp.c_str());
        return ok;
    }
};

std::string unquote(std::string_view v) {
    // Quotes are removed only when both ends match: "'x'" gives x, while "\"x'" and a lone quote
    // are kept unchanged.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string snapshotKey(std::string_view section, std::string_view key) {
    std::string k = rt::upper(section);
    // The NUL separator keeps ("AB","C") apart from ("A","BC").
    k += '\0';
    k += rt::upper(key);
    return k;
}

// The file's document for reading: a name its folder does not hold costs no
// look of its own (a missing settings or registry file, read at every open).
IniDocument loadMapped(std::string_view file) {
    Absent absent = Absent::Unknown;
    std::string path = mapPath(file, absent);
    // Whenever mapPath reports any state other than Unknown, the result is an empty document and
    // no file is opened.
    return absent != Absent::Unknown ? IniDocument{} : IniDocument::load(path);
}

}  // namespace

std::optional<std::string> iniFind(std::string_view section, std::string_view key, std::string_view file) {
    IniDocument d = loadMapped(file);
    auto sec = d.section(section);
    if (sec.first == std::string::npos) return std::nullopt;
    size_t i = d.findKey(sec, key);
    if (i == std::string::npos) return std::nullopt;
    // keyLine cannot fail here, because findKey already matched this line.
    return unquote(IniDocument::keyLine(d.lines[i])->second);
}

IniSnapshot IniSnapshot::load(std::string_view file) {
    IniSnapshot snapshot;
    IniDocument d = loadMapped(file);
    std::vector<std::string> seen;  // upper-case section names met so far
    std::string section;
    // Only the first section of each name is read, which matches the answers iniFind gives.
    bool reading = false;           // in the first section of its name
    for (const std::string& line : d.lines) {
        if (auto h = IniDocument::header(line)) {
            section = rt::upper(*h);
            reading = std::find(seen.begin(), seen.end(), section) == seen.end();
            if (reading) seen.push_back(section);
            continue;
        }
        if (!reading) continue;
        auto kv = IniDocument::keyLine(line);
        // try_emplace keeps the first of any duplicate keys.
        if (kv) snapshot.values_.try_emplace(snapshotKey(section, kv->first), unquote(kv->second));
    }
    return snapshot;
}

std::optional<std::string> IniSnapshot::find(std::string_view section, std::string_view key) const {
    auto it = values_.find(snapshotKey(section, key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    std::string_view file) {
    auto v = iniFind(section, key, file);
    // A value that is found comes back as stored; only the default loses its trailing blanks.
    return v ? *v : std::string(rt::rtrimView(def));
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def, std::string_view file) {
    auto v = iniFind(section, key, file);
    if (!v) return def;
    std::string_view s = trimBlanks(*v);
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (n <= 0x80000000LL) n = n * 10 + (s[i] - '0');
    // "-2147483648" and anything more negative give INT_MIN.
    if (negative) return n >= 0x80000000LL ? int(-0x7FFFFFFF - 1) : int(-n);
    return n > 0x7FFFFFFFLL ? 0x7FFFFFFF : int(n);
}

std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file) {
    IniDocument d = loadMapped(file);
    std::vector<std::string> names;
    for (const std::string& line : d.lines) {
        auto h = IniDocument::header(line);
        if (!h) continue;
        bool seen = false;
        // The comparison ignores case, and the first spelling wins.
        for (const auto& n : names) seen = seen || rt::equalsIgnoreCase(n, *h);
        if (!seen) names.emplace_back(*h);
    }
    return names;
}

std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file) {
    IniDocument d = loadMapped(file);
    std::vector<std::string> keys;
    auto sec = d.section(section);
    if (sec.first == std::string::npos) return keys;
    for (size_t i = sec.first; i < sec.second; ++i) {
        auto kv = IniDocument::keyLine(d.lines[i]);
        if (!kv) continue;
        bool seen = false;
        for (const auto& k : keys) seen = seen || rt::equalsIgnoreCase(k, kv->first);
        if (!seen) keys.emplace_back(kv->first);
    }
    return keys;
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view file) {
    // These checks reject names that could form their own lines or end a header early.
    if (trimBlanks(section).empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos)
        return false;
    if (key && (trimBlanks(*key).empty() || hasLineBreak(*key) || key->find('=') != std::string_view::npos))
        return false;
    if (value && hasLineBreak(*value)) return false;

    // The mutex serialises writers in this process only; among processes, the last rename wins.
    std::lock_guard lk(writeMutex());
    std::string path = mapPath(file);
    IniDocument d = IniDocument::load(path);
    auto sec = d.section(section);
    if (sec.first == std::string::npos) {
        // Deleting a key or section that does not exist counts as success, and no file is written.
        if (!key || !value) return true;  // nothing to delete
        if (!d.finalEol && !d.lines.empty()) d.finalEol = true;
        d.lines.push_back("[" + std::string(section) + "]");
        d.lines.push_back(std::string(*key) + "=" + std::string(*value));
        // With finalEol set, a former last line that lacked a line end gets one before the new
        // header, and the file ends with a line end.
        d.finalEol = true;
        return d.save(path);
    }
    if (!key) {
        // The erase runs from the header line (sec.first - 1) up to the next header, which stays
        // in place.
        d.lines.erase(d.lines.begin() + long(sec.first - 1), d.lines.begin() + long(sec.second));
        return d.save(path);
    }
    size_t at = d.findKey(sec, *key);
    if (at != std::string::npos) {
        if (!value) {
            d.lines.erase(d.lines.begin() + long(at));
        } else {
            // The key keeps its spelling and indentation; the value is replaced.
            std::string& line = d.lines[at];
            // The key line holds a '=' because keyLine matched it. For example, "  Size = 10" set
            // to "20" becomes "  Size =20".
            line = line.substr(0, line.find('=') + 1) + std::string(*value);
        }
        return d.save(path);
    }
    // A missing key with no value means there is nothing to delete, so this is success without a
    // write.
    if (!value) return true;
    size_t insert = sec.second;
    while (insert > sec.first && trimBlanks(d.lines[insert - 1]).empty()) --insert;
    d.lines.insert(d.lines.begin() + long(insert), std::string(*key) + "=" + std::string(*value));
    // A key appended as the very last line needs finalEol, so that the line before it and the key
    // itself both end with a line end.
    if (insert == d.lines.size() - 1) d.finalEol = true;
    return d.save(path);
}

}  // namespace os
