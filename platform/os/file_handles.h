// The runtime's file functions on integer file handles, with Windows-like
// results: FOpen / FCreate answer a handle (F_ERROR, -1, on failure), reads and
// writes answer byte counts, and every call leaves its error number in FError()
// (per thread; 0 after success; the numbers of file_error.h), a failure also in
// GetLastError (last_error.h). Paths go through mapPath. Handles are
// process-wide: any thread may use one, and FClose drops it (the descriptor
// closes once a call still running on it returns).
//
// Share modes: the open mode is access (FO_READ, FO_WRITE, FO_READWRITE) plus a
// sharing part (FO_COMPAT and FO_DENYNONE share everything, FO_DENYWRITE,
// FO_DENYREAD, FO_EXCLUSIVE). An open whose access another open denies, or which
// denies an access another open holds, fails with FERR_SHARING_VIOLATION, between
// handles of one process and between processes that use this layer. A sharing part
// above FO_DENYNONE (80 = FO_DENYNONE + FO_EXCLUSIVE) takes the stricter of the two.
// Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

inline constexpr int F_ERROR = -1;

enum OpenMode : int {
    FO_READ = 0,
    FO_WRITE = 1,
    FO_READWRITE = 2,
    FO_COMPAT = 0x00,
    FO_EXCLUSIVE = 0x10,
    FO_DENYWRITE = 0x20,
    FO_DENYREAD = 0x30,
    FO_DENYNONE = 0x40,
    FO_SHARED = 0x40,
};

enum CreateAttribute : int { FC_NORMAL = 0, FC_READONLY = 1, FC_HIDDEN = 2, FC_SYSTEM = 4 };

enum SeekOrigin : int { FS_SET = 0, FS_RELATIVE = 1, FS_END = 2 };

// The error of the calling thread's last file call; NetErr is TRUE when that call
// failed on a sharing or lock conflict.
int FError();
bool NetErr();
void setFError(int code);

int FOpen(std::string_view path, int mode = FO_READ);
// Creates (or empties) the file and opens it for reading and writing, sharing all.
int FCreate(std::string_view path, int attributes = FC_NORMAL);
// Creates a file that must not exist yet (no link followed), readable and
// writable by its owner only, opened for reading and writing with every other
// open denied; F_ERROR (FERR_FILE_EXISTS when the name is taken) otherwise.
// A POSIX path is taken as it stands: the name of a new file has no other
// letter case to match (other forms are mapped as everywhere).
int FCreateNew(std::string_view path);
bool FClose(int handle);

// Reads up to n bytes at the current position; answers the count (0 at the end or on error).
size_t FRead(int handle, void* buffer, size_t n);
// Reads up to n bytes into `out` (resized to what was read).
size_t FRead(int handle, std::string& out, size_t n);
// Up to n bytes, stopping before the first zero byte.
std::string FReadStr(int handle, size_t n);
// Writes the bytes; answers the count written.
size_t FWrite(int handle, std::string_view data);
size_t FWrite(int handle, std::string_view data, size_t n);
// Answers the new position, or -1 (FERR_NEGATIVE_SEEK) when it would fall before the start.
int64_t FSeek(int handle, int64_t offset, int origin = FS_SET);
int64_t FTell(int handle);
bool FEof(int handle);
// One line: at most nMax bytes, ending before a CR LF pair, which it consumes.
std::string FGetS(int handle, size_t nMax = 256);
// Writes the text and CR LF; answers the bytes written.
size_t FPutS(int handle, std::string_view text);
// Sets the file's size; answers it, or -1.
int64_t FChSize(int handle, int64_t size);
int64_t FSize(int handle);
// FFlush has nothing to flush (writes are not buffered); FCommit forces the data to disk.
bool FFlush(int handle);
bool FCommit(int handle);

// Positional reads and writes for the table drivers; the file position stays.
size_t FReadAt(int handle, int64_t offset, void* buffer, size_t n);
size_t FWriteAt(int handle, int64_t offset, const void* data, size_t n);
// The handle's positional reads may come from a mapping of the file, which
// sees every write to it at once (on local file systems; elsewhere, and with
// ZOR_MAPPED_READS=0, they stay system calls): for table files, read a record
// or a page at a time.
void FMapReads(int handle);

// The file behind a handle: its device and inode, and when its data or status
// last changed (nanoseconds), for caches that must tell whether it changed.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changedNs = 0;
    // The file system's generation of the inode (0 where it keeps none): a file
    // made anew under a reused inode number differs in it.
    uint64_t generation = 0;
};
bool FStamp(int handle, FileStamp& out);
// Whether the path names the file the handle has open (not another made since
// under that name, nor nothing).
bool handleNamedBy(int handle, std::string_view path);
// The generation of an open file descriptor's inode; 0 where the file system
// cannot tell it.
uint64_t inodeGeneration(int fd);

// The POSIX path a handle was opened on (""), and whether the handle is open.
std::string handlePath(int handle);
bool isValidHandle(int handle);
// Number of open handles (diagnostics, tests).
size_t openHandleCount();

}  // namespace os
