#include "lumcdx/common/host.h"

#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/os/file_system.h"
#include "platform/os/log_file.h"
#include "platform/runtime/object.h"
#include "platform/runtime/symbol.h"

namespace lumcdx::host {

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
