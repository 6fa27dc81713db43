// Threads: start, the current thread's id, and the exit code. A thread handle is
// signalled when the thread has ended, so WaitForSingleObject on it is a join with
// a time-out. Thread ids are the layer's own numbers (never 0, never reused while
// the process runs); every thread has one, also threads started elsewhere.
// Thread-safe.
#pragma once
#include <functional>

#include "platform/os/win_types.h"

namespace os {

inline constexpr DWORD STILL_ACTIVE = 259;

using ThreadBody = std::function<DWORD()>;

// Starts the body on a new thread; answers a handle to close with CloseHandle
// (closing does not stop the thread), null when no thread could be started.
HANDLE CreateThread(ThreadBody body, DWORD* threadId = nullptr);
DWORD GetCurrentThreadId();
// STILL_ACTIVE while the thread runs, else what its body returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The cores this process may run on (its affinity, not the machine's cores);
// 0 when the system does not tell.
int coresToRunOn();

}  // namespace os
