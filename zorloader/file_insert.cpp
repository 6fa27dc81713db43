/*
 * FInsert first checks whether both paths name the same file, then copies the source over the
 * target and erases the source only when the copy succeeded. The copy runs through the OS layer's
 * handle calls. The Handle wrapper closes both handles on every return path of copyOver, including
 * the early failures.
 */
#include "zorloader/file_insert.h"

#include <filesystem>
#include <vector>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"

namespace zorloader {
namespace {

// Closes the handle when it goes.
struct Handle {
    int h;
    ~Handle() {
        if (h != os::F_ERROR) os::FClose(h);
    }
};

bool sameFile(std::string_view a, std::string_view b) {
    std::error_code ec;
    // Both paths are mapped before they are compared. An error, such as a target that does not
    // exist yet, counts as different files, so the copy goes ahead.
    return std::filesystem::equivalent(os::mapPath(a), os::mapPath(b), ec) && !ec;
}

// The copy; true when every read was written in full.
bool copyOver(std::string_view source, std::string_view target) {
    Handle in{os::FOpen(source, os::FO_READ)};
    if (in.h == os::F_ERROR) return false;
    Handle out{os::FOpen(target, os::FO_READWRITE)};
    // An existing target is opened read-write and overwritten from its start. A new one is created
    // only when none exists, so an existing target that cannot be opened makes the copy fail.
    if (out.h == os::F_ERROR && !os::fileExists(target)) out.h = os::FCreate(target);
    if (out.h == os::F_ERROR) return false;
    std::vector<char> block(kInsertReadBytes);
    int64_t copied = 0;
    for (;;) {
        size_t got = os::FRead(in.h, block.data(), block.size());
        // A zero-byte read ends the loop. FError then tells a clean end of file from a failed
        // read, and a failed read fails the whole copy.
        if (got == 0) {
            if (os::FError() != 0) return false;
            break;
        }
        if (os::FWrite(out.h, std::string_view(block.data(), got)) != got) return false;
        copied += int64_t(got);
    }
    // The target is cut only when it is longer than the copy. For example, a 25000-byte target
    // under a 12000-byte source is cut to 12000. A shorter or equal target is left as it is.
    return os::FSize(out.h) <= copied || os::FChSize(out.h, copied) == copied;
}

}  // namespace

bool FInsert(std::string_view source, std::string_view target) {
    if (sameFile(source, target)) return false;
    return copyOver(source, target) && os::FErase(source);
}

}  // namespace zorloader
