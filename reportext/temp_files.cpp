/*
 * Creates files in temporary folders without overwriting existing ones. imageFolder makes a
 * private directory under the system temporary path, once per process and again whenever it
 * disappears. writeNewFile and writeUniqueFile both create their file exclusively and hand the
 * descriptor to finish, which writes every byte, closes, and deletes the file on any failure.
 */
#include "reportext/temp_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_system.h"

namespace reportext {
namespace {

// writeNewFile tries stem, stem_2, up to stem_1000, then gives up with "".
constexpr int kMaxNameTries = 1000;

std::string& folderState() {
    // Never freed; empty means no folder made yet or the last one was lost.
    static std::string* folder = new std::string;
    return *folder;
}

// Writes everything and closes; on failure the file goes.
bool finish(int fd, const std::string& path, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero-byte write ends the loop as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == bytes.size();
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

std::string imageFolder() {
    std::string& folder = folderState();
    // A cleaner of the temporary folder may take ours away from a long-running process.
    struct stat st{};
    // lstat, so a symlink standing where the folder was counts as gone.
    if (!folder.empty() && (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) folder.clear();
    if (folder.empty()) {
        std::string templ = os::GetTempPath() + "ReportExt-XXXXXX";
        // If mkdtemp fails, folder stays empty and "" is returned.
        if (::mkdtemp(templ.data())) folder = templ + "/";
    }
    return folder;
}

std::string writeNewFile(const std::string& folder, const std::string& stem, std::string_view extension,
                         std::string_view bytes) {
    for (int n = 1; n <= kMaxNameTries; ++n) {
        std::string path = folder + stem + (n == 1 ? "" : "_" + std::to_string(n)) + std::string(extension);
        // O_EXCL with O_NOFOLLOW: a taken name gives EEXIST and the next suffix; any other error
        // ends the search.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        return finish(fd, path, bytes) ? path : std::string();
    }
    return {};
}

std::string writeUniqueFile(const std::string& base, std::string_view extension, std::string_view bytes) {
    std::string path = base + "XXXXXX" + std::string(extension);
    // The suffix length tells mkstemps to keep the extension and fill only the six X characters.
    int fd = ::mkstemps(path.data(), int(extension.size()));
    if (fd < 0) return {};
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!finish(fd, path, bytes)) return {};
    // Only the six random characters are returned, for example base "/tmp/__QrCode" giving
    // "/tmp/__QrCodeab12C3.png" returns "ab12C3"; GeneraQR rebuilds the name from its own folder
    // text.
    return path.substr(base.size(), 6);
}

}  // namespace reportext
