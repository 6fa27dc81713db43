/*
 * Wraps the OS layer's handle calls into whole operations. Each helper opens, does its work and
 * closes before it answers, so no handle outlives a call. Failures come back as false or an empty
 * optional. appendExclusive creates a missing file first so that its exclusive open can succeed.
 * fileTime reads DATECHANGED and TIMECHANGED from a FileSpec object made for the path.
 */
#include "lumcdx/common/host.h"

#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/os/file_system.h"
#include "platform/runtime/object.h"
#include "platform/runtime/symbol.h"

namespace lumcdx::host {

// A path that names a folder answers false, even where os::fileExists accepts it.
bool fileExists(std::string_view path) { return os::fileExists(path) && !os::folderExists(path); }

std::optional<std::string> readFile(std::string_view path) {
    int h = os::FOpen(path, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return std::nullopt;
    std::string out;
    int64_t size = os::FSize(h);
    // A short read counts as a failure, so a partial content is never answered.
    bool ok = size >= 0 && os::FRead(h, out, size_t(size)) == size_t(size);
    os::FClose(h);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> readHead(std::string_view path, size_t n) {
    int h = os::FOpen(path, os::FO_READ | os::FO_DENYNONE);
    if (h == os::F_ERROR) return std::nullopt;
    std::string out;
    // The read's count is not checked; readHead answers whatever bytes came back, possibly none.
    os::FRead(h, out, n);
    os::FClose(h);
    return out;
}

bool writeFile(std::string_view path, std::string_view content) {
    int h = os::FCreate(path);
    if (h == os::F_ERROR) return false;
    bool ok = os::FWrite(h, content) == content.size();
    // The close is checked as well: a failed close fails the write even when every byte went out.
    return os::FClose(h) && ok;
}

bool appendExclusive(std::string_view path, std::string_view content) {
    const int mode = os::FO_READWRITE | os::FO_EXCLUSIVE;
    int h = os::FOpen(path, mode);
    // A file is created only when the open failed and no file is there. An existing file that
    // cannot be opened exclusively fails without being recreated.
    if (h == os::F_ERROR && !fileExists(path)) {
        int created = os::FCreate(path);
        if (created == os::F_ERROR) return false;
        os::FClose(created);
        h = os::FOpen(path, mode);
    }
    if (h == os::F_ERROR) return false;
    // Seeks to the end first, so the content follows the existing bytes.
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

bool eraseFile(std::string_view path) { return os::FErase(path); }

}  // namespace lumcdx::host
