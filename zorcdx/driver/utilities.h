// The driver's small services (exported by name too): the driver log
// "ZORCDX.RDD.LOG" with its size limit, the trace line, the call-stack text,
// GUID text, byte-order helpers, the driver name sent to the server and the
// minor version of a module. Thread-safe: AddLog appends and trims under an
// exclusive lock of the log file (platform/os/trimmed_log.h), so threads and
// processes sharing the working directory lose no lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zorcdx {

inline constexpr const char* kDriverLog = "ZORCDX.RDD.LOG";
inline constexpr uint64_t kLogLimit = 1024000;
inline constexpr uint64_t kLogKeep = 900000;
inline constexpr uint32_t kLogChunk = 64000;
inline constexpr size_t kCallStackLimit = 1024;

// Appends the message (a text, or an error object's dump), the call stack and
// the last invoke area to the driver log; trims the log past its limit.
void AddLog(const rt::Usual& message);
// "[ZORCDX <area> : <caller 1> (<line>) <caller 2> (<line>) ] <value>" to the trace.
void XQOut(const rt::Usual& value);
void XQOut(std::string_view text);
inline void XQOut(const std::string& text) { XQOut(std::string_view(text)); }
inline void XQOut(const char* text) { XQOut(std::string_view(text)); }
std::string GetCallStackString();
// The text, "[", each byte's decimal value and " ", "]" as one trace line.
void XDumpString(std::string_view text);
// FALSE stores the start tick; TRUE traces the caller and the milliseconds since.
void Profiler(bool stop);
// A new GUID as 32 hexadecimal digits; "" when none can be made.
std::string GetGUID();
// The 4 bytes read most significant first.
uint32_t IBin2Dw(const uint8_t* bytes);
// Reverses the byte order of the value in place; answers the new value.
uint32_t InvertDword(uint32_t* value);
// Every occurrence of `from` replaced by `to`, left to right (a replacement is
// not searched again).
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);
// The driver name the server serves tables through; a non-empty name replaces it.
std::string SfSetVORDD(std::string_view name);
// The minor version of a loaded library ("ZOR40.DLL") as the runtime keeps it; 0 when none is loaded.
int GetDLLMinorVersion(std::string_view file);
// The version of the client library "ZOR40.DLL"; false when it cannot be read.
bool clientLibraryVersion(int& major, int& minor);

// Blocks of the process heap, zero-filled; failures only reach the log and the trace.
void* hp_MemAlloc(size_t size);
// Null when freed; the pointer itself when the heap refused it.
void* hp_MemFree(void* p);
// New size 0: null, the old block untouched. A block that cannot be resized in
// place moves to a new one holding what of the old contents fits.
void* hp_MemRealloc(void* p, size_t newSize, size_t oldSize);

// Stores a value into a runtime item by its kind (texts copied); answers the
// item, or null when the kind is not one an item takes (only traced).
rt::Usual* ItemCopyUsual(rt::Usual* item, const rt::Usual& value);
// The item becomes a copy of `length` bytes of the text (the null text for 0).
rt::Usual* MyItemPutCL(rt::Usual* item, const char* text, size_t length);

}  // namespace zorcdx
