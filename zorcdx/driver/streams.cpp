#include "zorcdx/driver/streams.h"

#include "platform/os/file_handles.h"

namespace zorcdx {

bool stream2File(std::string_view data, std::string_view file) {
    int h = os::FCreate(file);
    if (h == os::F_ERROR) return false;
    bool complete = true;
    while (!data.empty()) {
        size_t written = os::FWrite(h, data);
        // A write that stores nothing would never end the loop.
        if (written == 0) {
            complete = false;
            break;
        }
        data.remove_prefix(written);
    }
    return os::FClose(h) && complete;
}

bool readWholeFile(std::string_view file, std::string& out) {
    out.clear();
    int h = os::FOpen(file, os::FO_READ | os::FO_SHARED);
    if (h == os::F_ERROR) return false;
    std::string block;
    while (os::FRead(h, block, kStreamBlock) > 0) out += block;
    // A read that failed ends like the end of the file: it must not pass for it.
    bool complete = os::FError() == 0;
    os::FClose(h);
    return complete;
}

std::string File2Stream(std::string_view file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

}  // namespace zorcdx
