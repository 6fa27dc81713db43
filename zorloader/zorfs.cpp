/*
 * Wraps a remote __FILESYSTEM object: each method sends one message to the proxy that Init
 * creates, so Init must succeed before any other call. On top of these calls, DownloadFile keeps a
 * local file when the server's copy is not newer; otherwise it receives the remote file into a
 * replacement file, commits it, and sets its date and time. UploadFile and SendTmpFile create the
 * remote file and write local blocks until the local file ends. GetFileBlock changes the block
 * size it asks for according to how long each read took.
 */
#include "zorloader/zorfs.h"

#include <vector>

#include "platform/os/clock.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/trace.h"
#include "zorloader/block_size.h"
#include "zorloader/file_receiver.h"
#include "zorloader/file_times.h"
#include "zorloader/guarded_call.h"

namespace zorloader {
namespace {

// These are the block sizes for UploadFile and SendTmpFile.
constexpr size_t kUploadBlock = 65536;
constexpr size_t kTmpUploadBlock = 1024;

// A reply counts as taken when it is a true logic value or a number no smaller than the bytes
// sent; anything else, a negative count included, stops the upload.
bool blockTaken(const rt::Usual& reply, size_t sent) {
    if (reply.isLogic()) return reply.asLogic();
    if (reply.isNumeric()) return reply.toInt64() >= 0 && size_t(reply.toInt64()) >= sent;
    return false;
}

}  // namespace

void ZorFs::Init() {
    // The proxy is cleared first, so a failed creation leaves no old proxy behind.
    proxy_ = rt::Usual();
    rt::Usual cls[1] = {rt::Usual(rt::Symbol("__FILESYSTEM"))};
    rt::Usual made = rt::CallFunction(rt::Symbol("CREATEREMOTEINSTANCE"), cls);
    if (!made.isObject()) {
        rt::ErrorInfo e;
        e.gencode = rt::EG_CREATE;
        e.subsystem = "ZORLOADER";
        e.description = "The file system of the server cannot be created";
        e.operation = "ZORFS:INIT";
        // If Raise returns, proxy_ stays empty.
        rt::Raise(e);
        return;
    }
    proxy_ = made;
}

rt::Usual ZorFs::call(const char* method, std::initializer_list<rt::Usual> args) {
    std::vector<rt::Usual> a(args);
    return rt::Send(proxy_, rt::Symbol(method), rt::Args(a.data(), a.size()));
}

rt::Usual ZorFs::CloseFile(const rt::Usual& x) { return call("CLOSEFILE", {x}); }
rt::Usual ZorFs::CreateFile(const rt::Usual& x) { return call("CREATEFILE", {x}); }
rt::Usual ZorFs::CreateFileTmp(const rt::Usual& x) { return call("CREATEFILETMP", {x}); }
rt::Usual ZorFs::DeleteFile(const rt::Usual& x) { return call("DELETE", {x}); }
rt::Usual ZorFs::Dir(const rt::Usual& mask, const rt::Usual& attributes) { return call("DIR", {mask, attributes}); }
rt::Usual ZorFs::Eof() { return call("EOF", {}); }
rt::Usual ZorFs::FCopy(const rt::Usual& a, const rt::Usual& b) { return call("FCOPY", {a, b}); }
rt::Usual ZorFs::File(const rt::Usual& x) { return call("FILE", {x}); }
rt::Usual ZorFs::GetFileAttributes(const rt::Usual& x) { return call("GETFILEATTRIBUTES", {x}); }
rt::Usual ZorFs::MakeDir(const rt::Usual& x) { return call("MAKEDIR", {x}); }
rt::Usual ZorFs::OpenFile(const rt::Usual& x) { return call("OPENFILE", {x}); }
rt::Usual ZorFs::RenameFile(const rt::Usual& a, const rt::Usual& b) { return call("RENAME", {a, b}); }
rt::Usual ZorFs::WriteFile(std::string_view data) {
    // The byte count is sent along with the data.
    return call("WRITEBLOCK", {rt::Usual(data), rt::Usual(int32_t(data.size()))});
}
rt::Usual ZorFs::GetPath(const rt::Usual& x) { return call("_GETPATH", {x}); }

bool ZorFs::sendUnanswered(const char* method, const rt::Usual& x) {
    static const rt::Symbol noWait("NOWAITMETHOD");
    // Answers false when the proxy has no NOWAITMETHOD, so the caller can fall back to the
    // answered call.
    if (!rt::IsMethod(proxy_, noWait)) return false;
    rt::Usual args[2] = {rt::Usual(rt::Symbol(method)), x};
    rt::Send(proxy_, noWait, rt::Args(args, 2));
    return true;
}

void ZorFs::CloseFileUnanswered() {
    // Without NOWAITMETHOD the close waits for its answer.
    if (!sendUnanswered("CLOSEFILE", rt::Usual())) CloseFile();
}

bool ZorFs::OpenFileUnanswered(const rt::Usual& x) { return sendUnanswered("OPENFILE", x); }

rt::Usual ZorFs::GetFileBlock(int64_t offset, int32_t* asked) {
    // The size asked for comes from the current size; once the reply arrives, the next size comes
    // from the old size and the milliseconds the read took.
    int32_t old = currentBlockSize();
    uint32_t start = os::GetTickCount();
    int32_t size = requestedBlockSize(old);
    if (asked) *asked = size;
    setCurrentBlockSize(size);
    rt::Usual reply = call("READBLOCK", {rt::Usual(size), rt::Usual(double(offset))});
    // The unsigned subtraction still gives the elapsed time when the tick counter wraps.
    int32_t next = nextBlockSize(old, uint32_t(os::GetTickCount() - start));
    setCurrentBlockSize(next);
    rt::trace("NetQuality: " + std::to_string(next / 1024));
    // A reply that is not a string becomes an empty string.
    return reply.isString() ? reply : rt::Usual("");
}

std::string ZorFs::GetFile(int64_t offset) { return GetFileBlock(offset).string(); }

std::string ZorFs::DownloadFile(std::string_view remote, std::string_view local, bool force,
                                const TransferProgress& progress) {
    std::string result;
    guarded([&] {
        rt::Usual attributes = GetFileAttributes(rt::Usual(remote));
        rt::Array attr = attributes.isArray() ? attributes.array() : rt::Array();
        // Missing or wrongly typed attributes give date 0 and an empty time.
        int32_t date = attr.size() > 0 && attr[0].isDate() ? attr[0].asDate() : 0;
        std::string time = attr.size() > 1 && attr[1].isString() ? attr[1].string() : std::string();
        if (!force && os::fileExists(local)) {
            std::vector<os::DirEntry> found = os::Directory(local);
            // Only the first directory entry is compared; when the server's copy is not newer, the
            // local path is answered without any download.
            if (!found.empty() && !isServerNewer(date, time, found[0].date, found[0].time)) {
                result = std::string(local);
                return;
            }
        }
        // When the server refuses the open, the result stays empty.
        if (!OpenFile(rt::Usual(remote)).asLogic()) return;
        ReplacementFile out(local);
        bool ok = out.open();
        int64_t received = 0;
        if (ok) {
            if (progress) progress(0);
            BlockLoop loop;
            loop.afterBlock = progress;
            ok = receiveBlocks(*this, out, loop, received, nullptr);
        }
        // The remote file is closed whether or not the receive worked.
        CloseFileUnanswered();
        // A failed receive or a failed commit leaves the result empty.
        if (!ok || !out.commit(false, false)) return;
        // Only a time the server did not send means now: a file changed in the
        // first minute after midnight keeps 00:00, or the next look would take
        // the time of this download for the server's.
        if (!holdsTime(time))
            SetDownloadDateTime(out.targetPath(), date, std::string());
        else
            SetFDateTime(out.targetPath(), date, NormalizzaOra(time).substr(0, 6) + "00");
        // progress gets -1 after a finished download, as upload does at its end.
        if (progress) progress(-1);
        result = std::string(local);
    });
    return result;
}

bool ZorFs::sendBlocks(int handle, size_t blockSize, int64_t& total, const TransferProgress& progress) {
    std::string buffer;
    for (;;) {
        size_t n = os::FRead(handle, buffer, blockSize);
        // A read of 0 bytes ends the loop with success, which is also what happens for an empty
        // file.
        if (n == 0) return true;
        total += int64_t(n);
        // The running total is counted before the reply is checked.
        if (!blockTaken(WriteFile(buffer), n)) return false;
        if (progress) progress(total);
    }
}

std::string ZorFs::upload(std::string_view local, const std::function<rt::Usual()>& create, size_t blockSize,
                          bool needName, const TransferProgress& progress) {
    // A missing file or a failed open gives an empty name without any remote call.
    if (!os::fileExists(local)) return {};
    int handle = os::FOpen(local, os::FO_READ | os::FO_SHARED);
    if (handle < 0) return {};
    std::string name;
    bool sent = false;
    guarded([&] {
        int64_t total = 0;
        if (progress) progress(0);
        rt::Usual created = create();
        name = created.isString() ? created.string() : std::string();
        // When CREATEFILE names no file, UploadFile stops here; the local handle is still closed
        // below.
        if (needName && name.empty()) return;
        sent = sendBlocks(handle, blockSize, total, progress);
        // CLOSEFILE is sent after the blocks even when a block was refused.
        CloseFile();
    });
    os::FClose(handle);
    // progress also gets -1 after a failed transfer.
    if (progress) progress(-1);
    return sent ? name : std::string();
}

std::string ZorFs::UploadFile(std::string_view local, std::string_view remote, const TransferProgress& progress) {
    return upload(local, [&] { return CreateFile(rt::Usual(remote)); }, kUploadBlock, true, progress);
}

std::string ZorFs::SendTmpFile(std::string_view local, const rt::Usual& x) {
    // Unlike UploadFile, the blocks and CLOSEFILE go whatever name came back.
    return upload(local, [&] { return CreateFileTmp(x); }, kTmpUploadBlock, false, {});
}

}  // namespace zorloader
