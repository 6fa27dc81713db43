// The system commands on object 0 that the connection exports send: users
// count, user type, profile, password, last server error, session life
// time-out, and the compression switch. Each answers its documented default
// when the request engine gives back an empty reply. Thread-safe as the
// request engine is.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/usual.h"
#include "zor40/connection/connection_table.h"

namespace zor40 {

uint32_t usersCount(ConnHandle conn);
int32_t userType(ConnHandle conn);
bool setProfile(ConnHandle conn, const rt::Usual& profile);
bool setUserPassword(ConnHandle conn, std::string_view password);
int32_t lastServerError(ConnHandle conn);
uint32_t setLifeTimeOut(ConnHandle conn, const rt::Usual& seconds);
// Zor_EnableCompression: answers the previous setting. Both directions switch
// at the command's reply, while the connection's other frames wait.
bool enableCompression(ConnHandle conn, bool on);

}  // namespace zor40
