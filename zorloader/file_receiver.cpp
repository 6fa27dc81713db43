#include "zorloader/file_receiver.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "zorloader/guarded_call.h"
#include "zorloader/job_thread.h"
#include "zorloader/stop_signals.h"
#include "zorloader/zorfs.h"

namespace zorloader {
namespace fs = std::filesystem;

namespace {

constexpr fs::perms kExecBits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

fs::perms defaultMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return fs::perms(0666 & ~mask);
}

// Execute bits where the mode has read bits.
fs::perms withExec(fs::perms p) {
    using P = fs::perms;
    if ((p & P::owner_read) != P::none) p |= P::owner_exec;
    if ((p & P::group_read) != P::none) p |= P::group_exec;
    if ((p & P::others_read) != P::none) p |= P::others_exec;
    return p;
}

void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// Writes in pieces of 1 MiB: one write of a block of megabytes into the page
// cache takes several times as long on this kind of system.
constexpr size_t kWritePiece = 1 << 20;

bool writeInPieces(int handle, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kWritePiece) {
        std::string_view piece = bytes.substr(at, kWritePiece);
        if (os::FWrite(handle, piece) != piece.size()) return false;
    }
    return true;
}

}  // namespace

// Writes the blocks handed to writeBehind, one at a time, in order.
class ReplacementFile::Behind {
public:
    explicit Behind(int handle) : handle_(handle) {}
    ~Behind() { thread_.wait(); }

    bool hand(std::string_view block) {
        thread_.wait();
        if (failed_) return false;
        thread_.run([this, block] { failed_ = failed_ || !writeInPieces(handle_, block); });
        return true;
    }

    bool wait() {
        thread_.wait();
        return !failed_;
    }

private:
    const int handle_;
    bool failed_ = false;  // set by the jobs only, read after a wait
    JobThread thread_;     // last: it ends before the fields above
};

ReplacementFile::ReplacementFile(std::string_view target, bool mapped)
    : target_(mapped ? std::string(target) : os::mapPath(target)) {}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::stopBehind() { behind_.reset(); }

bool ReplacementFile::writeBehind(std::string_view bytes) {
    if (handle_ < 0) return false;
    if (bytes.empty()) return flush();
    if (!behind_) behind_ = std::make_unique<Behind>(handle_);
    return behind_->hand(bytes);
}

bool ReplacementFile::flush() { return !behind_ || behind_->wait(); }

bool ReplacementFile::targetExisted() const {
    std::error_code ec;
    return fs::is_regular_file(target_, ec);
}

bool ReplacementFile::open(std::string* why) {
    discard();
    fs::path folder = fs::path(target_).parent_path();
    if (folder.empty()) folder = ".";
    // Absolute, so that a stop signal finds the file whatever folder is current then.
    std::error_code ec;
    if (folder.is_relative()) folder = fs::absolute(folder, ec).lexically_normal();
    temp_ = makeWatchedFile([&] { return os::GetTempFileName(folder.string(), "kup"); }, watchSlot_);
    if (temp_.empty()) {
        setWhy(why, "cannot create a temporary file in " + folder.string());
        return false;
    }
    handle_ = os::FOpen(temp_, os::FO_WRITE | os::FO_EXCLUSIVE);
    if (handle_ < 0) {
        setWhy(why, "cannot open " + temp_);
        discard();
        return false;
    }
    return true;
}

bool ReplacementFile::write(std::string_view bytes) {
    if (handle_ < 0 || !flush()) return false;
    return writeInPieces(handle_, bytes);
}

bool ReplacementFile::commit(bool keepOld, bool executable, std::string* why) {
    if (handle_ < 0) {
        setWhy(why, "no temporary file");
        return false;
    }
    bool flushed = flush();
    stopBehind();
    flushed = flushed && os::FCommit(handle_);
    os::FClose(handle_);
    handle_ = -1;
    if (!flushed) {
        setWhy(why, "cannot flush " + temp_);
        discard();
        return false;
    }
    std::error_code ec;
    bool existed = targetExisted();
    fs::perms mode = existed ? fs::status(target_, ec).permissions() & fs::perms::mask : defaultMode();
    if (ec) mode = defaultMode();
    if (executable) mode = withExec(mode);
    fs::permissions(temp_, mode, fs::perm_options::replace, ec);
    if (ec) {
        setWhy(why, "cannot set the mode of " + temp_);
        discard();
        return false;
    }
    std::string old = target_ + ".old";
    bool movedAside = false;
    if (existed && keepOld) {
        fs::remove(old, ec);
        // A hard link keeps the target in place until the rename below replaces it.
        fs::create_hard_link(target_, old, ec);
        if (ec) {
            ec.clear();
            fs::rename(target_, old, ec);
            movedAside = !ec;
        }
    }
    fs::rename(temp_, target_, ec);
    if (ec) {
        if (movedAside) {
            std::error_code back;
            fs::rename(old, target_, back);
        }
        setWhy(why, "cannot rename " + temp_ + ": " + ec.message());
        discard();
        return false;
    }
    temp_.clear();
    unwatchFile(watchSlot_);
    return true;
}

void ReplacementFile::discard() {
    stopBehind();
    if (handle_ >= 0) os::FClose(handle_);
    handle_ = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
    unwatchFile(watchSlot_);
}

namespace {

// "kup" + the six characters mkstemps chooses + ".TMP".
bool isOurTemporaryName(std::string_view name) {
    constexpr std::string_view kPrefix = "kup", kSuffix = ".TMP";
    if (name.size() != kPrefix.size() + 6 + kSuffix.size() || name.substr(0, 3) != kPrefix ||
        name.substr(name.size() - 4) != kSuffix)
        return false;
    for (char c : name.substr(3, 6))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

int removeStaleTemporaryFiles(std::string_view folder) {
    std::string dir = os::mapPath(folder);
    if (dir.empty()) dir = ".";
    std::error_code ec;
    int removed = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (!isOurTemporaryName(name) || e.is_symlink(ec) || !e.is_regular_file(ec)) continue;
        // A run under way holds its file open for writing with every share denied.
        int h = os::FOpen(e.path().string(), os::FO_READWRITE | os::FO_EXCLUSIVE);
        if (h < 0) continue;
        os::FClose(h);
        if (fs::remove(e.path(), ec)) ++removed;
    }
    return removed;
}

bool receiveBlocks(ZorFs& zfs, ReplacementFile& out, const BlockLoop& loop, int64_t& received, std::string* why) {
    received = 0;
    int emptyInARow = 0;
    bool reachedEof = false;
    std::string reason;
    // The reply whose bytes are being written behind: it lives until the next
    // block was handed over or everything was written.
    rt::Usual writing;
    bool ran = guarded(
        [&] {
            bool askEof = false;
            bool takeFirst = loop.first != nullptr;
            for (;;) {
                if (askEof) {
                    rt::Usual eof = zfs.Eof();
                    if (!eof.isLogic()) {
                        reason = "the server did not answer EOF";
                        return;
                    }
                    if (eof.asLogic()) {
                        reachedEof = true;
                        return;
                    }
                }
                if (loop.beforeBlock) loop.beforeBlock(received);
                int32_t asked = 0;
                rt::Usual reply;
                if (takeFirst) {
                    takeFirst = false;
                    reply = *loop.first;
                    asked = loop.firstAsked;
                } else {
                    reply = zfs.GetFileBlock(received, &asked);
                }
                std::string_view block = reply.str();
                if (block.empty()) {
                    if (++emptyInARow > kMaxEmptyBlocksInARow) {
                        reason = "the server sends no bytes";
                        return;
                    }
                } else {
                    emptyInARow = 0;
                }
                askEof = block.size() < size_t(asked);
                // A short block is the end of the file as the server read it:
                // when it makes up the listed size, nothing is left to ask.
                bool complete = askEof && !block.empty() && loop.limit >= 0 &&
                                received + int64_t(block.size()) == loop.limit;
                // A full block is seldom the last: it is written while the next one comes.
                bool written = askEof ? out.write(block) : out.writeBehind(block);
                if (!written) {
                    reason = "cannot write " + out.tempPath();
                    return;
                }
                if (!askEof) writing = reply;
                received += int64_t(block.size());
                if (loop.afterBlock) loop.afterBlock(received);
                if (loop.limit >= 0 && received > loop.limit) {
                    reason = "more bytes than listed";
                    return;
                }
                if (complete) {
                    reachedEof = true;
                    return;
                }
            }
        },
        &reason);
    if (!out.flush() && reason.empty()) reason = "cannot write " + out.tempPath();
    if (why) *why = reason;
    return ran && reachedEof && reason.empty();
}

}  // namespace zorloader
