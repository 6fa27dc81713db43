#include "lumcdx/common/host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace lumcdx::host {
namespace {

void civilFromJulian(int32_t jd, int& y, int& m, int& d) {
    long long a = jd + 32044;
    long long b = (4 * a + 3) / 146097;
    long long c = a - 146097 * b / 4;
    long long dd = (4 * c + 3) / 1461;
    long long e = c - 1461 * dd / 4;
    long long mm = (5 * e + 2) / 153;
    d = int(e - (153 * mm + 2) / 5 + 1);
    m = int(mm + 3 - 12 * (mm / 10));
    y = int(100 * b + dd - 4800 + mm / 10);
}

int32_t julianFromCivil(int y, int m, int d) {
    int a = (14 - m) / 12;
    long long yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return int32_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

std::string twoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string hms(const std::tm& t) {
    return twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec);
}

std::string fitRight(std::string s, size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

std::string numberText(const rt::Usual& n) {
    if (n.isInteger()) return fitRight(std::to_string(n.asInt()), 10);
    int dec = n.width() ? n.decimals() : rt::setDecimals();
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", dec, n.asDouble());
    size_t width = n.width() ? size_t(n.width()) : size_t(10 + (dec ? dec + 1 : 0));
    return fitRight(b, width);
}

rt::Usual textNumber(std::string_view text) {
    std::string t(rt::trimView(text));
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    size_t digitsStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    size_t dot = std::string::npos;
    if (i < t.size() && t[i] == '.') {
        dot = i++;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    t.resize(i);
    if (i == digitsStart) return rt::Usual(0);
    if (dot == std::string::npos && t.size() - digitsStart <= 9) return rt::Usual(int32_t(std::stol(t)));
    int dec = dot == std::string::npos ? 0 : int(i - dot - 1);
    return rt::Usual::flt(std::strtod(t.c_str(), nullptr), int(t.size()), dec);
}

std::string asString(const rt::Usual& v) {
    switch (v.kind()) {
        case rt::Kind::String: return v.string();
        case rt::Kind::Integer:
        case rt::Kind::Float: return std::string(rt::trimView(numberText(v)));
        case rt::Kind::Date: return dateText(v.asDate());
        case rt::Kind::Logic: return v.asLogic() ? ".T." : ".F.";
        case rt::Kind::Symbol: return std::string(v.asSymbol().name());
        case rt::Kind::Array: return "{[" + std::to_string(v.array().size()) + "]}";
        case rt::Kind::Object: return "{(" + std::string(v.object()->className().name()) + ")}";
        case rt::Kind::Codeblock: {
            std::string src = v.block()->source();
            return src.empty() ? std::string("{|| ... }") : src;
        }
        case rt::Kind::Pointer: {
            char b[32];
            std::snprintf(b, sizeof b, "0x%08llX", (unsigned long long)(uintptr_t)v.asPointer());
            return b;
        }
        default: return "NIL";
    }
}

std::string dateToDtos(int32_t julian) {
    if (julian <= 0) return std::string(8, ' ');
    int y, m, d;
    civilFromJulian(julian, y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", y % 10000, m, d);
    return b;
}

int32_t dtosToDate(std::string_view text) {
    if (text.size() != 8) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    int y = std::stoi(std::string(text.substr(0, 4)));
    int m = std::stoi(std::string(text.substr(4, 2)));
    int d = std::stoi(std::string(text.substr(6, 2)));
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
    int32_t j = julianFromCivil(y, m, d);
    int yy, mm, dd;
    civilFromJulian(j, yy, mm, dd);
    return (yy == y && mm == m && dd == d) ? j : 0;
}

std::string dateText(int32_t julian) {
    std::string fmt = rt::setDateFormat();
    int y = 0, m = 0, d = 0;
    if (julian > 0) civilFromJulian(julian, y, m, d);
    std::string out;
    for (size_t i = 0; i < fmt.size();) {
        auto put = [&](const char* key, int value, int width) {
            size_t n = std::char_traits<char>::length(key);
            if (fmt.compare(i, n, key) != 0) return false;
            char b[16];
            std::snprintf(b, sizeof b, "%0*d", width, value % (width == 4 ? 10000 : 100));
            out += julian > 0 ? std::string(b) : std::string(size_t(width), ' ');
            i += n;
            return true;
        };
        if (put("YYYY", y, 4) || put("YY", y, 2) || put("MM", m, 2) || put("DD", d, 2)) continue;
        out += fmt[i++];
    }
    return out;
}

int32_t today() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return julianFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string timeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return hms(t);
}

std::vector<std::string> memoLines(std::string_view text, size_t width) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next = end;
        if (end == std::string_view::npos) {
            end = next = text.size();
        } else {
            next = end + 1;
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        }
        // Tabs expand to stops of four, as the memo functions show them.
        std::string line;
        for (char c : text.substr(pos, end - pos)) {
            if (c == '\t') line.append(4 - line.size() % 4, ' ');
            else line += c;
        }
        // A line wider than the width wraps at its last blank that fits, else hard.
        while (line.size() > width) {
            size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) {
                out.push_back(line.substr(0, width));
                line.erase(0, width);
            } else {
                out.push_back(line.substr(0, cut));
                line.erase(0, cut + 1);
            }
        }
        out.push_back(std::move(line));
        pos = next;
    }
    return out;
}

FileName splitFileName(std::string_view text) {
    FileName f;
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
        f.drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    size_t slash = rest.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        f.folder = std::string(rest.substr(0, slash + 1));
        rest.remove_prefix(slash + 1);
    }
    size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) {
        f.extension = std::string(rest.substr(dot));
        rest = rest.substr(0, dot);
    }
    f.name = std::string(rest);
    return f;
}

std::string mapPath(std::string_view text) {
    std::string p(text);
    if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

bool fileExists(std::string_view path) {
    struct stat st {};
    return ::stat(mapPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> readFile(std::string_view path) {
    std::ifstream in(mapPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(std::string_view path, std::string_view content) {
    std::ofstream out(mapPath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), std::streamsize(content.size()));
    return bool(out);
}

namespace {

bool writeAndClose(int fd, std::string_view content, bool ok) {
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool appendFile(std::string_view path, std::string_view content) {
    int fd = ::open(mapPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd >= 0 && writeAndClose(fd, content, true);
}

bool appendExclusive(std::string_view path, std::string_view content) {
    int fd = ::open(mapPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return writeAndClose(fd, content, ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lseek(fd, 0, SEEK_END) >= 0);
}

bool fileTime(std::string_view path, int32_t& date, std::string& time) {
    struct stat st {};
    if (::stat(mapPath(path).c_str(), &st) != 0) return false;
    std::tm t{};
    std::time_t mt = st.st_mtime;
    localtime_r(&mt, &t);
    date = julianFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    time = hms(t);
    return true;
}

long long fileSize(std::string_view path) {
    struct stat st {};
    if (::stat(mapPath(path).c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

bool eraseFile(std::string_view path) { return ::unlink(mapPath(path).c_str()) == 0; }

bool renameFile(std::string_view from, std::string_view to) {
    return std::rename(mapPath(from).c_str(), mapPath(to).c_str()) == 0;
}

std::string readRange(std::string_view path, long long offset, size_t count) {
    std::ifstream in(mapPath(path), std::ios::binary);
    if (!in) return {};
    in.seekg(offset);
    std::string buf(count, '\0');
    in.read(buf.data(), std::streamsize(count));
    buf.resize(size_t(in.gcount()));
    return buf;
}

}  // namespace lumcdx::host
