// The start of the driver file (LoadFuncsPtr), run once when the runtime first
// uses the driver: the version check of the client library (major 4 or above),
// the connection from "Zor.ini" unless the library already has a current one
// ("Connection failed!" once when there is none), and the hidden service window
// "ZORCDX RDD SERVICE" through which snapshot downloads ask for areas to be
// reopened on their local copies. On the runtime's thread.
#pragma once
#include "platform/os/win_types.h"

namespace zorcdx {

inline constexpr const char* kServiceWindowTitle = "ZORCDX RDD SERVICE";
inline constexpr const char* kOldClientText = "Detected old ZOR40.DLL version!\r\nIT MUST BE 4.0!";
inline constexpr const char* kConnectionFailedText = "Connection failed!";
inline constexpr int kRequiredClientMajor = 4;

void LoadFuncsPtr();
// Tests: drops every area's state and starts the driver afresh (not started).
void resetDriver();

}  // namespace zorcdx
