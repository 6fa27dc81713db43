// The driver's server connection: the client library's current connection, or
// one opened from the settings file "Zor.ini" ([Connection] ServerName,
// ServerPort, UserName, UserPassword) while the driver has never found one; the
// profile "DBFENGINE" and one #RDDSPACE object per connection the driver sets
// up (kept for the connection's life, never released by the driver), in the
// connection list; and the measurement of the server's response time. The
// registry section "ZORCDX" holds DebOut (the trace switch) and
// OfflineTablesUpToMs. The default account of "Zor.ini" comes from the
// settings ZORCDX_DEFAULT_USER and ZORCDX_DEFAULT_PASSWORD; no password reaches
// a log or trace. The driver-wide state is not locked (driver/state.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

inline constexpr const char* kSettingsFile = "Zor.ini";
inline constexpr const char* kConnectionSection = "Connection";
inline constexpr const char* kDefaultPort = "8980";
inline constexpr const char* kRegistrySection = "ZORCDX";
inline constexpr const char* kProfile = "DBFENGINE";
inline constexpr const char* kDefaultUserSetting = "ZORCDX_DEFAULT_USER";
inline constexpr const char* kDefaultPasswordSetting = "ZORCDX_DEFAULT_PASSWORD";
inline constexpr const char* kBuiltInAccount = "Marlo";  // both settings' default
inline constexpr uint32_t kDefaultPingLimitMs = 20;

// The current connection (opened from "Zor.ini" while the auto-connect flag is
// set), with its #RDDSPACE object made current; null when there is none.
zor40::ConnHandle TryToConnect();
// A key of an INI file, trailing blanks removed; NIL as default reads as " ".
std::string INIGetString(std::string_view file, std::string_view section, std::string_view key, const rt::Usual& def);
// The connection (null: the current one), its list entry's #RDDSPACE made current.
zor40::ConnHandle __GetConnection(zor40::ConnHandle conn);
// The close callback of every connection the driver set up: drops its list entry.
void RddZorOnClose(zor40::ConnHandle conn);
int32_t __GetRddSpace();
// Three round trips of {#_SYS, #PINGPONG}: TRUE when their average (ms) is
// within OfflineTablesUpToMs (20 when unset).
bool checkPingPong();
bool __IsLocalhost(zor40::ConnHandle conn);

}  // namespace zorcdx
