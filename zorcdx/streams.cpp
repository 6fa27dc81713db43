/*
 * Moves whole files to and from strings through the platform's file handles; once a file opens, it
 * is closed on every path.
 */
#include "zorcdx/streams.h"

#include "platform/os/file_handles.h"

namespace zorcdx {

namespace {
constexpr size_t kReadBlock = 10000;
}

bool stream2File(std::string_view data, const std::string& file) {
    int h = os::FCreate(file);
    if (h == os::F_ERROR) return false;
    bool ok = true;
    // A short write goes on with what remains.
    while (!data.empty()) {
        size_t written = os::FWrite(h, data);
        // A write that stores nothing would never end the loop.
        if (written == 0) {
            ok = false;
            break;
        }
        data.remove_prefix(written);
    }
    os::FClose(h);
    return ok;
}

std::string File2Stream(const std::string& file) {
    int h = os::FOpen(file, os::FO_READ);
    if (h == os::F_ERROR) return {};
    // Blocks are appended until a read returns nothing, so a failed read ends with the bytes read
    // so far.
    std::string bytes, block;
    while (os::FRead(h, block, kReadBlock) > 0) bytes += block;
    os::FClose(h);
    return bytes;
}

}  // namespace zorcdx
