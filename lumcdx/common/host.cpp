#include "lumcdx/common/host.h"

#include <cstdio>
#include <ctime>

#include "platform/os/dos_time.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_spec.h"
#include "platform/os/file_system.h"
#include "platform/os/log_file.h"
#include "platform/os/path_map.h"
#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace lumcdx::host {
namespace {

void civilFromJulian(int32_t jd, int& y, int& m, int& d) {
    os::CivilDate c = os::civilFromJulian(jd);
    y = c.year;
    m = c.month;
    d = c.day;
}

using os::julianFromCivil;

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

std::string timeOfDay() { return os::timeOfDayText(std::time(nullptr)); }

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
    os::FileSpecParts p = os::parseFileSpec(text);
    return FileName{p.drive, p.path, p.fileName, p.extension};
}

std::string mapPath(std::string_view text) { return os::mapPath(text); }

bool fileExists(std::string_view path) { return os::fileExists(path) && !os::folderExists(path); }

std::optional<std::string> readFile(std::string_view path) {
    int h = os::FOpen(path, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return std::nullopt;
    std::string out;
    int64_t size = os::FSize(h);
    bool ok = size >= 0 && os::FRead(h, out, size_t(size)) == size_t(size);
    os::FClose(h);
    if (!ok) return std::nullopt;
    return out;
}

bool writeFile(std::string_view path, std::string_view content) {
    int h = os::FCreate(path);
    if (h == os::F_ERROR) return false;
    bool ok = os::FWrite(h, content) == content.size();
    return os::FClose(h) && ok;
}

bool appendFile(std::string_view path, std::string_view content) { return os::appendToLog(path, content); }

bool appendExclusive(std::string_view path, std::string_view content) {
    const int mode = os::FO_READWRITE | os::FO_EXCLUSIVE;
    int h = os::FOpen(path, mode);
    if (h == os::F_ERROR && !fileExists(path)) {
        int created = os::FCreate(path);
        if (created == os::F_ERROR) return false;
        os::FClose(created);
        h = os::FOpen(path, mode);
    }
    if (h == os::F_ERROR) return false;
    bool ok = os::FSeek(h, 0, os::FS_END) >= 0 && os::FWrite(h, content) == content.size();
    return os::FClose(h) && ok;
}

bool fileTime(std::string_view path, int32_t& date, std::string& time) {
    if (!fileExists(path)) return false;
    rt::Usual spec(os::makeFileSpec(path));
    date = rt::IVarGet(spec, rt::Symbol("DATECHANGED")).asDate();
    time = rt::IVarGet(spec, rt::Symbol("TIMECHANGED")).string();
    return true;
}

long long fileSize(std::string_view path) { return os::fileSize(path); }

bool eraseFile(std::string_view path) { return os::FErase(path); }

bool renameFile(std::string_view from, std::string_view to) { return os::FRename(from, to); }

std::string readRange(std::string_view path, long long offset, size_t count) {
    int h = os::FOpen(path, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return {};
    std::string buf(count, '\0');
    buf.resize(os::FReadAt(h, offset, buf.data(), count));
    os::FClose(h);
    return buf;
}

}  // namespace lumcdx::host
