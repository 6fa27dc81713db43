/*
 * Turns a remote work area into one that shows a local copy of its table. __TableSnapshot2 asks
 * the server for an archive description and takes the archive's bytes inline or downloads them
 * block by block through a ServerFiles object. It then extracts the archive and keeps the table's
 * path. The path is parked in the area's cSnapshotFile, and switchArea later consumes it, either
 * directly (MoveLocal) or from a posted message (snapshotRequest, then Copy2LocalTable). GetFile0
 * and GetFile1 share the driver-wide blockSize and tune it after each block through nextBlockSize.
 */
#include "zorcdx/extensions/snapshots.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/os/window.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"
#include "platform/zip/zip_archive.h"
#include "zor40/diag/value_text.h"
#include "zor40/objects/event_arming.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/wire/frame_codec.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/streams.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/extensions/temp_files.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx {
namespace {

rt::Usual snapshotSym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// An environment value counts only when it is a whole decimal number above zero; "", "12x" and "0"
// all give the fallback.
uint64_t setting(const char* name, uint64_t fallback) {
    std::string text = os::GetEnv(name, "");
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' || v == 0 ? fallback : uint64_t(v);
}

class ProxyFiles : public ServerFiles {
public:
    explicit ProxyFiles(rt::Usual proxy) : proxy_(std::move(proxy)) {}
    // Element 1 is the method symbol; the remaining elements become the arguments of the message
    // sent to the proxy.
    rt::Usual call(const rt::Array& command) override {
        rt::Array args;
        for (size_t i = 1; i < command.size(); ++i) args.push_back(command[i]);
        return rt::Send(proxy_, command.at(0).asSymbol(), rt::Args(args.begin(), args.size()));
    }

private:
    rt::Usual proxy_;
};

class ConnectionFiles : public ServerFiles {
public:
    ConnectionFiles(zor40::ConnHandle conn, int32_t id) : conn_(conn), id_(id) {}
    // The server object lives only as long as this wrapper; its id goes to zor40::addAxitItem when
    // the wrapper is destroyed.
    ~ConnectionFiles() override { zor40::addAxitItem(conn_, id_); }
    rt::Usual call(const rt::Array& command) override {
        rt::Array reply = zor40::remoteObjectInvoke(conn_, id_, command, kCallWaits);
        // Only the first reply element is the result; an empty reply answers NIL.
        return reply.empty() ? rt::Usual() : reply.at(0);
    }

private:
    zor40::ConnHandle conn_;
    int32_t id_;
};

std::string textOf(const rt::Usual& v) { return v.isString() ? v.string() : std::string(); }

bool endsWithTable(const std::string& name) {
    // Names shorter than four characters cannot carry one of the three extensions, and substr
    // would fail on them.
    if (name.size() < 4) return false;
    std::string ext = rt::upper(name.substr(name.size() - 4));
    return ext == ".QFP" || ext == ".QTP" || ext == ".DBF";
}

// Extracts the archive into a fresh private folder; the table's path there, or "".
std::string extract(const std::string& archive) {
    const SnapshotLimits limits = snapshotLimits();
    std::string folder = os::makePrivateFolder(VOGetTempPath(), "zorsnap");
    if (folder.empty()) {
        XQOut("Extract fail " + archive);
        return {};
    }
    std::vector<zipkit::Entry> entries;
    std::string error;
    std::string result;
    // The entry count and extracted byte total are bounded by the limits read at this call.
    if (zipkit::extractAll(os::mapPath(archive), os::mapPath(folder), {limits.maxEntries, limits.maxBytes}, entries,
                           error)) {
        // The first non-folder entry with a table extension wins, and its name is upper-cased in
        // the returned path.
        for (const zipkit::Entry& e : entries) {
            if (!e.folder && endsWithTable(e.name)) {
                result = folder + rt::upper(e.name);
                break;
            }
        }
    } else {
        AddLog(rt::Usual("Snapshot archive refused: " + error));
    }
    // A failed or table-less extraction removes the whole private folder, so no partial copy stays
    // behind.
    if (result.empty()) {
        XQOut("Extract fail " + archive);
        std::error_code ec;
        std::filesystem::remove_all(os::mapPath(folder), ec);
    }
    return result;
}

// The area switched to the copy: trial open in a free area, close, final open;
// a failed final open reopens the remote table.
struct SwitchState {
    uint32_t area;
    std::string path, alias, table;
    uint32_t order, recno;
    bool shared;
};

// The copy is opened writable with DBFCDX plus LUMCDX, in the area's own shared mode.
bool openCopy(const SwitchState& s, bool newArea, const std::string& alias) {
    rdd::UseAreaArgs args;
    args.newArea = newArea;
    args.driver = "DBFCDX";
    args.file = s.path;
    args.alias = alias;
    args.shared = s.shared;
    args.readOnly = false;
    args.additional = {"LUMCDX"};
    return rdd::TryDbUseArea(args);
}

// The reopened remote table back on the order and record the area had.
void position(const SwitchState& s) {
    AreaInfo* info = areaInfo(s.area);
    rdd::WorkArea* a = rdd::areaRecord(s.area);
    if (!info || !a) return;
    // Order and record are set only when the reopened area differs from what was saved.
    if (info->nCurrentOrder != s.order) rdd::OrdSetFocus(rt::Usual(int32_t(s.order)));
    if (a->lRecno != s.recno) rdd::DbGoto(rt::Usual(int32_t(s.recno)));
}

std::function<void()>& beforeFinalOpen() {
    // A single driver-wide hook, held in a function-local static so it exists before any caller
    // sets it.
    static std::function<void()> hook;
    return hook;
}

bool switchToCopy(const SwitchState& s) {
    {
        // The trial selects area 0 and opens with newArea, so the copy is tried without touching
        // the area that is being switched.
        rdd::AreaSelection trialSelection(0);
        if (!openCopy(s, true, "ZORSNAPTRIAL_" + std::to_string(s.area))) {
            AddLog(rt::Usual("Copy2LocalTable the copy cannot be opened, the area stays remote: " + s.path));
            return false;
        }
        // The trial area is closed again before the real area is closed, so at most one copy is
        // open at the end.
        rdd::DbCloseArea();
    }
    rdd::AreaSelection selection(s.area);
    rdd::DbCloseArea();
    if (beforeFinalOpen()) beforeFinalOpen()();
    // Order 0 means no controlling order, so focus is set only for a nonzero one; the record is
    // restored in every case.
    if (openCopy(s, false, s.alias)) {
        if (s.order) rdd::OrdSetFocus(rt::Usual(int32_t(s.order)));
        rdd::DbGoto(rt::Usual(int32_t(s.recno)));
        return true;
    }
    // The copy failed after the remote area was already closed, so the remote table is reopened
    // under the same alias and mode.
    rdd::UseAreaArgs remote;
    remote.driver = kDriverName;
    remote.file = s.table;
    remote.alias = s.alias;
    remote.shared = s.shared;
    if (rdd::TryDbUseArea(remote)) {
        position(s);
        AddLog(rt::Usual("Copy2LocalTable the copy did not open in the area, the remote table is back: " + s.path));
    } else {
        AddLog(rt::Usual("Copy2LocalTable neither the copy nor the remote table opens in area " +
                         std::to_string(s.area)));
    }
    return false;
}

// The switch of an area whose cSnapshotFile is set; false when the area still
// shows the remote table (or nothing).
bool switchArea(uint32_t area) {
    AreaInfo* info = areaInfo(area);
    rdd::WorkArea* a = rdd::areaRecord(area);
    if (!info || !a) return false;
    // A forced collection runs before the area's alias, table name, order and record are captured.
    rt::CollectForced();
    SwitchState s{area, info->cSnapshotFile, std::string(a->symAlias.name()), std::string(a->symTable.name()),
                  info->nCurrentOrder, a->lRecno, a->fShared};
    // The path is cleared before it is checked, so one snapshot path drives at most one switch
    // even when the switch fails.
    info->cSnapshotFile.clear();
    if (s.path.empty()) return false;
    return switchToCopy(s);
}

}  // namespace

SnapshotLimits snapshotLimits() {
    return {setting(kMaxEntriesSetting, kDefaultMaxEntries), setting(kMaxBytesSetting, kDefaultMaxBytes),
            setting(kMaxDownloadSetting, kDefaultMaxDownload)};
}

std::unique_ptr<ServerFiles> proxyFiles(const rt::Usual& proxy) { return std::make_unique<ProxyFiles>(proxy); }

std::unique_ptr<ServerFiles> connectionFiles(zor40::ConnHandle conn) {
    int32_t id = zor40::remoteObjectCreate(conn, rt::Symbol("__FILESYSTEM"), rt::Array());
    // Id 0 means the server made no object; callers get null and must check it.
    if (id == 0) return nullptr;
    return std::make_unique<ConnectionFiles>(conn, id);
}

// A call with blockSize 250000, length 250000, measured 250000 and seconds 0.5 gives next =
// ceil(250000 × 1.5) = 375000 and a result of (250000 + 375000) / 2 = 312500. With seconds 2
// instead, next = 125000, giving 187500, which is raised to kFirstBlockSize. Exactly one second
// keeps next = length.
int32_t nextBlockSize(int32_t blockSize, uint64_t length, uint64_t measured, double seconds) {
    int64_t next = int64_t(length);
    if (seconds > 1)
        next = int64_t(double(measured) / seconds);
    else if (seconds < 1 && measured >= uint64_t(std::max(blockSize, 0)))
        next = int64_t(std::ceil(double(measured) * (2 - seconds)));
    int64_t size = (int64_t(blockSize) + next) >> 1;
    return int32_t(std::clamp<int64_t>(size, kFirstBlockSize, kMaxBlockSize));
}

std::string GetFile0(ServerFiles& files, uint64_t offset) {
    int32_t& size = driver().blockSize;
    // The size is driver-wide and shared by every download; a zero or negative value restarts at
    // kFirstBlockSize.
    if (size < 1) size = kFirstBlockSize;
    uint32_t start = os::GetTickCount();
    std::string block = textOf(files.call(rt::Array{snapshotSym("READBLOCK"), rt::Usual(size), rt::Usual(double(offset))}));
    // Ticks are milliseconds, and unsigned subtraction still gives the right span across a counter
    // wrap.
    double seconds = double(os::GetTickCount() - start) / 1000.0;
    size = nextBlockSize(size, block.size(), block.size(), seconds);
    XQOut("net " + std::to_string(size));
    return block;
}

std::string GetFile1(ServerFiles& files, uint64_t offset) {
    int32_t& size = driver().blockSize;
    if (size < 1) size = kFirstBlockSize;
    uint32_t start = os::GetTickCount();
    std::string frame = textOf(files.call(rt::Array{snapshotSym("READBLOCKZIP"), rt::Usual(size), rt::Usual(double(offset))}));
    zor40::Bytes plain;
    // An empty frame is no error; it expands to an empty block, and the caller treats that as an
    // empty read.
    if (!frame.empty() &&
        !zor40::uncompressFrame(std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()), plain)) {
        AddLog(rt::Usual(std::string("GETFILE1 a damaged block at ") + std::to_string(offset)));
        plain.clear();
    }
    double seconds = double(os::GetTickCount() - start) / 1000.0;
    if (!plain.empty()) XQOut(std::to_string(frame.size() * 100 / plain.size()) + " %");
    // The wire size and the expanded size are both fed in, so the block size follows both the
    // transfer time and the amount of data gained.
    size = nextBlockSize(size, frame.size(), plain.size(), seconds);
    return std::string(plain.begin(), plain.end());
}

std::string DOWNLOADFILE(ServerFiles& files, const rt::Array& description, const std::string& local) {
    if (description.empty()) return {};
    const std::string name = textOf(description.at(0));
    const rt::Usual& sizeValue = description.at(1);
    XQOut("Download: " + name);
    // The announced size must be a number from 0 up to the download limit before any file is
    // opened or created.
    if (!sizeValue.isNumeric() || sizeValue.toInt64() < 0 || uint64_t(sizeValue.toInt64()) > snapshotLimits().maxDownload) {
        AddLog(rt::Usual("DOWNLOADFILE archive size refused: " + zor40::valueText(sizeValue)));
        return {};
    }
    const uint64_t size = uint64_t(sizeValue.toInt64());
    rt::Usual opened = files.call(rt::Array{snapshotSym("OPENFILE"), rt::Usual(name), rt::Usual(kOpenFileMode)});
    if (!(opened.isLogic() && opened.asLogic())) {
        XQOut("   !oObj:OpenFile");
        return {};
    }
    if (os::fileExists(local)) os::FErase(local);
    int h = os::FCreate(local);
    if (h == os::F_ERROR) {
        files.call(rt::Array{snapshotSym("CLOSEFILE")});
        XQOut("   pLOCAL = null");
        return {};
    }
    uint64_t offset = 0;
    uint32_t empties = 0;
    bool ok = true;
    while (ok && offset < size) {
        std::string block = GetFile0(files, offset);
        if (block.empty()) {
            // Empty blocks do not advance the offset; the kMaxEmptyBlocks-th empty block in a row,
            // e.g. the third, ends the loop as a failure.
            ok = ++empties < kMaxEmptyBlocks;
            continue;
        }
        empties = 0;
        // A short local write, or a block that runs past the announced size, stops the loop.
        ok = os::FWrite(h, block) == block.size() && offset + block.size() <= size;
        offset += block.size();
    }
    // The server file is closed and the local handle released on both the success and failure
    // paths, before the result is judged.
    files.call(rt::Array{snapshotSym("CLOSEFILE")});
    os::FClose(h);
    if (!ok || offset != size) {
        AddLog(rt::Usual("DOWNLOADFILE " + name + " broke off at " + std::to_string(offset) + " of " +
                         std::to_string(size) + " bytes"));
        os::FErase(local);
        return {};
    }
    XQOut(" :: " + local);
    XQOut(" :: " + std::to_string(size));
    return local;
}

std::string __TableSnapshot2(uint32_t area) {
    rdd::AreaSelection selection(area);
    rdd::WorkArea* a = rdd::areaRecord(area);
    AreaInfo* info = areaInfo(a);
    if (!a || !a->fValid || !info) {
        XQOut(std::string_view("area not valid!!!"));
        return {};
    }
    // An area with no records gets no snapshot, and no server call is made.
    if (a->lRecCount == 0) return {};
    std::string result;
    guarded([&] {
        rt::Usual reply = RddRemoteObject_Invoke(info->pConn, a, rt::Array{snapshotSym("_ZIPAREAFILES2")}, kCallWaits);
        // The archive description is no navigation reply: it is never applied.
        lastReply(area) = rt::Array();
        rt::Array description = reply.isArray() ? reply.array() : rt::Array();
        // On the area's own connection: the table's server may not be the current one.
        std::unique_ptr<ServerFiles> files = connectionFiles(info->pConn);
        zor40::zorClearEvent();
        driver().snapComplete = false;
        std::string temp = VOGetTempFile("tmpcache", "");
        if (temp.empty() || description.empty()) return;
        bool have = false;
        // Descriptions of up to four elements are downloaded by name and size; a fifth element
        // holds the archive bytes inline and is bounded by the same download limit.
        if (description.size() < 5) {
            have = files && !DOWNLOADFILE(*files, description, temp).empty();
        } else {
            const rt::Usual& bytes = description.at(4);
            have = bytes.isString() && bytes.str().size() <= snapshotLimits().maxDownload &&
                   stream2File(bytes.str(), temp);
        }
        if (have && __HookFabZip()) {
            result = extract(temp);
        } else if (!have) {
            XQOut(std::string_view("XXX download fail"));
        }
        // The downloaded archive is erased after extraction, whether it succeeded or not.
        os::FErase(temp);
    });
    return result;
}

bool __HookFabZip() { return true; }

std::function<void()> setBeforeFinalOpen(std::function<void()> hook) {
    return std::exchange(beforeFinalOpen(), std::move(hook));
}

bool SetSnapComplete(std::optional<bool> value) {
    if (value) driver().snapComplete = *value;
    return driver().snapComplete;
}

bool __WriteSnapBlock(int handle, const rt::Array& block) {
    std::string_view bytes = block.at(0).isString() ? block.at(0).str() : std::string_view();
    if (!bytes.empty()) os::FWrite(handle, bytes);
    // Only a numeric third element equal to 0 marks the last block.
    const bool last = block.at(2).isNumeric() && block.at(2).toInt64() == 0;
    if (last) driver().snapComplete = true;
    return last;
}

bool MoveLocal(uint32_t area) {
    if (area == 0) area = rdd::currentAreaNumber();
    AreaInfo* info = areaInfo(area);
    rdd::WorkArea* a = rdd::areaRecord(area);
    // Areas without driver info, invalid areas and empty tables are refused before anything
    // reaches the server.
    if (!info || !a || !a->fValid || a->lRecCount == 0) return false;
    std::string path = __TableSnapshot2(area);
    if (path.empty()) return false;
    info->cSnapshotFile = path;
    rdd::AreaSelection selection(rdd::currentAreaNumber());
    return switchArea(area);
}

os::LRESULT Copy2LocalTable(os::HWND, os::UINT message, os::WPARAM wParam, os::LPARAM) {
    if (message != kSnapshotMessage) return 0;
    // An area number out of range, or one without driver info, is only logged; the message still
    // answers 1 as handled.
    if (wParam < 1 || wParam > kMaxAreas || !areaInfo(uint32_t(wParam))) {
        XQOut("Copy2LocalTable ID " + std::to_string(wParam));
        return 1;
    }
    rdd::AreaSelection selection(rdd::currentAreaNumber());
    switchArea(uint32_t(wParam));
    return 1;
}

bool snapshotRequest(rdd::WorkArea* a, uint32_t code, const rt::Usual& newValue) {
    XQOut("DBI_SNAPSHOT " + std::to_string(code));
    AreaInfo* info = areaInfo(a);
    if (!info || a->lRecCount < 1) return false;
    DriverState& d = driver();
    // The ping result is measured once and then reused from driver state on later requests.
    if (d.pingResult.isNil()) d.pingResult = rt::Usual(checkPingPong());
    const bool slow = !d.pingResult.asLogic();
    // A server that answers the ping is not slow, and it snapshots only when newValue is TRUE; the
    // code is only logged.
    if (!slow && !(newValue.isLogic() && newValue.asLogic())) return false;
    XQOut(std::string_view("__TableSnapshot2"));
    std::string path = __TableSnapshot2(a->uiArea);
    if (path.empty()) return false;
    info->cSnapshotFile = path;
    // The switch is posted rather than done here, so it runs later from the service window's
    // procedure, Copy2LocalTable.
    os::PostMessage(serviceWindow(), kSnapshotMessage, a->uiArea, 0);
    return true;
}

}  // namespace zorcdx
