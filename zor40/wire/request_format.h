// The request and routing numbers of the wire, as named constants: the request
// word {MAKELONG(object id, flags word)}, the flags of element 3, the routing
// id that element 1 of every frame from the server carries (its value + 10000),
// and the window messages that carry routed frames. Included by the request
// engine and the response thread only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zor40::request {

// Flags word: call kind + 4 × wait slot.
inline constexpr uint32_t kKindMethod = 1;
inline constexpr uint32_t kKindFieldRead = 2;
inline constexpr uint32_t kKindFieldWrite = 3;
inline constexpr uint32_t kNoReplyFlags = 5;  // (flags AND 5) = 5: nobody waits
inline constexpr uint32_t kSlotFactor = 4;

// Element 3 (flags2).
inline constexpr int32_t kFlag2NoReply = 1;
inline constexpr int32_t kFlag2Listener = 2;

inline constexpr int32_t makeLong(uint32_t low, uint32_t high) { return int32_t((high & 0xFFFF) << 16 | (low & 0xFFFF)); }

// Wait slots: 100 records, requests take 1..99.
inline constexpr int kSlotRecords = 100;
inline constexpr int kFirstSlot = 1;
inline constexpr int kLastRequestSlot = 99;

// Routing ids.
inline constexpr int32_t kRoutingBias = 10000;
inline constexpr int32_t kCallEvent = 0;
inline constexpr int32_t kCallEventAlt = 102;
inline constexpr int32_t kListenerEvent = 101;
inline constexpr int32_t kFirstLateResult = 1001;
inline constexpr int32_t kLastLateResult = 1998;
inline constexpr int32_t kLateResultBase = 1000;
inline constexpr int32_t kFirstUnassigned = 10000;

// Element 1's data sits at this offset of a value blob (u32 total, tag 5, u32
// count, then tag and u32 length of element 1); shorter frames are not routed.
inline constexpr size_t kRoutingIdOffset = 14;
inline constexpr size_t kRoutableFrame = 18;
// A request's blob whose element 1 is an integer holds its word at the same
// offset (tag 1, length 4, then the i32).
inline constexpr size_t kRequestWordOffset = kRoutingIdOffset;

// Messages of the hidden windows.
inline constexpr unsigned kOnListener = 8259;  // WM_ONLISTENER
inline constexpr unsigned kOnResponse = 8260;  // WM_ONRESPONSE
inline constexpr unsigned kNotifyTimer = 2000;

}  // namespace zor40::request
