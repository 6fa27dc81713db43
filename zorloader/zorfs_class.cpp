/*
 * Exposes a ZorFs client as the runtime class ZORFS. Each instance embeds one ZorFs, and each
 * method unpacks its positional arguments and forwards them to the matching ZorFs member, wrapping
 * string results in a Usual. The class is defined once through call_once. makeZorFsObject
 * registers the class when needed, then fills a new instance with a given client. Progress
 * arguments that are codeblocks become callbacks that evaluate the block with the running total.
 */
#include "zorloader/zorfs_class.h"

#include <mutex>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "zorloader/zorfs.h"

namespace zorloader {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;
using rt::arg;

// The client lives inline, so each runtime instance holds its own proxy.
struct ZorFsObject : Object {
    using Object::Object;
    ZorFs fs;
};

// Holds only for objects made by the ZORFS class, whose native type is ZorFsObject.
ZorFs& fsOf(Object& o) { return static_cast<ZorFsObject&>(o).fs; }

TransferProgress progressOf(const Usual& block) {
    // Any non-block argument, NIL included, gives an empty callback, so the transfer reports
    // nothing.
    if (!block.isBlock()) return {};
    // The count is passed as a double, e.g. 65536 arrives as 65536.0.
    return [block](int64_t n) { rt::Eval(block, {Usual(double(n))}); };
}

// A method that sends one argument and answers the reply.
template <rt::Usual (ZorFs::*M)(const rt::Usual&)>
Usual one(Object& o, Args a) {
    return (fsOf(o).*M)(arg(a, 0));
}
template <rt::Usual (ZorFs::*M)(const rt::Usual&, const rt::Usual&)>
Usual two(Object& o, Args a) {
    return (fsOf(o).*M)(arg(a, 0), arg(a, 1));
}

void define() {
    rt::ClassBuilder("ZORFS")
        .native<ZorFsObject>()
        .method("INIT",
                [](Object& o, Args) {
                    fsOf(o).Init();
                    // INIT answers the receiving object itself, not the proxy.
                    return Usual(rt::ObjectRef(&o));
                })
        .method("CLOSEFILE", one<&ZorFs::CloseFile>)
        .method("CREATEFILE", one<&ZorFs::CreateFile>)
        .method("CREATEFILETMP", one<&ZorFs::CreateFileTmp>)
        .method("DELETEFILE", one<&ZorFs::DeleteFile>)
        .method("DIR", two<&ZorFs::Dir>)
        .access("EOF", [](Object& o, Args) { return fsOf(o).Eof(); })
        .method("FCOPY", two<&ZorFs::FCopy>)
        .method("FILE", one<&ZorFs::File>)
        .method("GETFILEATTRIBUTES", one<&ZorFs::GetFileAttributes>)
        .method("MAKEDIR", one<&ZorFs::MakeDir>)
        .method("OPENFILE", one<&ZorFs::OpenFile>)
        .method("RENAMEFILE", two<&ZorFs::RenameFile>)
        .method("WRITEFILE", [](Object& o, Args a) { return fsOf(o).WriteFile(arg(a, 0).str()); })
        .method("_GETPATH", one<&ZorFs::GetPath>)
        .method("GETFILE", [](Object& o, Args a) { return Usual(fsOf(o).GetFile(arg(a, 0).toInt64())); })
        .method("DOWNLOADFILE",
                [](Object& o, Args a) {
                    // Argument 2, read as logic, is `force`; argument 3 is the progress codeblock.
                    return Usual(fsOf(o).DownloadFile(arg(a, 0).str(), arg(a, 1).str(), arg(a, 2).asLogic(),
                                                      progressOf(arg(a, 3))));
                })
        .method("UPLOADFILE",
                [](Object& o, Args a) {
                    return Usual(fsOf(o).UploadFile(arg(a, 0).str(), arg(a, 1).str(), progressOf(arg(a, 2))));
                })
        .method("SENDTMPFILE",
                [](Object& o, Args a) { return Usual(fsOf(o).SendTmpFile(arg(a, 0).str(), arg(a, 1))); });
}

}  // namespace

void registerZorFsClass() {
    static std::once_flag once;
    // Concurrent first calls still define the class only once.
    std::call_once(once, define);
}

rt::Usual makeZorFsObject(const ZorFs& fs) {
    registerZorFsClass();
    rt::ObjectRef obj = rt::newObject(rt::findClass("ZORFS"));
    // The cast holds because the class found above was built with native<ZorFsObject>.
    static_cast<ZorFsObject&>(*obj).fs = fs;
    return Usual(obj);
}

}  // namespace zorloader
