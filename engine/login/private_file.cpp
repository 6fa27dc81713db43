/*
 * Writes bytes to a temporary file beside the target and renames it over the target only when
 * every byte was written, synced and closed.
 */
#include "engine/login/private_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace engine {

bool replaceFilePrivately(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::string tmpl = (dir / (file.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());  // mode 0600
    if (fd < 0) {
        error = "cannot create a file beside " + file.string();
        return false;
    }
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        // A write that fails or writes nothing ends the loop; the short count then fails the check
        // below.
        if (n <= 0) break;
        off += size_t(n);
    }
    bool ok = off == bytes.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(tmpl.c_str(), file.c_str()) == 0) return true;
    // On any failure the temporary file is removed.
    unlink(tmpl.c_str());
    error = "cannot write " + file.string();
    return false;
}

}  // namespace engine
