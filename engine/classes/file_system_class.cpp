/*
 * Serves the __FILESYSTEM object, which handles file calls on behalf of a client within the
 * session's served root. The call method compares the method symbol against a fixed set of names
 * and hands the arguments to a helper. Name-based helpers are static and keep no state. They
 * resolve names through ServedRoot and work relative to the folder descriptor it returns. Opening,
 * reading and writing share a single descriptor with its mode, size and position. OPENFILE or
 * CREATEFILE must come before READBLOCK, EOF or WRITEBLOCK, and opening another file, CLOSEFILE or
 * destruction closes the previous one.
 */
#include "engine/classes/file_system_class.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/protocol.h"
#include "platform/os/dos_time.h"
#include "platform/os/file_confinement.h"
#include "platform/os/file_system.h"
#include "platform/runtime/text.h"
#include "zor40/wire/frame_codec.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using rt::Symbol;
using rt::Usual;

// Holds the method symbols, built once on the first call to methods(); the function-local static
// gets the language's thread-safe one-time initialisation.
struct Methods {
    const Symbol dir{"DIR"}, openFile{"OPENFILE"}, readBlock{"READBLOCK"}, eof{"EOF"}, closeFile{"CLOSEFILE"},
        readBlockZip{"READBLOCKZIP"}, attributes{"GETFILEATTRIBUTES"}, createFile{"CREATEFILE"}, createTmp{"CREATEFILETMP"},
        writeBlock{"WRITEBLOCK"}, remove{"DELETE"}, rename{"RENAME"}, copy{"FCOPY"}, makeDir{"MAKEDIR"},
        file{"FILE"}, getPath{"_GETPATH"};
};
const Methods& methods() {
    static const Methods m;
    return m;
}

// A missing or non-string argument reads as "" instead of raising an error, so DIR with no
// arguments lists the root with the pattern "*.*".
std::string textArg(const rt::Array& args, size_t i) {
    return i < args.size() && args[i].isString() ? args[i].string() : std::string();
}

// Unlike text arguments, a missing or non-numeric number fails the whole call with
// kErrBadArgument, naming the method.
int64_t numberArg(const rt::Array& args, size_t i, Symbol method) {
    if (i >= args.size() || !args[i].isNumeric())
        throw ServerError(proto::kErrBadArgument, "A number is expected", method);
    return args[i].toInt64();
}

// {date, "HH:MM:SS"} of a file's local last-write time.
rt::Array stampOf(const struct stat& st) {
    // localtime_r writes into the caller's tm, so concurrent sessions do not share the static
    // result that localtime uses; tm_year counts from 1900 and tm_mon from 0, so both are adjusted
    // before julianFromCivil.
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    // "HH:MM:SS" takes 8 characters plus the terminator, which fits in 16 bytes.
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {Usual::date(os::julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)), Usual(time)};
}

// Owns at most one open file descriptor, and the destructor closes any that is still open.
class FileSystemObject : public ServerObject {
public:
    ~FileSystemObject() override { closeFile(); }

    // The first matching symbol wins, and any name not listed here goes to the base
    // ServerObject::call.
    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        const Methods& m = methods();
        if (method == m.dir) return {Usual(dir(ctx, textArg(args, 0)))};
        if (method == m.openFile) return {Usual(openRead(ctx, textArg(args, 0)))};
        // Both numbers are checked before any read, and the argument order is size first, then
        // offset.
        if (method == m.readBlock) return {readBlock(numberArg(args, 0, method), numberArg(args, 1, method))};
        if (method == m.readBlockZip) return {compressed(readBlock(numberArg(args, 0, method), numberArg(args, 1, method)))};
        if (method == m.eof) return {Usual(atEnd())};
        if (method == m.closeFile) {
            closeFile();
            return {Usual(true)};
        }
        if (method == m.attributes) return {Usual(attributes(ctx, textArg(args, 0)))};
        if (method == m.createFile) return {Usual(createFile(ctx, textArg(args, 0)))};
        if (method == m.createTmp) return {Usual(createTemp(ctx))};
        if (method == m.writeBlock) return {Usual(writeBlock(args))};
        if (method == m.remove) return {Usual(remove(ctx, textArg(args, 0)))};
        if (method == m.rename) return {Usual(rename(ctx, textArg(args, 0), textArg(args, 1)))};
        if (method == m.copy) return {Usual(copy(ctx, textArg(args, 0), textArg(args, 1)))};
        if (method == m.makeDir) {
            // Returns false when the name leaves the root or mkdirat fails, for example when the
            // entry already exists; the 0777 mode is still reduced by the process umask.
            auto at = ctx.servedRoot().locate(textArg(args, 0));
            return {Usual(at && ::mkdirat(at->folder.get(), at->leaf.c_str(), 0777) == 0)};
        }
        if (method == m.file) {
            // FILE is true for any entry type, including a folder, because statOf does not check
            // the mode.
            struct stat st{};
            return {Usual(statOf(ctx, textArg(args, 0), st))};
        }
        if (method == m.getPath) return {Usual("\\")};
        return ServerObject::call(ctx, method, args);
    }

private:
    // The name's own entry (a link inside the root stands for its target).
    static bool statOf(CallContext& ctx, const std::string& name, struct stat& st) {
        auto at = ctx.servedRoot().locate(name);
        return at && ::fstatat(at->folder.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Only an entry that stats as a regular file without following a link is unlinked, so
    // directories and entries that stat as links return false.
    static bool remove(CallContext& ctx, const std::string& name) {
        auto at = ctx.servedRoot().locate(name);
        struct stat st{};
        return at && ::fstatat(at->folder.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode) && ::unlinkat(at->folder.get(), at->leaf.c_str(), 0) == 0;
    }

    // Never over an existing name.
    static bool rename(CallContext& ctx, const std::string& from, const std::string& to) {
        auto a = ctx.servedRoot().locate(from), b = ctx.servedRoot().locate(to);
        // A leaf of "." means the name resolved to a folder itself rather than an entry inside it,
        // and that is refused on either side.
        if (!a || !b || a->leaf == "." || b->leaf == ".") return false;
        if (::renameat2(a->folder.get(), a->leaf.c_str(), b->folder.get(), b->leaf.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // Under RENAME_NOREPLACE an existing target gives EEXIST and ends here; only EINVAL or
        // ENOSYS, which mean the flag is unsupported, fall through to the check-then-rename path.
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the no-replace flag.
        struct stat st{};
        if (::fstatat(b->folder.get(), b->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
        return ::renameat(a->folder.get(), a->leaf.c_str(), b->folder.get(), b->leaf.c_str()) == 0;
    }

    // Copies a regular file over (or to) another name, with its permission bits.
    static bool copy(CallContext& ctx, const std::string& from, const std::string& to) {
        const ServedRoot& root = ctx.servedRoot();
        OwnedFd in(root.open(from, O_RDONLY));
        struct stat st{};
        if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // O_TRUNC is left out so the same-file test below runs before anything is emptied; fchmod
        // at the end sets the bits even when the target already existed or umask reduced them at
        // creation.
        OwnedFd out(root.open(to, O_WRONLY | O_CREAT, st.st_mode & 0777));
        struct stat ost{};
        if (!out.valid() || ::fstat(out.get(), &ost) != 0 || !S_ISREG(ost.st_mode)) return false;
        // Emptying the target first would lose a file copied onto itself.
        if (ost.st_dev == st.st_dev && ost.st_ino == st.st_ino) return false;
        // From here on, a failure leaves the target truncated or only partly written.
        if (::ftruncate(out.get(), 0) != 0) return false;
        std::string buf(256 * 1024, '\0');
        while (true) {
            ssize_t n = ::read(in.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            // Partial writes are continued from the offset already written, and a zero return
            // counts as failure so the loop cannot spin.
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out.get(), buf.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
                done += w;
            }
        }
        return ::fchmod(out.get(), st.st_mode & 0777) == 0;
    }

    static rt::Array dir(CallContext& ctx, std::string mask) {
        // Splits the mask after converting backslashes: "DATA\*.DBF" becomes folder "DATA" and
        // pattern "*.DBF", "*.TXT" gives folder "" and pattern "*.TXT", and "DATA\" gets the
        // pattern "*.*".
        std::replace(mask.begin(), mask.end(), '\\', '/');
        size_t slash = mask.find_last_of('/');
        std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash);
        std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
        if (pattern.empty()) pattern = "*.*";
        rt::Array out;
        const ServedRoot& root = ctx.servedRoot();
        auto at = root.locate(folder);
        if (!at) return out;
        // O_NOFOLLOW with O_DIRECTORY makes the open fail when the folder leaf is a link or not a
        // directory, and the result is an empty list.
        int fd = ::openat(at->folder.get(), at->leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return out;
        // On success fdopendir takes over fd and closedir releases it; only on failure does fd
        // have to be closed here.
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
        if (!listing) {
            ::close(fd);
            return out;
        }
        std::vector<std::pair<std::string, struct stat>> files;
        while (const dirent* e = ::readdir(listing.get())) {
            std::string name = e->d_name;
            // A leading '.' skips ".", ".." and hidden names alike.
            if (name.empty() || name[0] == '.' || !os::wildcardMatch(pattern, name)) continue;
            struct stat st{};
            if (::fstatat(::dirfd(listing.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // A link shows its target only when that lies inside the root.
            if (S_ISLNK(st.st_mode) && !statOf(ctx, folder + "/" + name, st)) continue;
            if (S_ISREG(st.st_mode)) files.emplace_back(std::move(name), st);
        }
        // Sorts by the upper-cased name so the order ignores case; std::sort is not stable, so
        // names that differ only in case have no fixed order.
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return rt::upper(a.first) < rt::upper(b.first); });
        for (const auto& [name, st] : files) {
            rt::Array stamp = stampOf(st);
            out.push_back(Usual(rt::Array{Usual(name), Usual(double(st.st_size)), stamp[0], stamp[1]}));
        }
        return out;
    }

    static rt::Array attributes(CallContext& ctx, const std::string& name) {
        struct stat st{};
        if (!statOf(ctx, name, st) || !S_ISREG(st.st_mode)) return {};
        return stampOf(st);
    }

    bool openRead(CallContext& ctx, const std::string& name) {
        // Closes whatever was open before, whether for reading or writing, and on a failed check
        // the new descriptor is closed here as well.
        closeFile();
        int fd = ctx.servedRoot().open(name, O_RDONLY);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        fd_ = fd;
        // size_ is captured at open time and only atEnd reads it.
        size_ = st.st_size;
        pos_ = 0;
        writing_ = false;
        return true;
    }

    // The block is read straight into the reply's string, sized to what the
    // file holds from the offset: the size asked grows to megabytes while most
    // files are smaller, and nothing of it is cleared before it is read into.
    Usual readBlock(int64_t size, int64_t offset) {
        if (fd_ < 0 || writing_ || size < 0 || offset < 0) return Usual("");
        struct stat st{};
        // Clamps the read to what the file holds now, for example a 100-byte file with size 64 and
        // offset 80 gives left 20, so 20 bytes are read; an offset past the end gives an empty
        // string, and if fstat fails the requested size is used.
        int64_t left = ::fstat(fd_, &st) == 0 ? std::max<int64_t>(0, int64_t(st.st_size) - offset) : size;
        size = std::min({size, kMaxReadBlock, left});
        char* bytes = nullptr;
        Usual block = Usual::stringOfLength(size_t(size), bytes);
        size_t got = 0;
        while (got < size_t(size)) {
            // pread takes an explicit offset and leaves the descriptor's own position alone, so
            // blocks can be requested in any order.
            ssize_t n = ::pread(fd_, bytes + got, size_t(size) - got, off_t(offset + int64_t(got)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        // pos_ records where the last read ended, and atEnd compares it against the opening size.
        pos_ = offset + int64_t(got);
        // A file cut short meanwhile: the bytes that came.
        if (got < size_t(size)) return Usual(std::string_view(bytes, got));
        return block;
    }

    // The block as a compressed frame of the wire's compression layer.
    static Usual compressed(const Usual& block) {
        std::string_view bytes = block.str();
        zor40::Bytes frame;
        // A frame that cannot be built fails the call instead of returning the raw block.
        if (!zor40::compressFrame(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), frame))
            throw ServerError(proto::kErrCallFailed, "The block cannot be compressed", Symbol("READBLOCKZIP"));
        return Usual(std::string(reinterpret_cast<const char*>(frame.data()), frame.size()));
    }

    // Continuing the example, after 20 bytes read from offset 80 pos_ becomes 100, which equals
    // size_, so the result is TRUE; it is also TRUE while a file is open for writing.
    bool atEnd() const { return fd_ < 0 || writing_ || pos_ >= size_; }

    std::string createFile(CallContext& ctx, const std::string& name) {
        closeFile();
        // O_TRUNC empties an existing file, the 0666 mode is reduced by umask, and the name is
        // returned exactly as the client sent it.
        int fd = ctx.servedRoot().open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return {};
        fd_ = fd;
        writing_ = true;
        return name;
    }

    std::string createTemp(CallContext& ctx) {
        closeFile();
        if (ctx.servedRoot().empty()) return {};
        // mkstemp creates with O_EXCL, which never follows a link.
        std::string made = os::GetTempFileName(ctx.servedRoot().path().string(), "zfs");
        if (made.empty()) return {};
        // Opened again by its last name without following a link, as the session's files are.
        int fd = os::openPath(made, O_WRONLY | O_TRUNC);
        if (fd < 0) return {};
        fd_ = fd;
        writing_ = true;
        // Returns only the last component of the created path, which is the part the client can
        // see.
        return fs::path(made).filename().string();
    }

    int32_t writeBlock(const rt::Array& args) {
        if (fd_ < 0 || !writing_ || args.empty() || !args[0].isString()) return 0;
        std::string_view data = args[0].str();
        // An optional second argument caps the length: with "abcdef", a length of 4 writes "abcd"
        // and 10 writes all six, while a negative or non-numeric length is ignored.
        if (args.size() > 1 && args[1].isNumeric() && args[1].toInt64() >= 0)
            data = data.substr(0, size_t(std::min<int64_t>(args[1].toInt64(), int64_t(data.size()))));
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            // A write that returns zero or less ends the loop, and the count returned is the
            // number of bytes already written.
            if (n <= 0) break;
            done += size_t(n);
        }
        return int32_t(done);
    }

    // Resets every field, so calling it again when nothing is open does nothing more.
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pos_ = size_ = 0;
        writing_ = false;
    }

    // fd_ is -1 when no file is open; writing_ selects the mode, which blocks reading while
    // writing and writing while reading.
    int fd_ = -1;
    int64_t size_ = 0, pos_ = 0;
    bool writing_ = false;
};

}  // namespace

void addFileSystemClass(ClassTable& table) {
    // Each creation returns a new object with no file open.
    table.add(Symbol("__FILESYSTEM"), [](CallContext&, Creation&) { return std::make_unique<FileSystemObject>(); });
}

}  // namespace engine
