// Folder zorcdx/remote: how the driver reaches the engine server: the server
// connection and the remote calls of a work area's table object. Uses driver/.
//
// The two wrappers through which every table operation of a work area reaches
// its #RDDSERVER2 object, and the creation of server objects. The whole reply
// of a call is kept as the area's last reply (driver/state.h) until it is
// applied; callers get element 1. Neither raises: failures answer FALSE (NIL
// for a call without reply) with a driver log line.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"
#include "zor40/connection/connection_table.h"

namespace zorcdx {

inline constexpr uint32_t kCallWaits = 1;     // an ordinary call that waits for the reply
inline constexpr uint32_t kCallNoReply = 5;   // a call that expects no reply

// {#NAME, args...}
rt::Array tableCommand(std::string_view name, std::initializer_list<rt::Usual> args = {});
// RddRemoteObject_Invoke on the area's connection, waiting for the reply. A
// navigation reply's record block stays as the server sent it (its bytes,
// see isKeptBlock): the reply's reader takes the records from there.
rt::Usual invokeTable(rdd::WorkArea* a, const rt::Array& command);
// A record block kept as the server's bytes holds, in the reply values, the
// pair {pointer mark, bytes}, which no value read from the wire can be.
bool isKeptBlock(const rt::Usual& block);
// The pair of kept bytes (a string holding the block's blob).
rt::Usual keptBlock(const rt::Usual& bytes);
// The bytes of a kept block: the blob Bin2Array would have read (at
// kKeptBlockDepth) as the block.
rt::Usual keptBlockBytes(const rt::Usual& block);
inline constexpr int kKeptBlockDepth = 2;
// A record number (or another unsigned count) as a value of the wire.
inline rt::Usual u32Usual(uint32_t v) { return v < 0x80000000u ? rt::Usual(int32_t(v)) : rt::Usual(double(v)); }
// A command's result that means success.
inline bool isTrue(const rt::Usual& v) { return v.isLogic() && v.asLogic(); }
// Forgets the area's last reply without applying it (a refused command's reply
// must not be applied by a later movement).
void dropReply(const rdd::WorkArea* a);
// Whether the area's last call through RddRemoteObject_Invoke got no answer
// (the request failed, or the server answered with an error); `error` gets the
// error raised in the call, NIL when none was. Kept until the area's next call.
bool lastCallFailed(const rdd::WorkArea* a, rt::Usual* error = nullptr);
// Gives the program the error of a failed call through the area's Error
// method: the error's generic code, subcode and description, or a read error
// described by `fallback` when the call raised none. Answers FAILURE.
int raiseCallError(rdd::WorkArea* a, const rt::Usual& error, std::string_view fallback, std::string_view operation);

int32_t RddRemoteObject_Create(zor40::ConnHandle conn, rt::Symbol cls, const rt::Array& args);
rt::Usual RddRemoteObject_Invoke(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags);
// With a progress callback that the request engine calls with the server's events.
rt::Usual RddRemoteObject_InvokeEx(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags,
                                   const rt::Usual& callback, int32_t callbackType);

}  // namespace zorcdx
