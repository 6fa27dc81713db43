// The calling thread's last system error (GetLastError / SetLastError), which the
// file, heap and other OS functions of this layer leave when they fail, and the
// texts of those error numbers (DosErrString). Numbers are the DOS and Windows
// system error codes (file_error.h names the file ones). Thread-safe: the last
// error is per thread.
#pragma once
#include <string>

#include "platform/os/win_types.h"

namespace os {

enum SystemError : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_BLOCK = 9,
    ERROR_OUTOFMEMORY = 14,
    ERROR_INVALID_PARAMETER = 87,
};

DWORD GetLastError();
void SetLastError(DWORD code);

// The text of an error number ("File not found"); "Unknown error N" for numbers
// without one.
std::string DosErrString(DWORD code);

}  // namespace os
