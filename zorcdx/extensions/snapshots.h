// Folder zorcdx/extensions: the functions the main program calls beside the
// driver's methods: query parameters, SQL texts and record arrays, snapshots,
// local opens and table keys, transactions and cache control, the #RDDSPACE
// commands, server-side evaluation, temporary files, and the local look-ups on
// any work area. Uses replies/, cache/, remote/ and driver/; the table methods
// above ask the queries and the snapshots.
//
// Snapshots: a remote work area switched to a local copy of its table. The
// server packs the table's files into a zip archive (#_ZIPAREAFILES2); the
// driver takes it inline from the reply or reads it block by block through a
// #__FILESYSTEM object on the area's own connection (GetFile0's adaptive block
// size), extracts it with the zip kit into a private folder made fresh for
// each snapshot, and reopens the work area on the extracted table with
// "DBFCDX" and the local driver "LUMCDX", with its alias, controlling order,
// record number and shared mode (the copy is writable; its edits stay local).
// The switch opens the copy in a free area first as a trial; when the final
// open in the area fails all the same, the remote table is reopened there.
//
// Bounds (environment settings, read at each snapshot): ZORCDX_SNAPSHOT_MAX_ENTRIES
// archive entries (default 64), ZORCDX_SNAPSHOT_MAX_BYTES bytes extracted
// (default 4 GiB), ZORCDX_SNAPSHOT_MAX_DOWNLOAD bytes of archive (default 4 GiB);
// a download stops after kMaxEmptyBlocks empty blocks in a row and must end at
// the announced size. Entry names that are absolute, carry a drive or climb
// out with "..", and links, are refused (platform/zip/zip_archive.h).
//
// Runs on the thread that owns the work area (the service window's thread for
// a posted switch); the block size and the snapshot-complete flag are
// driver-wide (driver/state.h) and not locked.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/win_types.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

inline constexpr int32_t kFirstBlockSize = 250000;
inline constexpr int32_t kMaxBlockSize = 5242880;
inline constexpr uint32_t kMaxEmptyBlocks = 3;
inline constexpr uint32_t kSnapshotMessage = 1024;  // WM_USER
inline constexpr int32_t kOpenFileMode = 64;
inline constexpr const char* kMaxEntriesSetting = "ZORCDX_SNAPSHOT_MAX_ENTRIES";
inline constexpr const char* kMaxBytesSetting = "ZORCDX_SNAPSHOT_MAX_BYTES";
inline constexpr const char* kMaxDownloadSetting = "ZORCDX_SNAPSHOT_MAX_DOWNLOAD";
inline constexpr uint64_t kDefaultMaxEntries = 64;
inline constexpr uint64_t kDefaultMaxBytes = 4ull << 30;
inline constexpr uint64_t kDefaultMaxDownload = 4ull << 30;

struct SnapshotLimits {
    uint64_t maxEntries, maxBytes, maxDownload;
};
SnapshotLimits snapshotLimits();

// The server's file-system object that a download reads from: a proxy of the
// main program, or one the driver makes on a connection.
class ServerFiles {
public:
    virtual ~ServerFiles() = default;
    // Calls {#METHOD, args...}; answers the result value.
    virtual rt::Usual call(const rt::Array& command) = 0;
};
// Calls through a RemoteObject proxy.
std::unique_ptr<ServerFiles> proxyFiles(const rt::Usual& proxy);
// A #__FILESYSTEM object of its own on the connection, released with it; null
// when the server made none.
std::unique_ptr<ServerFiles> connectionFiles(zor40::ConnHandle conn);

// The next block size after a block of `length` bytes (measured: `measured`)
// took `seconds`, as GetFile0 adapts it between blocks.
int32_t nextBlockSize(int32_t blockSize, uint64_t length, uint64_t measured, double seconds);
// The next block from the offset (READBLOCK), adapting the block size.
std::string GetFile0(ServerFiles& files, uint64_t offset);
// The same through READBLOCKZIP: the block comes compressed and is expanded.
std::string GetFile1(ServerFiles& files, uint64_t offset);
// Downloads the archive of the description into the local file; its name, or
// "" (the local file removed) when the download failed or broke a bound.
std::string DOWNLOADFILE(ServerFiles& files, const rt::Array& description, const std::string& local);

// The path of the extracted table of an area's snapshot, or "".
std::string __TableSnapshot2(uint32_t area);
// TRUE once the zip kit can be used (it is linked in).
bool __HookFabZip();
bool SetSnapComplete(std::optional<bool> value);
// Writes element 1 of a streamed block to the file; TRUE when it was the last
// block (element 3 is 0), which also sets the snapshot-complete flag.
bool __WriteSnapBlock(int handle, const rt::Array& block);
// Snapshots a remote area (0: the current one) and switches it to its copy;
// TRUE when the area now shows the copy.
bool MoveLocal(uint32_t area);
// The service window's procedure: WM_USER with wParam an area number switches
// that area to the copy in its cSnapshotFile (answers 1); other messages 0.
os::LRESULT Copy2LocalTable(os::HWND window, os::UINT message, os::WPARAM wParam, os::LPARAM lParam);
// The snapshot request of Info codes 2010 and 2011: makes the snapshot when the
// table has records and the server is slow (ping) or `newValue` is TRUE, keeps
// the path and posts the switch to the service window. The answer.
bool snapshotRequest(rdd::WorkArea* a, uint32_t code, const rt::Usual& newValue);
// Runs between the close of the remote area and the final open of its copy
// (tests break the copy there); empty by default. Returns the previous one.
std::function<void()> setBeforeFinalOpen(std::function<void()> hook);

}  // namespace zorcdx
