// Power suspend and resume: the suspension counter (__iContaSuspend, above 0
// while the system sleeps), the __NotFreeze event that remote calls wait on
// while suspended, and OnPowerChangeEvent, which the socket windows run for
// WM_POWERBROADCAST. Linux sends no such broadcast: postPowerEvent is the
// entry through which the host program (or a test) announces one. Thread-safe.
#pragma once
#include <cstdint>

#include "platform/os/win_types.h"

namespace zor40 {

inline constexpr int32_t kKeepSuspensionMode = -999;
inline constexpr uint32_t kPowerSettleMs = 1000;
inline constexpr uint32_t kSuspendedSleepMs = 10000;
inline constexpr uint32_t kResumeWindowMs = 30000;

int32_t suspendCount();
// __SetSuspensionMode: sets the counter unless the number is -999; answers it.
int32_t setSuspendCount(int32_t n);
// OnPowerChangeEvent: answers the counter.
int32_t onPowerChangeEvent(uint32_t type);
// __NotFreeze, null until the first suspend.
os::HANDLE notFreezeEvent();
// Zor_PostPowerEvent: posts WM_POWERBROADCAST with the PBT_ code to every
// socket window (each connection's response thread runs it); answers how many.
int postPowerEvent(uint32_t type);

// Tests: counter 0, event set.
void resetSuspension();

}  // namespace zor40
