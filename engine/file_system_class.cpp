/*
 * Serves a client's file operations inside the served folder tree as the __FILESYSTEM object.
 * Every path argument goes through ctx.resolvePath, and a name it cannot resolve makes the method
 * answer an empty or FALSE result instead of failing. The object holds at most one open
 * descriptor, either for reading (OPENFILE, then READBLOCK and EOF) or for writing (CREATEFILE or
 * CREATEFILETMP, then WRITEBLOCK). Each open or create closes the previous file first, and
 * CLOSEFILE or destruction releases it. Besides unknown methods, only READBLOCK's numeric
 * arguments raise a bad-argument error.
 */
#include "engine/file_system_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "platform/os/dos_time.h"
#include "platform/os/file_system.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using rt::Symbol;
using rt::Usual;

// The symbols are built once, on the first call of methods(), and shared by every object.
struct Methods {
    const Symbol dir{"DIR"}, openFile{"OPENFILE"}, readBlock{"READBLOCK"}, eof{"EOF"}, closeFile{"CLOSEFILE"},
        attributes{"GETFILEATTRIBUTES"}, createFile{"CREATEFILE"}, createTmp{"CREATEFILETMP"},
        writeBlock{"WRITEBLOCK"}, remove{"DELETE"}, rename{"RENAME"}, copy{"FCOPY"}, makeDir{"MAKEDIR"},
        file{"FILE"}, getPath{"_GETPATH"};
};
const Methods& methods() {
    static const Methods m;
    return m;
}

// A missing or non-string argument yields "".
std::string textArg(const rt::Array& args, size_t i) {
    return i < args.size() && args[i].isString() ? args[i].string() : std::string();
}

int64_t numberArg(const rt::Array& args, size_t i, Symbol method) {
    if (i >= args.size() || !args[i].isNumeric())
        throw ServerError(proto::kErrBadArgument, "A number is expected", method);
    return args[i].toInt64();
}

// {date, "HH:MM:SS"} of a file's local last-write time.
rt::Array stampOf(const struct stat& st) {
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 before the conversion to
    // a julian day.
    return {Usual::date(os::julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)), Usual(time)};
}

class FileSystemObject : public ServerObject {
public:
    ~FileSystemObject() override { closeFile(); }

    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        const Methods& m = methods();
        if (method == m.dir) return {Usual(dir(ctx, textArg(args, 0)))};
        if (method == m.openFile) return {Usual(openRead(ctx, textArg(args, 0)))};
        if (method == m.readBlock) return {readBlock(numberArg(args, 0, method), numberArg(args, 1, method))};
        if (method == m.eof) return {Usual(atEnd())};
        if (method == m.closeFile) {
            closeFile();
            return {Usual(true)};
        }
        if (method == m.attributes) return {Usual(attributes(ctx, textArg(args, 0)))};
        if (method == m.createFile) return {Usual(createFile(ctx, textArg(args, 0)))};
        if (method == m.createTmp) return {Usual(createTemp(ctx))};
        if (method == m.writeBlock) return {Usual(writeBlock(args))};
        // Only a regular file is removed; a folder or a missing name answers FALSE.
        if (method == m.remove) return {Usual(withPath(ctx, args, 0, [](const fs::path& p, std::error_code& ec) {
            return fs::is_regular_file(p, ec) && fs::remove(p, ec);
        }))};
        // An existing target is never overwritten: RENAME answers FALSE instead.
        if (method == m.rename) return {Usual(twoPaths(ctx, args, [](const fs::path& a, const fs::path& b, std::error_code& ec) {
            if (fs::exists(b, ec)) return false;
            fs::rename(a, b, ec);
            return !ec;
        }))};
        // FCOPY, unlike RENAME, replaces an existing target.
        if (method == m.copy) return {Usual(twoPaths(ctx, args, [](const fs::path& a, const fs::path& b, std::error_code& ec) {
            return fs::copy_file(a, b, fs::copy_options::overwrite_existing, ec);
        }))};
        // create_directory makes one level only and returns false for a folder that already
        // exists, so MAKEDIR answers FALSE there.
        if (method == m.makeDir) return {Usual(withPath(ctx, args, 0, [](const fs::path& p, std::error_code& ec) {
            return fs::create_directory(p, ec);
        }))};
        if (method == m.file) return {Usual(withPath(ctx, args, 0, [](const fs::path& p, std::error_code& ec) {
            return fs::exists(p, ec);
        }))};
        // Answers a single backslash whatever the object's state.
        if (method == m.getPath) return {Usual("\\")};
        return ServerObject::call(ctx, method, args);
    }

private:
    // TRUE only when the path resolves, the operation returns true and the error code stays clear.
    template <class F>
    static bool withPath(CallContext& ctx, const rt::Array& args, size_t i, F f) {
        auto p = ctx.resolvePath(textArg(args, i));
        std::error_code ec;
        return p && f(*p, ec) && !ec;
    }
    // Both names are resolved before either is checked; TRUE needs both to resolve and the
    // operation to return true.
    template <class F>
    static bool twoPaths(CallContext& ctx, const rt::Array& args, F f) {
        auto a = ctx.resolvePath(textArg(args, 0)), b = ctx.resolvePath(textArg(args, 1));
        std::error_code ec;
        return a && b && f(*a, *b, ec);
    }

    static rt::Array dir(CallContext& ctx, std::string mask) {
        std::replace(mask.begin(), mask.end(), '\\', '/');
        size_t slash = mask.find_last_of('/');
        std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash);
        std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
        if (pattern.empty()) pattern = "*.*";
        rt::Array out;
        auto base = ctx.resolvePath(folder);
        std::error_code ec;
        if (!base || !fs::is_directory(*base, ec)) return out;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(*base, ec)) {
            std::string name = e.path().filename().string();
            if (name.empty() || name[0] == '.' || !e.is_regular_file(ec)) continue;
            if (os::wildcardMatch(pattern, name)) names.push_back(name);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return rt::upper(a) < rt::upper(b);
        });
        for (const std::string& name : names) {
            struct stat st{};
            if (::stat((*base / name).c_str(), &st) != 0) continue;
            rt::Array stamp = stampOf(st);
            out.push_back(Usual(rt::Array{Usual(name), Usual(double(st.st_size)), stamp[0], stamp[1]}));
        }
        return out;
    }

    // Answers {} for an unresolved name, a failed stat or anything that is not a regular file.
    static rt::Array attributes(CallContext& ctx, const std::string& name) {
        auto p = ctx.resolvePath(name);
        struct stat st{};
        if (!p || ::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
        return stampOf(st);
    }

    // The previous file is closed even when this open fails. Only regular files are kept, and the
    // size is taken once here, so EOF compares against the size at opening.
    bool openRead(CallContext& ctx, const std::string& name) {
        closeFile();
        auto p = ctx.resolvePath(name);
        if (!p) return false;
        int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        fd_ = fd;
        size_ = st.st_size;
        pos_ = 0;
        writing_ = false;
        return true;
    }

    // pread leaves the descriptor's position alone, and the loop repeats short reads until the
    // block is full, the file ends or an error occurs. Reading size 100 at offset 50 of a 120-byte
    // file gives 70 bytes and sets pos_ to 120, so EOF then answers TRUE. A negative argument, no
    // open file or write mode answers "".
    Usual readBlock(int64_t size, int64_t offset) {
        if (fd_ < 0 || writing_ || size < 0 || offset < 0) return Usual("");
        size = std::min(size, kMaxReadBlock);
        std::string block(size_t(size), '\0');
        size_t got = 0;
        while (got < block.size()) {
            ssize_t n = ::pread(fd_, block.data() + got, block.size() - got, off_t(offset + int64_t(got)));
            if (n <= 0) break;
            got += size_t(n);
        }
        block.resize(got);
        pos_ = offset + int64_t(got);
        return Usual(block);
    }

    // Also TRUE when no file is open or the file is open for writing.
    bool atEnd() const { return fd_ < 0 || writing_ || pos_ >= size_; }

    // Creates or truncates the file. Answers the name as given, or "" on failure; size_ and pos_
    // stay 0 from closeFile.
    std::string createFile(CallContext& ctx, const std::string& name) {
        closeFile();
        auto p = ctx.resolvePath(name);
        if (!p) return {};
        int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return {};
        fd_ = fd;
        writing_ = true;
        return name;
    }

    // The file is made in the resolved root with prefix "zfs", then opened for writing; only its
    // file name, without a folder, is answered.
    std::string createTemp(CallContext& ctx) {
        closeFile();
        auto root = ctx.resolvePath("");
        if (!root) return {};
        std::string made = os::GetTempFileName(root->string(), "zfs");
        if (made.empty()) return {};
        int fd = ::open(made.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return {};
        fd_ = fd;
        writing_ = true;
        return fs::path(made).filename().string();
    }

    // A non-negative numeric second argument caps the bytes at min(it, length), so "abcdef" with 4
    // writes "abcd". The loop repeats partial writes and answers the count written, or 0 without a
    // string or a file open for writing.
    int32_t writeBlock(const rt::Array& args) {
        if (fd_ < 0 || !writing_ || args.empty() || !args[0].isString()) return 0;
        std::string_view data = args[0].str();
        if (args.size() > 1 && args[1].isNumeric() && args[1].toInt64() >= 0)
            data = data.substr(0, size_t(std::min<int64_t>(args[1].toInt64(), int64_t(data.size()))));
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        return int32_t(done);
    }

    // Resets every field, so another file can be opened; with no file open, no descriptor is
    // closed.
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pos_ = size_ = 0;
        writing_ = false;
    }

    // fd_ -1 means no open file; writing_ tells write mode from read mode.
    int fd_ = -1;
    int64_t size_ = 0, pos_ = 0;
    bool writing_ = false;
};

}  // namespace

// The factory reads no creation arguments.
void addFileSystemClass(ClassTable& table) {
    table.add(Symbol("__FILESYSTEM"), [](CallContext&, Creation&) { return std::make_unique<FileSystemObject>(); });
}

}  // namespace engine
