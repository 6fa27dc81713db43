// The error numbers that the file functions leave in FError (per thread) and that
// callers compare: the DOS/Windows system error codes, mapped from errno.
#pragma once

namespace os {

enum FileError : int {
    FERR_NONE = 0,
    FERR_FILE_NOT_FOUND = 2,
    FERR_PATH_NOT_FOUND = 3,
    FERR_TOO_MANY_OPEN_FILES = 4,
    FERR_ACCESS_DENIED = 5,
    FERR_INVALID_HANDLE = 6,
    FERR_NOT_ENOUGH_MEMORY = 8,
    FERR_NOT_SAME_DEVICE = 17,
    FERR_WRITE_FAULT = 29,
    FERR_READ_FAULT = 30,
    FERR_SHARING_VIOLATION = 32,
    FERR_LOCK_VIOLATION = 33,
    FERR_FILE_EXISTS = 80,
    FERR_INVALID_PARAMETER = 87,
    FERR_DISK_FULL = 112,
    FERR_NEGATIVE_SEEK = 131,
    FERR_DIR_NOT_EMPTY = 145,
    FERR_NOT_LOCKED = 158,
    FERR_ALREADY_EXISTS = 183,
};

// The code for an errno value (FERR_ACCESS_DENIED for anything without a closer one).
int fileErrorFromErrno(int err);

}  // namespace os
