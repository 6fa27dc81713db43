// What the engine server reads and writes on a session, as named constants:
// the request word and flags, routing ids of the frames it sends, call status,
// the login messages and their refusal numbers, protocol types, and the error
// numbers of its error replies. Only the server's protocol code includes this.
#pragma once
#include <cstdint>

namespace engine::proto {

// Request: {MAKELONG(object id, flags word), command array, flags2}.
// Flags word = call kind + 4 × wait slot; the slot is 0 when nobody waits.
inline constexpr uint32_t kObjectIdMask = 0xFFFF;
inline constexpr uint32_t kFlagsShift = 16;
inline constexpr uint32_t kKindMask = 3;
inline constexpr uint32_t kSlotShift = 2;
inline constexpr uint32_t kKindSystem = 0;      // system commands on object 0
inline constexpr uint32_t kKindMethod = 1;      // {#METHOD, args...}
inline constexpr uint32_t kKindFieldRead = 2;   // {#FIELD}
inline constexpr uint32_t kKindFieldWrite = 3;  // {#FIELD, value}
// The flags word of a call that wants no reply; inside a #BAGCOMMIT2 list it
// alone says so, since those inner calls carry no slot.
inline constexpr uint32_t kNoReplyFlags = 5;

// flags2: whether to reply is decided from this bit, never from the flags word.
inline constexpr uint32_t kFlag2NoReply = 1;
// The target object has event handlers: a no-reply call gets its late result.
inline constexpr uint32_t kFlag2Listener = 2;

// Element 1 of every frame the server sends is routing id − 10000.
inline constexpr int32_t kRoutingBias = 10000;
inline constexpr int32_t kFirstSlot = 1;
inline constexpr int32_t kLastSlot = 99;
inline constexpr int32_t kCallEvent = 0;         // event for the caller that waits
inline constexpr int32_t kCallEventAlt = 102;    // the same, second number
inline constexpr int32_t kListenerEvent = 101;   // event for a listener object
inline constexpr int32_t kLateResultBase = 1000; // + object id: result of a no-reply call
inline constexpr int32_t kLastLateObject = 998;  // late results route for ids 1..998
inline constexpr int32_t kFirstJobId = 103;      // job events: 103..1000 and 1999..9999
inline constexpr int32_t kLastJobId = 9999;

// Reply: {routing id − 10000, {call status, values...}}; at least one value.
inline constexpr int32_t kCallOk = 0;
inline constexpr int32_t kCallFailed = -1;  // value 1 is the error array
inline constexpr int kErrorArrayLength = 8;  // subcode text, function, gen code, caller,
                                              // argument, description, file, server stack

// Login messages (the first frame of a connection, never compressed or scrambled).
inline constexpr const char* kNewLogon = "ELON";        // {"ELON", scrambled credentials, scrambled key}
inline constexpr const char* kLegacyLogon = "LI";       // {"LI", user, password, session port, identity}
inline constexpr const char* kSecureLogon = "TLS";      // {"TLS", text encrypted with the server key}
inline constexpr const char* kRecoverLogon = "PID_RECOVER";  // {"PID_RECOVER", recovery id}
// Login reply: {session port, error number, NIL, server public key or NIL, recovery id}.
inline constexpr int kLoginReplyLength = 5;
// The credentials of the new logon: {user, password, session port, identity}.
inline constexpr int kCredentialsLength = 4;
// Hexadecimal digits of the tick text and of the port text that unscramble the new logon.
inline constexpr int kHexDigits = 8;

// Refusal numbers of the login reply's element 2.
inline constexpr int32_t kLoginBadCredentials = 1001;
inline constexpr int32_t kLoginMalformed = 1003;
inline constexpr int32_t kLoginUnavailable = 1004;  // the server refuses every login (a test switch)
inline constexpr int32_t kLoginBadKey = 1005;       // secure logon: text or client key not usable

// #SETPROTOCOLTYPE: 2 after the new or legacy logon, 3 after the secure one;
// both may carry the session key encrypted with the server's public key.
inline constexpr int32_t kProtocolPlain = 2;
inline constexpr int32_t kProtocolSecure = 3;

// Gen codes of the server's error replies, also answered by #GETLASTERROR.
inline constexpr int32_t kErrBadRequest = 2001;
inline constexpr int32_t kErrUnknownCommand = 2002;
inline constexpr int32_t kErrUnknownClass = 2003;
inline constexpr int32_t kErrUnknownObject = 2004;
inline constexpr int32_t kErrUnknownMember = 2005;
inline constexpr int32_t kErrNoObjectIds = 2006;
inline constexpr int32_t kErrCallFailed = 2007;
inline constexpr int32_t kErrBadArgument = 2008;

// Object ids are 16-bit; 0 is the server itself.
inline constexpr uint32_t kMaxObjectId = 0xFFFF;

}  // namespace engine::proto
