#include "platform/os/file_handles.h"
#include "textserver/textserver.h"

namespace textserver {

std::string FReadLine0(int handle, size_t nMax) {
    int64_t start = os::FTell(handle);
    std::string line = os::FGetS(handle, nMax);
    if (start < 0 || line.find('\r') != std::string::npos) return line;
    size_t lf = line.find('\n');
    if (lf == std::string::npos) return line;
    // The next read starts right after that LF, wherever the line read stopped
    // (it may have consumed a CR LF further on).
    line.resize(lf);
    os::FSeek(handle, start + int64_t(lf) + 1, os::FS_SET);
    return line;
}

}  // namespace textserver
