// The two wrappers through which every table operation of a work area reaches
// its #RDDSERVER2 object, and the creation of server objects. The whole reply
// of a call is kept as the area's last reply (driver_state.h) until it is
// applied; callers get element 1. Neither raises: failures answer FALSE (NIL
// for a call without reply) with a driver log line.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

inline constexpr uint32_t kCallWaits = 1;     // an ordinary call that waits for the reply
inline constexpr uint32_t kCallNoReply = 5;   // a call that expects no reply

int32_t RddRemoteObject_Create(zor40::ConnHandle conn, rt::Symbol cls, const rt::Array& args);
rt::Usual RddRemoteObject_Invoke(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags);
// With a progress callback that the request engine calls with the server's events.
rt::Usual RddRemoteObject_InvokeEx(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags,
                                   const rt::Usual& callback, int32_t callbackType);

}  // namespace zorcdx
