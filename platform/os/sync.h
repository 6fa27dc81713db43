// Threads' synchronisation as Windows gives it: recursive critical sections,
// manual- and auto-reset events behind handles, and waits on one or several
// handles with time-outs on the scaled clock. Handles are closed with
// CloseHandle; a closed or unknown handle makes a wait answer WAIT_FAILED.
// Thread-safe.
#pragma once
#include <mutex>

#include "platform/os/win_types.h"

namespace os {

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Recursive: the owner thread may enter again, and leaves as often as it entered.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
inline void EnterCriticalSection(CriticalSection* cs) { cs->Enter(); }
inline BOOL TryEnterCriticalSection(CriticalSection* cs) { return cs->TryEnter() ? 1 : 0; }
inline void LeaveCriticalSection(CriticalSection* cs) { cs->Leave(); }

// The security attributes and the name are not used (events are private to the process).
HANDLE CreateEvent(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// Any: the lowest index that is signalled. All: every handle at once (auto-reset
// events are taken together or not at all).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

}  // namespace os
