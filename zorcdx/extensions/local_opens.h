// Local opens of server tables: a caller opens a table of the engine server
// straight from disk with the local driver "LUMCDX". It needs the table's path
// as the client reaches it (#DECODEPATH, cached per connection and folder), the
// table key of its folder (registered per connection with
// ZORCDX_SetEncryptionKey, which also tells the server; handed to the local
// driver through "LUMCDX_ENCRYPTKEY" right before the open), and opens that
// neither raise nor block on a locked file.
//
// A decoded folder is used only when it is a non-empty text without ".." or
// control characters lying under one of the local roots: the setting
// ZORCDX_LOCAL_ROOTS lists them separated by ";" (a-z case and the kind of
// slash ignored); unset, any absolute path (drive, network name or POSIX) is a
// local root. Keys never reach a log or a trace. The key list and the path
// cache are driver-wide (driver/state.h) and not locked; __CheckEncryption and
// the open after it must run without another local open in between.
#pragma once
#include <string>
#include <vector>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

inline constexpr const char* kKeyVariable = "LUMCDX_ENCRYPTKEY";
inline constexpr const char* kLocalRootsSetting = "ZORCDX_LOCAL_ROOTS";
inline constexpr int kCheckSharedMode = 66;     // read-write, deny none
inline constexpr int kCheckExclusiveMode = 80;  // deny none + exclusive: the stricter, exclusive
inline constexpr uint32_t kFailedOpenPauseMs = 100;

// Registers the key for the folder on the current connection (a key given
// again for the connection and folder replaces the older one, also when the
// server refuses it) and sends it to the server: the reply's element 1, or NIL.
rt::Usual ZORCDX_SetEncryptionKey(const std::string& folder, const std::string& key);
// Sets "LUMCDX_ENCRYPTKEY" to the key of the table's folder on the connection
// (empty when none is registered); the result of setting it.
bool __CheckEncryption(zor40::ConnHandle conn, const std::string& tablePath);
// The path with its folder decoded by the server; a drive path as it is; ""
// when the server's answer is refused (logged, not cached).
std::string __GetServerPath(zor40::ConnHandle conn, const std::string& path);
// Whether a decoded folder may be used (see above).
bool validDecodedFolder(const std::string& folder);
// TRUE when the table file (".DBF" added to a name without it) can be opened
// now: shared, unless another open holds it exclusively; exclusive, unless any
// other open holds it.
bool __CheckFileOpen(std::string path, bool shared);

// The runtime's table open (or create and open, with a structure) that never raises.
struct LocalOpen {
    bool newArea = false;
    rt::Usual driver;        // NIL: the runtime's default driver
    std::string file;
    std::string alias;
    rt::Usual shared;        // NIL: NOT SET EXCLUSIVE
    bool readOnly = false;
    rt::Usual structure;
    std::string delimiter;
    rt::Usual drivers;       // the additional drivers: an array of names or one name
};
bool NOERR_DBUSEAREA(const LocalOpen& open);
// One attempt, raising the runtime's errors when asked; a failed attempt waits
// 100 ms before it answers FALSE.
bool __DbfEngineUse(LocalOpen open, bool raiseErrors);

}  // namespace zorcdx
