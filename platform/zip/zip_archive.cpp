/*
 * Reads, extracts and writes zip archives over libzip. listEntries and extractAll open the archive
 * through openForReading, whose handle discards it on scope exit, and readEntries fills Entry
 * records from libzip's stat data and Unix attributes. extractAll works in two passes. The first
 * checks the entry count, every name through nameProblem, links, repeated file names and the
 * summed stated sizes before anything is written. The second makes folders and copies each file in
 * kChunk pieces, counting the bytes really unpacked against maxBytes. writeArchive pins the target
 * folder by descriptor and adds each file to a new archive as a stream that libzip reads when the
 * archive is closed.
 */
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "platform/os/file_confinement.h"

namespace zipkit {
namespace {

// Size of each zip_fread during extraction, so a large entry is copied in several reads and the
// byte limit is checked after every one.
constexpr size_t kChunk = 256 * 1024;

// Deleter for archive handles: zip_discard closes without writing anything, which is what reading
// needs; writeArchive ends its own handle with zip_close instead.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Deleter for an opened entry stream, so every early return from the copy loop still closes it.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Answers a null handle with `error` set from libzip's open code when the file cannot be opened;
// callers must test the handle before using it.
Archive openForReading(const std::string& path, std::string& error) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = std::string("not a readable archive: ") + zip_error_strerror(&e);
        zip_error_fini(&e);
    }
    return Archive(z);
}

bool readEntries(zip_t* z, std::vector<Entry>& entries, std::string& error) {
    // Flags 0 take the directory as it stands; a negative count is libzip's failure signal.
    zip_int64_t count = zip_get_num_entries(z, 0);
    if (count < 0) {
        error = "the archive's directory cannot be read";
        return false;
    }
    entries.clear();
    // The position in `entries` equals the libzip index, which extractAll relies on when it opens
    // entry i by index.
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry without a name cannot be checked, so the whole listing fails; the message
        // counts entries from 1.
        if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = "entry " + std::to_string(i + 1) + " cannot be read";
            return false;
        }
        Entry e;
        e.name = st.name;
        // A size libzip does not state adds 0 to the stated total; the written count in extractAll
        // still catches the real bytes.
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.folder = !e.name.empty() && e.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Only entries made on Unix carry a file mode, in the upper 16 bits of the external
        // attributes; entries from other systems keep link = false.
        if (zip_file_get_external_attributes(z, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
            e.link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
        entries.push_back(std::move(e));
    }
    return true;
}

// The name's parts ("/" and "\" separate them), empty parts dropped.
std::vector<std::string> partsOf(std::string_view name) {
    // For example "a//b\c/" gives {"a", "b", "c"}, and "/" gives no parts.
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other zero or
// negative result fails with errno left for the caller.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Makes the folders of `parts` (all but the last when `leafIsFile`) below `folder`.
bool makeFolders(const std::string& folder, const std::vector<std::string>& parts, bool leafIsFile) {
    // Each level is made with mode 0700, an existing one is accepted, and lstat then fails the
    // call if that path is a link or a file rather than a folder, so nothing outside `folder` is
    // followed.
    std::string path = folder;
    // With leafIsFile, `parts` must not be empty; extractAll passes only names that passed
    // nameProblem, which have at least one part.
    size_t n = leafIsFile ? parts.size() - 1 : parts.size();
    for (size_t i = 0; i < n; ++i) {
        path += "/" + parts[i];
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// With an empty folder this gives a key such as "/a/b" for {"a", "b"}.
std::string joined(const std::string& folder, const std::vector<std::string>& parts) {
    std::string path = folder;
    for (const std::string& p : parts) path += "/" + p;
    return path;
}

}  // namespace

// Checks run in order: empty, leading separator, a drive colon at index 1 (as in "C:x"), bytes
// below 0x20, then each part.
std::string nameProblem(std::string_view name) {
    if (name.empty()) return "an empty name";
    if (name.front() == '/' || name.front() == '\\') return "an absolute name";
    if (name.size() >= 2 && name[1] == ':') return "a name with a drive";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return "a name with control characters";
    std::vector<std::string> parts = partsOf(name);
    if (parts.empty()) return "an empty name";
    for (const std::string& p : parts)
        if (p == ".." || p == ".") return "a name that climbs out of its folder";
    return {};
}

// The archive is discarded by the handle's destructor whether or not the listing succeeds.
bool listEntries(const std::string& archive, std::vector<Entry>& entries, std::string& error) {
    Archive z = openForReading(archive, error);
    return z && readEntries(z.get(), entries, error);
}

bool extractAll(const std::string& archive, const std::string& folder, const Limits& limits,
                std::vector<Entry>& entries, std::string& error) {
    Archive z = openForReading(archive, error);
    if (!z || !readEntries(z.get(), entries, error)) return false;
    // The count is checked before any name, and `entries` keeps the listing for the caller even
    // when this fails.
    if (entries.size() > limits.maxEntries) {
        error = std::to_string(entries.size()) + " entries, more than the " + std::to_string(limits.maxEntries) +
                " allowed";
        return false;
    }
    uint64_t stated = 0;
    std::set<std::string> seen;
    // First pass: nothing is written until every entry passes, so a refused archive leaves the
    // folder as it was.
    for (const Entry& e : entries) {
        if (std::string why = nameProblem(e.name); !why.empty()) {
            error = "entry \"" + e.name + "\" refused: " + why;
            return false;
        }
        if (e.link) {
            error = "entry \"" + e.name + "\" refused: a link";
            return false;
        }
        // Separators are normalised, so "a\b" and "a//b" both become "/a/b" and count as the same
        // name; folder entries may repeat.
        std::string key = joined("", partsOf(e.name));
        if (!e.folder && !seen.insert(key).second) {
            error = "entry \"" + e.name + "\" refused: the name comes twice";
            return false;
        }
        // The claimed sizes; an archive that understates them is still stopped by the written
        // count below.
        stated += e.size;
    }
    if (stated > limits.maxBytes) {
        error = "the entries hold " + std::to_string(stated) + " bytes, more than the " +
                std::to_string(limits.maxBytes) + " allowed";
        return false;
    }
    // Counts across all entries, so maxBytes bounds the whole extraction, not each file.
    uint64_t written = 0;
    std::string buffer(kChunk, '\0');
    for (zip_uint64_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::vector<std::string> parts = partsOf(e.name);
        // A folder entry makes all its parts; a file entry makes only its parents.
        if (!makeFolders(folder, parts, !e.folder)) {
            error = "the folders of \"" + e.name + "\" cannot be made";
            return false;
        }
        if (e.folder) continue;
        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(z.get(), i, 0));
        if (!in) {
            error = "entry \"" + e.name + "\" cannot be read: " + zip_strerror(z.get());
            return false;
        }
        std::string path = joined(folder, parts);
        // O_EXCL refuses any file already there, and O_NOFOLLOW refuses a link in the last part;
        // 0600 keeps the file private.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "\"" + e.name + "\" cannot be created: " + std::strerror(errno);
            return false;
        }
        bool ok = true;
        while (true) {
            zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                error = "entry \"" + e.name + "\" is damaged: " + zip_file_strerror(in.get());
                ok = false;
                break;
            }
            if (n == 0) break;
            written += uint64_t(n);
            // Checked before writing, so the chunk that crosses the limit is not written: with
            // maxBytes 1000, 800 already written and a 300-byte chunk, 1100 > 1000 fails and those
            // 300 bytes stay unwritten.
            if (written > limits.maxBytes) {
                error = "the entries unpack to more than the " + std::to_string(limits.maxBytes) + " bytes allowed";
                ok = false;
                break;
            }
            if (!writeAll(fd, buffer.data(), size_t(n))) {
                error = "\"" + e.name + "\" cannot be written: " + std::strerror(errno);
                ok = false;
                break;
            }
        }
        ::close(fd);
        // The descriptor is already closed here; a partly written file stays for the caller.
        if (!ok) return false;
    }
    return true;
}

bool writeArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                  std::string& error) {
    // The archive's folder is held open and named through its descriptor, so
    // that the archive and libzip's temporary file beside it are made in the
    // folder that was checked, even if a link takes its name meanwhile.
    const size_t slash = archive.find_last_of('/');
    // "x.zip" gives ".", "/x.zip" gives "/", and "a/b/x.zip" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : archive.substr(0, slash);
    // O_PATH opens the folder without read rights, which is enough to name it through /proc.
    const int dir = os::openPath(folder, O_PATH | O_DIRECTORY);
    if (dir < 0) {
        error = "the archive cannot be made: " + std::string(std::strerror(errno));
        return false;
    }
    struct DirCloser {
        int fd;
        ~DirCloser() { ::close(fd); }
    } closeDir{dir};
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept; for example descriptor 7
    // and "a/x.zip" give "/proc/self/fd/7/x.zip".
    const std::string pinned = "/proc/self/fd/" + std::to_string(dir) + "/" + archive.substr(slash + 1);
    int code = 0;
    // ZIP_TRUNCATE drops whatever an existing archive held; libzip writes the file only in
    // zip_close.
    zip_t* z = zip_open(pinned.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = std::string("the archive cannot be made: ") + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    for (const auto& [name, file] : files) {
        // Each file is opened here, under the thread's confinement; libzip reads it from the stream.
        const int fd = os::openPath(file, O_RDONLY | O_NOCTTY);
        // errno is saved at once because fdopen, close and libzip calls can change it before the
        // message is built.
        const int openError = fd < 0 ? errno : 0;
        FILE* in = fd < 0 ? nullptr : ::fdopen(fd, "rb");
        // No FILE owns the descriptor when fdopen fails, so it is closed here.
        if (!in && fd >= 0) ::close(fd);
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        // Start 0 and length -1 take the whole file; on success the source owns `in`, otherwise it
        // is closed on the next line.
        zip_source_t* source = in ? zip_source_filep_create(in, 0, -1, &sourceError) : nullptr;
        if (in && !source) std::fclose(in);
        zip_error_fini(&sourceError);
        // ZIP_FL_OVERWRITE makes a name given twice replace its earlier addition instead of
        // failing.
        if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            if (source) zip_source_free(source);
            // The text is libzip's when the stream was opened, otherwise the saved open error, or
            // EIO when fdopen failed after a successful open.
            error = "\"" + name + "\" cannot be added: " + (in ? zip_strerror(z) : std::strerror(openError ? openError : EIO));
            // Discarding drops every file added so far, and nothing is written.
            zip_discard(z);
            return false;
        }
    }
    // zip_close reads the sources and writes the archive; on failure the handle is still open and
    // must be discarded.
    if (zip_close(z) != 0) {
        error = std::string("the archive cannot be written: ") + zip_strerror(z);
        zip_discard(z);
        return false;
    }
    return true;
}

}  // namespace zipkit
