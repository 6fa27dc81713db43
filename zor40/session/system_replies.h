// Readers of the replies to the system commands on object 0 (#USERSCOUNT,
// #USERTYPE, #CNGDLL, #SETUSERPASSWORD, #GETLASTERROR, #SETLIFETIMEOUT). Each
// tests the reply's shape and answers its documented default for a short or
// ill-formed reply. Pure functions; thread-safe.
#pragma once
#include <cstdint>

#include "platform/runtime/array.h"

namespace zor40 {

uint32_t usersCountFromReply(const rt::Usual& reply);       // 0 when short
int32_t userTypeFromReply(const rt::Usual& reply);          // 0 when short
bool profileFromReply(const rt::Usual& reply);              // FALSE when short
bool passwordChangedFromReply(const rt::Usual& reply);      // FALSE when short
int32_t lastServerErrorFromReply(const rt::Usual& reply);   // 9003 when short
uint32_t lifeTimeOutFromReply(const rt::Usual& reply);      // 0 when short

}  // namespace zor40
