// ZORFS: the client of the engine server's file-system object (#__FILESYSTEM).
// It holds the remote-object proxy of one server object and turns each method
// into one late-bound call of the proxy, always with every declared argument
// (NIL for those left out), answering the reply as it comes. On top of those
// it offers the adaptive block read GETFILE and three composite transfers.
// Any object that answers the server methods can stand as the proxy. Errors of
// the proxy (raised through the error block) pass through the simple methods;
// the composite transfers catch them and answer "". One thread uses an object.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zorloader {

// Progress of a composite transfer: 0 at the start, the running total after
// each block, -1 at the end.
using TransferProgress = std::function<void(int64_t)>;

class ZorFs {
public:
    ZorFs() = default;
    explicit ZorFs(rt::Usual proxy) : proxy_(std::move(proxy)) {}

    // INIT: creates the server object with CreateRemoteInstance(#__FILESYSTEM)
    // of the engine client library and keeps its proxy. A failed creation
    // raises (the client library's error) and leaves no proxy.
    void Init();
    const rt::Usual& proxy() const { return proxy_; }

    rt::Usual CloseFile(const rt::Usual& x = {});
    rt::Usual CreateFile(const rt::Usual& x);
    rt::Usual CreateFileTmp(const rt::Usual& x);
    rt::Usual DeleteFile(const rt::Usual& x);
    rt::Usual Dir(const rt::Usual& mask, const rt::Usual& attributes = {});
    rt::Usual Eof();
    rt::Usual FCopy(const rt::Usual& a, const rt::Usual& b);
    rt::Usual File(const rt::Usual& x);
    rt::Usual GetFileAttributes(const rt::Usual& x);
    rt::Usual MakeDir(const rt::Usual& x);
    rt::Usual OpenFile(const rt::Usual& x);
    rt::Usual RenameFile(const rt::Usual& a, const rt::Usual& b);
    rt::Usual WriteFile(std::string_view data);
    rt::Usual GetPath(const rt::Usual& x);

    // The next block of the open file from a 0-based offset, asking for the
    // program-wide block size, which the time of the read then adapts
    // (block_size.h). A reply that is not a string reads as "".
    std::string GetFile(int64_t offset);
    // The same, answering the reply as it came (no copy of the bytes);
    // `asked` receives the size the read asked for.
    rt::Usual GetFileBlock(int64_t offset, int32_t* asked = nullptr);
    // CLOSEFILE for a caller that has no use for its reply: a proxy of the
    // client library sends it without waiting for one (NOWAITMETHOD), so the
    // close costs no round trip; any other proxy is called as by CloseFile.
    void CloseFileUnanswered();
    // OPENFILE sent without waiting for its reply, so that it goes with the
    // first read; false (nothing sent) when the proxy cannot send so.
    bool OpenFileUnanswered(const rt::Usual& x);

    // Copies a server file to a local one when the server copy is newer (or
    // `force`), through a temporary file beside the local one that replaces it
    // only when the whole file arrived; the local file then gets the server's
    // date and time. Answers `local` (also when nothing was newer), or "" when
    // the transfer failed, leaving the local file as it was.
    std::string DownloadFile(std::string_view remote, std::string_view local, bool force = false,
                             const TransferProgress& progress = {});
    // Copies a local file to a new server file in blocks of 65,536 bytes;
    // answers the name CREATEFILE gave, "" when the local file cannot be read,
    // the server made no file, or a block was not taken.
    std::string UploadFile(std::string_view local, std::string_view remote, const TransferProgress& progress = {});
    // Copies a local file to a server file made by CREATEFILETMP(x) in blocks
    // of 1,024 bytes; answers the name CREATEFILETMP gave, "" when the local
    // file cannot be read or a block was not taken.
    std::string SendTmpFile(std::string_view local, const rt::Usual& x);

private:
    rt::Usual call(const char* method, std::initializer_list<rt::Usual> args);
    // `method` with one argument through NOWAITMETHOD; false when the proxy has none.
    bool sendUnanswered(const char* method, const rt::Usual& x);
    bool sendBlocks(int handle, size_t blockSize, int64_t& total, const TransferProgress& progress);
    std::string upload(std::string_view local, const std::function<rt::Usual()>& create, size_t blockSize,
                       bool needName, const TransferProgress& progress);

    rt::Usual proxy_;
};

}  // namespace zorloader
