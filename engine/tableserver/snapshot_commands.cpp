// #_ZIPAREAFILES2: a snapshot of the served table for the client. The table's
// files (table, memo file, production bag) are written to a zip archive under
// the served root's folder "_SNAPSHOTS", taken while the object holds the file
// lock of a shared table (when it can have it), so that no other writer is
// half-way. The reply is {{archive name, size}}: the name is the archive's
// path as clients name it to #__FILESYSTEM, which reads it block by block; an
// archive of at most TableOptions::inlineSnapshotBytes travels inline as
// element 5 ({name, size, NIL, NIL, bytes}) and is not kept. Kept archives are
// removed when the table object goes.
#include <cstdint>
#include <system_error>

#include "engine/net/protocol.h"
#include "engine/tables/paths.h"
#include "engine/tableserver/table_server.h"
#include "platform/os/file_system.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/zip/zip_archive.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSnapshotFolder = "_SNAPSHOTS";

CallReply zipAreaFiles(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array&) {
    const rt::Symbol method("_ZIPAREAFILES2");
    const fs::path table = server.table().file();
    std::optional<fs::path> root = ctx.resolvePath("");
    if (!root) throw ServerError(proto::kErrCallFailed, "Nothing is served", method);
    const fs::path folder = *root / kSnapshotFolder;
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        throw ServerError(proto::kErrCallFailed, "The snapshot folder cannot be made", method);
    std::string archive = os::GetTempFileName(folder.string(), "snp");
    if (archive.empty()) throw ServerError(proto::kErrCallFailed, "The snapshot archive cannot be made", method);

    // A companion that is a link out of the root is none of the table's (the
    // session's confinement refuses it): it stays out of the archive.
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::path& f : tableFamily(table))
        if (os::fileExists(f.string())) files.emplace_back(f.filename().string(), f.string());
    // The object's record locks stay: the file lock is taken only when it holds none.
    const bool lock = a.fShared && !a.fFLocked && a.ulRlockCount == 0;
    rdd::DbCommit();
    const bool locked = lock && rdd::FLock();
    std::string error;
    bool written = zipkit::writeArchive(archive, files, error);
    if (locked) rdd::DbUnlock();
    if (!written) {
        fs::remove(archive, ec);
        throw ServerError(proto::kErrCallFailed, "The snapshot archive cannot be written: " + error, method);
    }
    const int64_t size = os::fileSize(archive);
    rt::Array description{rt::Usual(clientPath(ctx, archive)),
                          size <= INT32_MAX ? rt::Usual(int32_t(size)) : rt::Usual(double(size))};
    if (size >= 0 && uint64_t(size) <= server.options().inlineSnapshotBytes) {
        description.push_back(rt::Usual());
        description.push_back(rt::Usual());
        description.push_back(rt::Usual(os::MemoRead(archive)));
        fs::remove(archive, ec);
    } else {
        server.keepArchive(archive);
    }
    return {rt::Usual(description)};
}

}  // namespace

void addSnapshotCommands(TableCommands& commands) { commands[rt::Symbol("_ZIPAREAFILES2")] = zipAreaFiles; }

}  // namespace engine
