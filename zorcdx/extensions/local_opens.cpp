/*
 * Serves the opens of tables outside the server connection, along with the keys and server folders
 * those opens need. ZORCDX_SetEncryptionKey keeps keys per connection and folder in driver().keys
 * and sends them to the server. __CheckEncryption later picks the key for a table's folder and
 * puts it into the key environment variable. __GetServerPath asks the server to decode a folder,
 * checks the answer against the local roots setting and caches accepted answers in
 * driver().serverPaths. __CheckFileOpen probes a file, and NOERR_DBUSEAREA and __DbfEngineUse open
 * an area from the LocalOpen arguments.
 */
#include "zorcdx/extensions/local_opens.h"

#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_handles.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"
#include "zor40/objects/remote_invoke.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/extensions/space_commands.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx {
namespace {

bool sameText(std::string_view a, std::string_view b) { return rt::upper(a) == rt::upper(b); }

// Upper case with "/" for every separator, so that roots compare alike.
std::string comparable(std::string_view path) {
    // "C:\Data\x" becomes "C:/DATA/X".
    std::string s = rt::upper(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool absolute(std::string_view p) {
    // Drive-rooted ("C:\" or "C:/"), UNC ("\\server") or slash-rooted paths count; "C:x" and
    // "data\x" are relative.
    return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.starts_with("\\\\") ||
           p.starts_with("/");
}

std::vector<std::string> localRoots() {
    std::vector<std::string> roots;
    std::string list = os::GetEnv(kLocalRootsSetting, "");
    size_t start = 0;
    // The <= test makes the loop read the piece after the last ';'. Blank pieces are skipped, so
    // an unset or empty setting gives no roots. Example: "c:\a; d:\b\" gives "C:/A/" and "D:/B/".
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string root(rt::trimView(std::string_view(list).substr(start, end - start)));
        if (!root.empty()) {
            root = comparable(root);
            if (root.back() != '/') root += '/';
            roots.push_back(root);
        }
        start = end + 1;
    }
    return roots;
}

std::vector<std::string> driverList(const LocalOpen& open) {
    std::vector<std::string> list;
    // An array contributes its non-blank texts, trimmed, and ignores other elements; a single text
    // contributes itself; anything else gives an empty list.
    if (open.drivers.isArray()) {
        for (const rt::Usual& d : open.drivers.array())
            if (d.isString() && !rt::trimView(d.str()).empty()) list.emplace_back(rt::trimView(d.str()));
    } else if (open.drivers.isString() && !rt::trimView(open.drivers.str()).empty()) {
        list.emplace_back(rt::trimView(open.drivers.str()));
    }
    return list;
}

rdd::UseAreaArgs useArgs(const LocalOpen& open) {
    rdd::UseAreaArgs args;
    args.newArea = open.newArea;
    args.driver = open.driver.isString() ? open.driver.string() : std::string();
    args.file = open.file;
    args.alias = open.alias;
    // shared and structure are set only when given with the right type, otherwise the UseAreaArgs
    // defaults stay; a non-text driver becomes the empty name.
    if (open.shared.isLogic()) args.shared = open.shared.asLogic();
    args.readOnly = open.readOnly;
    if (open.structure.isArray()) args.structure = open.structure;
    args.additional = driverList(open);
    return args;
}

}  // namespace

rt::Usual ZORCDX_SetEncryptionKey(const std::string& folder, const std::string& key) {
    // The key belongs to the connection that __GetConnection answers for null; a later key for the
    // same folder, compared case-insensitively, replaces the earlier one.
    zor40::ConnHandle conn = __GetConnection(nullptr);
    std::vector<KeyEntry>& keys = driver().keys;
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const KeyEntry& e) { return e.conn == conn && sameText(e.folder, folder); });
    if (it != keys.end())
        it->key = key;
    else
        keys.push_back(KeyEntry{conn, folder, key});
    // The key is also sent to the server's #RDDSPACE object; the first reply element is answered,
    // or NIL for an empty reply.
    rt::Array reply = zor40::remoteObjectInvoke(
        conn, __GetRddSpace(),
        rt::Array{rt::Usual(rt::Symbol("SETDBENCRYPTION")), rt::Usual(folder), rt::Usual(key)}, 1);
    return reply.empty() ? rt::Usual() : reply.at(0);
}

bool __CheckEncryption(zor40::ConnHandle conn, const std::string& tablePath) {
    std::string folder = tablePath;
    // The folder is the path up to and including its last backslash: "\\srv\data\cust.dbf" gives
    // "\\srv\data\", and a path without a backslash gives the empty folder.
    if (folder.empty() || folder.back() != '\\') {
        size_t last = folder.rfind('\\');
        folder = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
    }
    for (const KeyEntry& e : driver().keys)
        if (e.conn == conn && sameText(e.folder, folder)) return os::SetEnv(kKeyVariable, e.key);
    return os::SetEnv(kKeyVariable, std::string_view());
}

bool validDecodedFolder(const std::string& folder) {
    // Checks in order: absolute, no control characters, no "..", then, when the local roots
    // setting names any roots, inside one of them.
    if (folder.empty() || !absolute(folder)) return false;
    for (char c : folder)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    if (folder.find("..") != std::string::npos) return false;
    std::string path = comparable(folder);
    std::vector<std::string> roots = localRoots();
    if (roots.empty()) return true;
    // The trailing "/" makes roots match whole folders: "C:/DATA" passes root "C:/DATA/", but
    // "C:/DATAX" does not.
    if (path.back() != '/') path += '/';
    for (const std::string& root : roots)
        if (path.starts_with(root)) return true;
    return false;
}

std::string __GetServerPath(zor40::ConnHandle conn, const std::string& path) {
    // A path with a drive letter is taken as local and goes back unchanged.
    if (path.size() >= 2 && path[1] == ':') return path;
    std::string folder = path, file;
    if (path.empty() || path.back() != '\\') {
        size_t last = path.rfind('\\');
        folder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
        file = last == std::string::npos ? path : path.substr(last + 1);
    }
    // Cached per connection under the upper-cased folder, with the file name joined on each hit:
    // "data\cust.dbf" with a cached "D:\srv\data\" gives "D:\srv\data\cust.dbf".
    const std::string key = rt::upper(folder);
    std::vector<ServerPathEntry>& cache = driver().serverPaths;
    for (const ServerPathEntry& e : cache)
        if (e.conn == conn && e.folder == key) return e.decoded + file;
    __GetConnection(conn);
    rt::Array reply = zor40::remoteObjectInvoke(
        conn, __GetRddSpace(), rt::Array{rt::Usual(rt::Symbol("DECODEPATH")), rt::Usual(folder)}, 1);
    rt::Usual decoded = __GetResponse(reply, ResponseType::Text);
    // A refused answer is logged and not cached, so the next call asks the server again; the
    // caller gets "".
    if (!decoded.isString() || !validDecodedFolder(decoded.string())) {
        AddLog(rt::Usual("__GETSERVERPATH the server's path for " + folder + " is refused"));
        return {};
    }
    cache.push_back(ServerPathEntry{conn, key, decoded.string()});
    return decoded.string() + file;
}

bool __CheckFileOpen(std::string path, bool shared) {
    // Adds .DBF unless the name already ends with it in any case: "cust" becomes "cust.DBF", and
    // "a.dbf" stays as it is.
    if (path.size() < 4 || rt::upper(path.substr(path.size() - 4)) != ".DBF") path += ".DBF";
    XQOut("__CHECKFILEOPEN " + path);
    int h = os::FOpen(path, shared ? kCheckSharedMode : kCheckExclusiveMode);
    // Handle 0 counts as a failure like F_ERROR; an opened file is closed at once, since only the
    // open itself is tested.
    if (h != 0 && h != os::F_ERROR) {
        os::FClose(h);
        XQOut(std::string_view("->true"));
        return true;
    }
    XQOut(std::string_view("->false"));
    return false;
}

bool NOERR_DBUSEAREA(const LocalOpen& open) { return rdd::TryDbUseArea(useArgs(open)); }

bool __DbfEngineUse(LocalOpen open, bool raiseErrors) {
    // A NIL driver becomes the runtime's current default driver before the open.
    if (open.driver.isNil()) open.driver = rt::Usual(rdd::RddSetDefault());
    bool opened = raiseErrors ? rdd::DbUseArea(useArgs(open)) : NOERR_DBUSEAREA(open);
    // A failed open waits kFailedOpenPauseMs before it answers false.
    if (!opened) os::Sleep(kFailedOpenPauseMs);
    return opened;
}

}  // namespace zorcdx
